// The picture container: one graphic of any registered class, with the
// registry of graphic classes by file extension and by clipboard format that
// lets a picture load a file or a clipboard entry without knowing its kind.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

#include "vcl/Graphics.h"

namespace vcl {

// A graphic class as the registries know it: its type and how to make one.
struct TGraphicClassInfo {
    std::type_index Type;
    std::unique_ptr<TGraphic> (*Create)();
};
using TGraphicClass = const TGraphicClassInfo*;

template <class T>
TGraphicClass GraphicClassOf() {
    static const TGraphicClassInfo info{typeid(T), [] { return std::unique_ptr<TGraphic>(new T); }};
    return &info;
}

class TPicture : public TPersistent {
public:
    TPicture();
    ~TPicture() override;
    TPicture(const TPicture&) = delete;
    TPicture& operator=(const TPicture&) = delete;

    // The graphic held (owned by the picture), or null.
    TGraphic* Graphic() const { return FGraphic.get(); }
    // Holds a new graphic of Value's class that is a copy of Value (null
    // empties the picture). A class never registered raises the class
    // library's conversion error: the picture only makes classes it knows.
    void SetGraphic(TGraphic* Value);
    // The graphic as a bitmap: any other graphic is replaced by an empty bitmap.
    TBitmap* Bitmap();
    int Width() const { return FGraphic ? FGraphic->Width() : 0; }
    int Height() const { return FGraphic ? FGraphic->Height() : 0; }

    // By the file's extension (any case); "Unknown picture file extension
    // (.ext)" for one no class is registered for. A failed load leaves the
    // picture as it was.
    void LoadFromFile(const std::string& FileName);
    void SaveToFile(const std::string& FileName);
    // The class registered for Format reads the data.
    void LoadFromClipboardFormat(uint16_t Format, HGLOBAL Data, HPALETTE Palette);
    void SaveToClipboardFormat(uint16_t& Format, HGLOBAL& Data, HPALETTE& Palette);

    // A picture, a graphic or null; anything else is asked to assign itself
    // (the clipboard does).
    void Assign(TPersistent* Source) override;
    const char* ClassName() const override { return "TPicture"; }

    // The registries, shared by every picture of the process. Bitmaps
    // ("bmp"), icons ("ico") and metafiles ("svg") are known from the start,
    // bitmaps for CF_BITMAP too. A later registration of an extension or a
    // format replaces the earlier one.
    static void RegisterFileFormat(const std::string& Extension, const std::string& Description,
                                   TGraphicClass GraphicClass);
    static void RegisterClipboardFormat(uint16_t Format, TGraphicClass GraphicClass);
    // Takes every file extension and clipboard format of the class away.
    static void UnregisterGraphicClass(TGraphicClass GraphicClass);
    static bool SupportsClipboardFormat(uint16_t Format);
    // The class registered for an extension (without its dot, any case) or null.
    static TGraphicClass FileFormatClass(const std::string& Extension);
    static std::string FileFormatDescription(const std::string& Extension);
    static TGraphicClass ClipboardFormatClass(uint16_t Format);

protected:
    // A graphic of the class held takes a copy of it.
    void AssignTo(TPersistent* Dest) override;

private:
    std::unique_ptr<TGraphic> FGraphic;
};

}  // namespace vcl
