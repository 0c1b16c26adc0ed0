// Pictures that ImageMagick makes for a test, and its reading of any picture
// file with the alpha channel: the independent side of the icon, metafile
// and picture-container tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "TestProcess.h"

namespace testfiles {

// ImageMagick's reading of a file's first image as R, G, B, A bytes, rows top first.
inline std::vector<uint8_t> MagickRgba(const std::string& Path) {
    TRunResult r = RunProgram({"convert", Path + "[0]", "-depth", "8", "rgba:-"});
    EXPECT_EQ(r.ExitCode, 0) << r.Errors;
    return {r.Output.begin(), r.Output.end()};
}

// Icon files of every depth an icon holds, each a picture with a blue block
// on red (a ramp for the 8-bit one) and, where ImageMagick keeps it, two
// transparent places: pixel (1, 1) and the last column.
struct TIconCase {
    const char* Name;
    std::vector<std::string> Make;  // ImageMagick's arguments before the output file
    uint16_t Bits;                  // the depth the file holds
    int Transparent;                // pixels ImageMagick reads as transparent
};

inline std::vector<TIconCase> IconCases() {
    const std::vector<std::string> block = {"-size", "7x5", "xc:red", "-fill", "blue", "-draw", "rectangle 0,0 2,1"};
    const std::vector<std::string> ramp = {"-size", "5x40", "gradient:red-blue", "-rotate", "90"};
    auto with = [](std::vector<std::string> v, std::initializer_list<std::string> more) {
        v.insert(v.end(), {"-alpha", "on", "-channel", "A", "-fx", "(i==1&&j==1)||(i==w-1)?0:1", "+channel"});
        v.insert(v.end(), more);
        return v;
    };
    // ImageMagick writes the 1-bit icon without transparency.
    return {{"32 bits with alpha", with(block, {}), 32, 6},
            {"8 bits", with(ramp, {"-colors", "64"}), 8, 6},
            {"4 bits", with(block, {"-colors", "12"}), 4, 6},
            {"1 bit", with(block, {"-monochrome"}), 1, 0}};
}

// Writes the case's icon to Path; false when ImageMagick failed.
inline bool MakeIcon(const TIconCase& Case, const std::string& Path) {
    std::vector<std::string> args = {"convert"};
    args.insert(args.end(), Case.Make.begin(), Case.Make.end());
    args.push_back(Path);
    return Run(args);
}

}  // namespace testfiles
