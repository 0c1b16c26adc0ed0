#include "GIFLZW.h"

#include <cstring>
#include <type_traits>

#include "GIFBase.h"

namespace {
// The largest code the table hands out: 4095 stays unused, so the first
// string that misses after 4094 sends its prefix and then a clear, both at
// 12 bits, exactly as other GIF encoders do.
constexpr int32_t LastTableCode = 4094;
// Codes between two clears: at most 4095 - 6 + 1 sends, the clear flushes.
constexpr int32_t CodeBufferSize = 4096;
// Their bytes: 12 bits each, plus the bits carried in.
constexpr int32_t PackedBufferSize = CodeBufferSize * 12 / 8 + 16;

// Pixels between two choices of the string loop's form.
constexpr ptrdiff_t StretchPixels = 2048;

// Runs are looked for as aligned blocks of this many equal pixels, which
// every run of 31 or more pixels holds.
constexpr size_t RunBlock = 16;

// The first aligned block of RunBlock equal pixels in [P, End), or End.
const uint8_t* FindUniformBlock(const uint8_t* P, const uint8_t* End) {
    const uint8_t* q = P + ((RunBlock - reinterpret_cast<uintptr_t>(P) % RunBlock) % RunBlock);
    for (; End - q >= static_cast<ptrdiff_t>(RunBlock); q += RunBlock) {
        uint64_t a, b;
        std::memcpy(&a, q, 8);
        std::memcpy(&b, q + 8, 8);
        const uint64_t all = uint64_t(q[0]) * 0x0101010101010101u;
        if (((a ^ all) | (b ^ all)) == 0) return q;
    }
    return End;
}

// The value unchanged, but hidden from the optimiser, which would otherwise
// turn the data flow built on it back into an unpredictable branch.
inline uint32_t Opaque(uint32_t V) {
    asm("" : "+r"(V));
    return V;
}

// Slot == Empty ? IfEmpty : Otherwise, as a conditional move: this select
// sits on the chain from one pixel's lookup to the next one's, where a
// branch would mispredict and masks would cost three more steps.
inline uint32_t SelectIfEmpty(uint32_t Slot, uint32_t IfEmpty, uint32_t Otherwise) {
#if defined(__x86_64__)
    asm("cmpl $-1, %[slot]\n\tcmove %[e], %[r]" : [r] "+r"(Otherwise) : [slot] "r"(Slot), [e] "r"(IfEmpty) : "cc");
    return Otherwise;
#else
    const uint32_t keep = Opaque(Slot == 0xFFFFFFFFu) - 1;
    return (Otherwise & keep) | (IfEmpty & ~keep);
#endif
}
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
    FPackNext = FFirstFreeCode;
    ++FEpoch;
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
        if constexpr (std::is_same_v<Table, TLZWStringTable>)
            EncodeSpanFast(begin, stop);
        else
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

// Whether a pixel extends the current string or ends it follows the image,
// not a pattern a branch predictor could learn; so the mixed loop decides
// nothing by branching: every pixel stores a code (kept only on a miss) and
// writes its slot (the new string on a miss, the old word on a hit). Codes
// are packed later in bulk, their widths worked out from their position.
//
// Long runs of one value (the paper of a printed page) go faster still: once
// the string restarts at the run's value c, the strings c, cc, ccc, ... are
// all the encoder can match, so their codes, kept in a list per value, give
// the result of the run by arithmetic instead of a lookup per pixel.
template <class Table>
void TLZWEncoderOf<Table>::EncodeSpanFast(const uint8_t* P, const uint8_t* End) {
    if constexpr (std::is_same_v<Table, TLZWStringTable>) {
        uint32_t* const slots = FStringTable->Slots();
        uint16_t* const codes = FCodes.get();
        int32_t count = FCodeCount;
        uint32_t next = static_cast<uint32_t>(FNextCode);
        uint32_t prefix = static_cast<uint16_t>(FPrefix);

        // The prefix has gone out and every code is given out: a clear.
        auto clearAfter = [&](uint32_t Last) {
            codes[count++] = static_cast<uint16_t>(Last);
            FCodeCount = count;
            FNextCode = static_cast<int16_t>(next);
            FlushCodes();
            EmitClear();
            count = 0;
            next = static_cast<uint32_t>(FNextCode);
        };

        // One pixel: the lookup, and the slot where a miss stores its string.
        auto probe = [&](uint32_t Key, uint32_t Colour, uint32_t& S) {
            S = prefix ^ TLZWStringTable::PixelHash[Colour];
            uint32_t v = slots[S];
            // One test for "neither this string nor an empty slot", so that
            // hit and miss take the same path.
            if (Opaque(((v >> 12) != Key) & (v != TLZWStringTable::Empty))) [[unlikely]] {
                do {
                    S = (S + 1) & TLZWStringTable::Mask;
                    v = slots[S];
                } while (((v >> 12) != Key) & (v != TLZWStringTable::Empty));
            }
            return v;
        };
        // The pixel that would give out code 4095.
        auto lastCode = [&](uint32_t V, uint32_t Colour) {
            if (V != TLZWStringTable::Empty) {
                prefix = V & 0xFFFu;
            } else {
                clearAfter(prefix);
                prefix = Colour;
            }
        };

        // Where nearly every pixel misses (noise), the branch is predictable
        // after all, and predicting it lets the next lookup start before this
        // one has ended; so stretches of pixels go by branches or by data
        // flow, as the last stretch's share of misses suggests.
        auto mixed = [&](const uint8_t* Q, const uint8_t* QEnd) {
            while (Q != QEnd) {
                const uint8_t* stretchEnd = QEnd - Q > StretchPixels ? Q + StretchPixels : QEnd;
                const uint32_t pixels = static_cast<uint32_t>(stretchEnd - Q);
                uint32_t misses = 0;
                if (FMostlyMisses) {
                    while (Q != stretchEnd) {
                        const uint32_t colour = *Q++;
                        const uint32_t key = (prefix << 8) | colour;
                        uint32_t s;
                        const uint32_t v = probe(key, colour, s);
                        if (next > static_cast<uint32_t>(LastTableCode)) [[unlikely]] {
                            lastCode(v, colour);
                        } else if (v == TLZWStringTable::Empty) [[likely]] {
                            codes[count++] = static_cast<uint16_t>(prefix);
                            slots[s] = (key << 12) | next;
                            ++next;
                            ++misses;
                            prefix = colour;
                        } else {
                            prefix = v & 0xFFFu;
                        }
                    }
                } else {
                    while (Q != stretchEnd) {
                        const uint32_t colour = *Q++;
                        const uint32_t key = (prefix << 8) | colour;
                        uint32_t s;
                        const uint32_t v = probe(key, colour, s);
                        if (next > static_cast<uint32_t>(LastTableCode)) [[unlikely]] {
                            lastCode(v, colour);
                            continue;
                        }
                        const uint32_t miss = Opaque(v == TLZWStringTable::Empty);
                        const uint32_t keep = miss - 1;  // all ones on a hit
                        codes[count] = static_cast<uint16_t>(prefix);
                        count += static_cast<int32_t>(miss);
                        slots[s] = (v & keep) | (((key << 12) | next) & ~keep);
                        next += miss;
                        misses += miss;
                        prefix = SelectIfEmpty(v, colour, v & 0xFFFu);
                    }
                }
                FMostlyMisses = misses * 8 > pixels * 7;
            }
        };

        // The string is the root c; M more pixels of c follow.
        auto run = [&](uint32_t C, size_t M) {
            std::vector<uint16_t>& list = FRunCodes[C];  // list[j]: the code of j + 1 copies of C
            auto fresh = [&] {
                if (FRunEpoch[C] == FEpoch) return;
                FRunEpoch[C] = FEpoch;
                list.clear();
                list.push_back(static_cast<uint16_t>(C));
            };
            fresh();
            size_t k = 1;  // the string is k copies of C
            for (;;) {
                // Learn the longer runs that the table holds by now.
                while (list.size() < k + M) {
                    const uint32_t key = (uint32_t(list.back()) << 8) | C;
                    uint32_t s = uint32_t(list.back()) ^ TLZWStringTable::PixelHash[C];
                    uint32_t v;
                    while (((v = slots[s]) >> 12) != key && v != TLZWStringTable::Empty) s = (s + 1) & TLZWStringTable::Mask;
                    if (v == TLZWStringTable::Empty) break;
                    list.push_back(static_cast<uint16_t>(v & 0xFFFu));
                }
                const size_t longest = list.size();
                if (k + M <= longest) {
                    prefix = list[k + M - 1];
                    return;
                }
                // Matched up to the longest run known; the next pixel misses.
                M -= longest - k + 1;
                const uint32_t last = list.back();
                if (next > static_cast<uint32_t>(LastTableCode)) {
                    clearAfter(last);
                    fresh();
                } else {
                    codes[count++] = static_cast<uint16_t>(last);
                    const uint32_t key = (last << 8) | C;
                    uint32_t s = last ^ TLZWStringTable::PixelHash[C];
                    while (slots[s] != TLZWStringTable::Empty) s = (s + 1) & TLZWStringTable::Mask;
                    slots[s] = (key << 12) | next;
                    list.push_back(static_cast<uint16_t>(next));
                    ++next;
                }
                k = 1;
                if (M == 0) {
                    prefix = C;
                    return;
                }
            }
        };

        while (P != End) {
            const uint8_t* block = FindUniformBlock(P, End);
            if (block == End) {
                mixed(P, End);
                break;
            }
            const uint8_t c = *block;
            const uint8_t* runStart = block;
            while (runStart != P && runStart[-1] == c) --runStart;
            const uint8_t* runEnd = block + RunBlock;
            while (runEnd != End && *runEnd == c) ++runEnd;
            mixed(P, runStart);
            P = runStart;
            // The string that reaches into the run may go on in it; the run
            // proper starts where a miss has restarted the string at c.
            while (P != runEnd && prefix != c) {
                mixed(P, P + 1);
                ++P;
            }
            if (P != runEnd) run(c, static_cast<size_t>(runEnd - P));
            P = runEnd;
        }

        FCodeCount = count;
        FNextCode = static_cast<int16_t>(next);
        FPrefix = static_cast<int16_t>(prefix);
        FlushCodes();
    }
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
