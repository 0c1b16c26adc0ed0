// The LZW image-data encoder: variable-width codes from code size + 1 up to
// 12 bits, a clear code whenever the string table is full.
#pragma once

#include <memory>
#include <vector>

#include "GIFEncoderBase.h"
#include "GIFLZWTable.h"

template <bool Checked>
struct TLZWSpanLoop;

// Table is the string table: TLZWStringTable for real work, THashTable where
// the classic table is wanted (the benchmark's and tests' reference). Both
// give the same codes for every image: where the classic table finds no free
// slot for a string (possible at initial code sizes up to 6 only), the fast
// loop clears at the same code.
template <class Table>
class TLZWEncoderOf final : public TGIFEncoder {
protected:
    void EmitCode(int32_t Code) override;
    void EmitClear() override;
    void Encode() override;

private:
    template <bool Checked>
    friend struct TLZWSpanLoop;

    // The largest code the table hands out: 4095 stays unused, so the first
    // string that misses after 4094 sends its prefix and then a clear, both
    // at 12 bits, as other GIF encoders do.
    static constexpr int32_t LastTableCode = 4094;

    // The hot loop over one contiguous stretch of pixels, for any table.
    void EncodeSpan(const uint8_t* P, const uint8_t* End);
    // The same, as fast as the table allows: EncodeSpan itself but for
    // TLZWStringTable, whose layout allows more (GIFLZWFast.cpp).
    void EncodeSpanFast(const uint8_t* P, const uint8_t* End);
    // Packs the codes collected by EncodeSpanFast and hands their bytes to the
    // writer, leaving fewer than 8 bits in the bit buffer.
    void FlushCodes();

    int16_t FPrefix = 0;
    int16_t FNextCode = 0;
    std::unique_ptr<Table> FStringTable;  // lives inside one Encode

    // Codes sent but not yet packed. Each was followed by exactly one new
    // string, except one right before a clear, so the n-th of them went out
    // while the next free code was FPackNext + n: that gives its width.
    std::unique_ptr<uint16_t[]> FCodes;
    int32_t FCodeCount = 0;
    int32_t FPackNext = 0;
    std::unique_ptr<uint8_t[]> FPacked;

    // Per pixel value, the codes of its runs of 1, 2, 3, ... pixels, valid
    // while FRunEpoch equals FEpoch, which every clear moves on.
    std::vector<uint16_t> FRunCodes[256];
    uint32_t FRunEpoch[256] = {};
    uint32_t FEpoch = 1;
    bool FMostlyMisses = false;  // how the last stretch of pixels went

    // From this next code on, the fast loop asks FClassicFill whether the
    // classic table would still store a string: below it no probe cycle can
    // be full yet. FClassicFill counts the strings of the table only once
    // that point is reached (FClassicFillKnown), which small code sizes alone
    // ever do.
    int32_t FGuardNext = LastTableCode + 1;
    THashFill FClassicFill;
    bool FClassicFillKnown = false;
};

template <>
void TLZWEncoderOf<TLZWStringTable>::EncodeSpanFast(const uint8_t* P, const uint8_t* End);

extern template class TLZWEncoderOf<TLZWStringTable>;
extern template class TLZWEncoderOf<THashTable>;

using TLZWEncoder = TLZWEncoderOf<TLZWStringTable>;
