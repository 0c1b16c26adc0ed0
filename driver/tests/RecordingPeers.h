// A recording UNIDRV and companion library for the driver's tests: every call
// the driver makes on them lands in one log, in order, so that tests can
// check what happened and when.
#pragma once

#include "paperlark/ExtPDev.h"
#include "unidrv/Unidrv.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <type_traits>
#include <string>
#include <vector>

struct ScriptBand {
    WORD width, height, widthBytes;
};

struct Recorder {
    std::vector<std::string> log;
    std::string installPath;  // what ConfigGetPath hands over
    // UNIDRV's pages, each a list of bands, played by NEXTBAND in order.
    std::vector<std::vector<ScriptBand>> pages;
    size_t page = 0, band = 0;
    bool inPage = false;
    SHORT lastBandResult = 1;  // what NEXTBAND returns with the empty rectangle
    SHORT enableResult = 1;
    SHORT startDocResult = 1;  // what ConfigStartDoc returns, with errno startDocErrno
    int startDocErrno = 0;
    SHORT passResult = 7;
    CUSTOMDATA custom{};
    std::vector<uint8_t> bits;
    HMODULE16 capsModule = 0;
    SHORT extDeviceModeResult = IDOK;
    std::vector<EXTPDEV> pagesDone;  // the record as ConfigPageDone received it
};

Recorder& Rec();
void ResetRecorder();

// The byte at offset i of band b of page p, as the recording UNIDRV fills it.
inline uint8_t BandByte(size_t p, size_t b, size_t i) {
    return static_cast<uint8_t>(p * 31 + b * 7 + i * 13 + (i >> 8));
}

// A device record with the band's BITMAP where UNIDRV keeps it.
struct TestDevice {
    PDEVICE pdev{};
    BITMAP band{};
};
void InitDevice(TestDevice* d);

// One call as the log holds it: name(arg,arg,...), pointers in hex.
template <typename T>
void FormatArg(std::ostringstream& o, T v) {
    if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>)
        o << (v ? v : "null");
    else if constexpr (std::is_pointer_v<T>)
        o << (v ? "" : "null") << std::hex << (v ? reinterpret_cast<uintptr_t>(v) : 0) << std::dec;
    else
        o << static_cast<long long>(v);
}

template <typename... A>
std::string Format(const char* name, A... args) {
    std::ostringstream o;
    o << name << "(";
    bool first = true;
    ((o << (first ? "" : ","), FormatArg(o, args), first = false), ...);
    o << ")";
    return o.str();
}
