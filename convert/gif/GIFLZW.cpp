#include "GIFLZW.h"

#include <algorithm>

#include "GIFBase.h"

namespace {
// Codes between two clears: at most 4095 - 6 + 1 sends, the clear flushes.
constexpr int32_t CodeBufferSize = 4096;
// Their bytes: 12 bits each, plus the bits carried in.
constexpr int32_t PackedBufferSize = CodeBufferSize * 12 / 8 + 16;
}  // namespace

template <class Table>
void TLZWEncoderOf<Table>::EmitCode(int32_t Code) {
    TGIFEncoder::EmitCode(Code);
    // Widening looks at the next code as it is when the code goes out: the
    // string the same pixel creates is stored only afterwards.
    if (FClearFlag) {
        FCodeWidth = FInitialCodeWidth;
        FHighestCode = MaxCodeFor(FCodeWidth);
        FClearFlag = false;
    } else if (FNextCode > FHighestCode) {
        ++FCodeWidth;
        FHighestCode = FCodeWidth == 12 ? int16_t(4096) : MaxCodeFor(FCodeWidth);
    }
}

template <class Table>
void TLZWEncoderOf<Table>::EmitClear() {
    TGIFEncoder::EmitClear();
    if (FStringTable) FStringTable->Reset();
    FNextCode = FFirstFreeCode;
    FPackNext = FFirstFreeCode;
    ++FEpoch;
    FGuardNext = std::min<int32_t>(LastTableCode + 1, FFirstFreeCode + THashFill::CycleSlots);
    FClassicFill.Reset();
    FClassicFillKnown = false;
}

template <class Table>
void TLZWEncoderOf<Table>::Encode() {
    FStringTable = std::make_unique<Table>();
    FCodes.reset(new uint16_t[CodeBufferSize]);
    FPacked.reset(new uint8_t[PackedBufferSize]);
    FCodeCount = 0;
    struct FreeTable {
        std::unique_ptr<Table>& T;
        ~FreeTable() { T.reset(); }
    } freeTable{FStringTable};

    EmitClear();
    const uint8_t* begin = nullptr;
    const uint8_t* end = nullptr;
    bool first = true;
    while (NextSpan(begin, end)) {
        const size_t valid = FirstInvalidPixel(begin, end);
        const uint8_t* stop = begin + valid;
        if (first) {
            if (valid == 0) RaiseGIFError(gifmsg::NoDIB);
            FPrefix = *begin++;
            first = false;
        }
        EncodeSpanFast(begin, stop);
        if (stop != end) RaiseGIFError(gifmsg::NoDIB);
    }
    EmitCode(FPrefix);
}

template <class Table>
void TLZWEncoderOf<Table>::EncodeSpan(const uint8_t* P, const uint8_t* End) {
    // The state lives in locals here: the writer stores bytes, and a byte
    // store may alias any field, which would make the compiler reload every
    // field after each output byte.
    TGIFWriter& writer = *FWriter;
    Table& table = *FStringTable;
    uint64_t bits = FBitBuffer;
    int32_t bitCount = FBitCount;
    int32_t width = FCodeWidth;
    int32_t highest = FHighestCode;
    int32_t next = FNextCode;
    uint32_t prefix = static_cast<uint16_t>(FPrefix);
    const int32_t initialWidth = FInitialCodeWidth;
    const uint32_t clearCode = static_cast<uint32_t>(FClearCode);
    const int32_t firstFree = FFirstFreeCode;

    auto pack = [&](uint32_t code) {
        bits |= uint64_t(code) << bitCount;
        bitCount += width;
        while (bitCount >= 8) {
            writer.PutByte(static_cast<uint8_t>(bits));
            bits >>= 8;
            bitCount -= 8;
        }
    };

    while (P != End) {
        const uint32_t colour = *P++;
        const uint32_t key = (prefix << 8) | colour;
        const int32_t code = table.Get(key);
        if (code >= 0) {
            prefix = static_cast<uint32_t>(code);
            continue;
        }
        pack(prefix);
        if (next > highest) {
            ++width;
            highest = width == 12 ? 4096 : (1 << width) - 1;
        }
        prefix = colour;
        if (next <= LastTableCode && table.Put(key, static_cast<int16_t>(next))) {
            ++next;
        } else {
            // A full table (all codes given out, or no free slot on the
            // probe path) always ends in a clear, never in a search.
            pack(clearCode);
            width = initialWidth;
            highest = (1 << width) - 1;
            table.Reset();
            next = firstFree;
        }
    }

    FBitBuffer = static_cast<uint32_t>(bits);
    FBitCount = bitCount;
    FCodeWidth = width;
    FHighestCode = static_cast<int16_t>(highest);
    FNextCode = static_cast<int16_t>(next);
    FPrefix = static_cast<int16_t>(prefix);
}

template <class Table>
void TLZWEncoderOf<Table>::EncodeSpanFast(const uint8_t* P, const uint8_t* End) {
    EncodeSpan(P, End);
}

template <class Table>
void TLZWEncoderOf<Table>::FlushCodes() {
    if (FCodeCount == 0) return;
    uint64_t bits = FBitBuffer & ((1u << FBitCount) - 1);
    int32_t bitCount = FBitCount;
    int32_t width = FCodeWidth;
    int32_t highest = FHighestCode;
    int32_t next = FPackNext;
    uint8_t* out = FPacked.get();
    const uint16_t* codes = FCodes.get();
    for (int32_t i = 0; i < FCodeCount; ++i) {
        bits |= uint64_t(codes[i]) << bitCount;
        bitCount += width;
        if (bitCount >= 32) {
            for (int k = 0; k < 4; ++k) out[k] = static_cast<uint8_t>(bits >> (8 * k));
            out += 4;
            bits >>= 32;
            bitCount -= 32;
        }
        if (next > highest) {
            ++width;
            highest = width == 12 ? 4096 : (1 << width) - 1;
        }
        ++next;
    }
    while (bitCount >= 8) {
        *out++ = static_cast<uint8_t>(bits);
        bits >>= 8;
        bitCount -= 8;
    }
    // The last code before a clear added no string, so the next code did not
    // move past it; the count goes on from the live next code.
    FPackNext = FNextCode;
    FBitBuffer = static_cast<uint32_t>(bits);
    FBitCount = bitCount;
    FCodeWidth = width;
    FHighestCode = static_cast<int16_t>(highest);
    FCodeCount = 0;
    FWriter->Write(FPacked.get(), out - FPacked.get());
}

template class TLZWEncoderOf<TLZWStringTable>;
template class TLZWEncoderOf<THashTable>;

THashTable::THashTable() : FSlots(new uint32_t[SlotCount]) { Reset(); }

bool THashTable::Put(uint32_t Key, int16_t Code) {
    int16_t slot = static_cast<int16_t>(HashSlot(Key));
    for (int32_t probes = 0; Occupied(FSlots[slot]); ++probes) {
        if (probes == MaxProbes) return false;
        slot = NextHashSlot(slot);
    }
    FSlots[slot] = (Key << 12) | (static_cast<uint32_t>(Code) & 0xFFFu);
    return true;
}

int16_t THashTable::Get(uint32_t Key) const {
    int16_t slot = static_cast<int16_t>(HashSlot(Key));
    for (int32_t probes = 0; probes <= MaxProbes; ++probes) {
        const uint32_t v = FSlots[slot];
        if (!Occupied(v)) return -1;
        if ((v & 0xFFFFF000u) == (Key << 12)) return static_cast<int16_t>(v & 0xFFFu);
        slot = NextHashSlot(slot);
    }
    return -1;
}
