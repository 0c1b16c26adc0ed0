#include "GIFLZW.h"

#include "GIFBase.h"

namespace {
// The largest code the table hands out: 4095 stays unused, so the first
// string that misses after 4094 sends its prefix and then a clear, both at
// 12 bits, exactly as other GIF encoders do.
constexpr int32_t LastTableCode = 4094;

template <class T>
concept OneProbeTable = requires(T& t, uint32_t key, uint32_t& slot) {
    t.Find(key, slot);
    t.InsertAt(slot, key, 0);
};
} // namespace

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
}

template <class Table>
void TLZWEncoderOf<Table>::Encode() {
    FStringTable = std::make_unique<Table>();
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
        EncodeSpan(begin, stop);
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
        int32_t code;
        uint32_t slot = 0;
        if constexpr (OneProbeTable<Table>)
            code = table.Find(key, slot);
        else
            code = table.Get(key);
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
        bool stored = false;
        if (next <= LastTableCode) {
            if constexpr (OneProbeTable<Table>) {
                table.InsertAt(slot, key, next);
                stored = true;
            } else {
                stored = table.Put(key, static_cast<int16_t>(next));
            }
        }
        if (stored) {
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

template class TLZWEncoderOf<TLZWStringTable>;
template class TLZWEncoderOf<THashTable>;
