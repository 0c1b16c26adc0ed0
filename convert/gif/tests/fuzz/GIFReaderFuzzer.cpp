// libFuzzer target for the GIF reader, built with clang when PAPERLARK_FUZZ
// is on (see convert/gif/CMakeLists.txt).
//
// Every input must load or be refused with one of the unit's errors; what
// loads must write a stream that loads again, and writing settles after one
// round.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "GIFImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    vcl::TMemoryStream input;
    if (Size) input.Write(Data, static_cast<int64_t>(Size));
    input.SetPosition(0);
    TGIFImage image;
    try {
        image.LoadFromStream(input);
    } catch (const vcl::Exception&) {
        return 0;
    }
    if (image.Empty()) return 0;
    // What was written must load again, and writing settles after one round.
    std::vector<uint8_t> saved[3];
    for (auto& result : saved) {
        vcl::TMemoryStream s;
        image.SaveToStream(s);
        result = s.Bytes();
        s.SetPosition(0);
        image.LoadFromStream(s);
    }
    if (saved[1] != saved[2]) std::abort();
    return 0;
}
