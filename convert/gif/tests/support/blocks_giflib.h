// giflib as the independent reader of the block-model tests: what it finds in
// a GIF file, block by block. Header only: only the programs that include it
// need giflib.
#pragma once

#include <gif_lib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace blocks {

struct GiflibView {
    bool Opened = false;
    int SlurpResult = GIF_ERROR;
    std::string Error;
    int Width = 0, Height = 0, ImageCount = 0;
    std::vector<std::string> Comments;     // the sub-blocks of each comment, joined
    std::vector<std::string> Texts;        // the same for plain-text extensions
    std::vector<std::string> AppIdents;    // the 11 identifier bytes of each application extension
    std::vector<int> LoopCounts;           // from each NETSCAPE2.0 loop sub-block
    std::vector<std::vector<uint8_t>> AppData;  // each application extension's data sub-blocks, joined
    std::vector<int> ControlBlocks;        // graphic control extensions seen
};

inline void CollectExtensions(GiflibView& v, const ExtensionBlock* blocks, int count) {
    int current = -1;  // the function of the extension the continuation blocks belong to
    for (int i = 0; i < count; ++i) {
        const ExtensionBlock& b = blocks[i];
        std::string bytes(reinterpret_cast<const char*>(b.Bytes), static_cast<size_t>(b.ByteCount));
        if (b.Function != CONTINUE_EXT_FUNC_CODE) current = b.Function;
        switch (current) {
        case COMMENT_EXT_FUNC_CODE:
            if (b.Function == COMMENT_EXT_FUNC_CODE) v.Comments.push_back(bytes);
            else v.Comments.back() += bytes;
            break;
        case PLAINTEXT_EXT_FUNC_CODE:
            if (b.Function == PLAINTEXT_EXT_FUNC_CODE) v.Texts.push_back("");
            else v.Texts.back() += bytes;
            break;
        case GRAPHICS_EXT_FUNC_CODE:
            v.ControlBlocks.push_back(b.ByteCount);
            break;
        case APPLICATION_EXT_FUNC_CODE:
            if (b.Function == APPLICATION_EXT_FUNC_CODE) {
                v.AppIdents.push_back(bytes);
                v.AppData.emplace_back();
            } else {
                v.AppData.back().insert(v.AppData.back().end(), b.Bytes, b.Bytes + b.ByteCount);
                if (v.AppIdents.back() == "NETSCAPE2.0" && b.ByteCount >= 3 && b.Bytes[0] == 1)
                    v.LoopCounts.push_back(b.Bytes[1] | (b.Bytes[2] << 8));
            }
            break;
        default:
            break;
        }
    }
}

inline GiflibView ReadWithGiflib(const std::string& path) {
    GiflibView v;
    int err = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &err);
    if (!gif) {
        v.Error = GifErrorString(err) ? GifErrorString(err) : "open failed";
        return v;
    }
    v.Opened = true;
    v.SlurpResult = DGifSlurp(gif);
    if (v.SlurpResult != GIF_OK) {
        const char* e = GifErrorString(gif->Error);
        v.Error = e ? e : "slurp failed";
    }
    v.Width = gif->SWidth;
    v.Height = gif->SHeight;
    v.ImageCount = gif->ImageCount;
    for (int i = 0; i < gif->ImageCount; ++i)
        CollectExtensions(v, gif->SavedImages[i].ExtensionBlocks, gif->SavedImages[i].ExtensionBlockCount);
    CollectExtensions(v, gif->ExtensionBlocks, gif->ExtensionBlockCount);
    DGifCloseFile(gif, &err);
    return v;
}

} // namespace blocks
