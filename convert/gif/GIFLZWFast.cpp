// The LZW encoder's loop over TLZWStringTable: the same codes as
// TLZWEncoderOf::EncodeSpan over either table, made fast in three ways.
//
// - Whether a pixel extends the current string or ends it follows the image,
//   not a pattern a branch predictor could learn; so the data-flow loop
//   decides nothing by branching: every pixel stores a code (kept only on a
//   miss) and writes its slot (the new string on a miss, the old word on a
//   hit).
// - Where nearly every pixel misses (noise) that branch is predictable after
//   all, and predicting it lets the next lookup start before this one has
//   ended; so stretches of pixels go by branches or by data flow, as the last
//   stretch's share of misses suggests.
// - Long runs of one value (the paper of a printed page): once the string
//   restarts at the run's value c, the strings c, cc, ccc, ... are all the
//   encoder can match, so their codes, kept in a list per value, give the
//   result of the run by arithmetic instead of a lookup per pixel.
//
// Codes are collected and packed later in bulk (FlushCodes), their widths
// worked out from their position.
//
// The fast table never fills, the classic one can (a probe cycle full of
// strings at small code sizes): from the guard code on, every new string asks
// whether the classic table would have stored it, and where it would not, the
// loop clears as the classic encoder does. The common test per pixel stays
// the one it always was, "next code at its limit".
#include <cstring>

#include "GIFLZW.h"

namespace {

// Pixels between two choices of the loop's form.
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
    const uint32_t keep = Opaque(Slot == TLZWStringTable::Empty) - 1;
    return (Otherwise & keep) | (IfEmpty & ~keep);
#endif
}

}  // namespace

// The encoder's state while one span is encoded, in locals the compiler can
// keep in registers (the writer stores bytes, and a byte store may alias any
// field of the encoder). Checked is whether the classic table can fill before
// all codes are given out (small code sizes); without it the limit stays a
// constant, as the loops over large code sizes want it.
template <bool Checked>
struct TLZWSpanLoop {
    using Encoder = TLZWEncoderOf<TLZWStringTable>;
    static constexpr uint32_t Empty = TLZWStringTable::Empty;
    static constexpr uint32_t Mask = TLZWStringTable::Mask;
    static constexpr uint32_t LastCode = static_cast<uint32_t>(Encoder::LastTableCode);

    Encoder& E;
    uint32_t* const Slots;
    uint16_t* const Codes;
    int32_t Count;
    uint32_t Next;
    uint32_t Prefix;
    // E.FGuardNext, the next code from which on new strings are checked;
    // always LastCode + 1 when not Checked.
    uint32_t Guard;

    explicit TLZWSpanLoop(Encoder& Enc)
        : E(Enc),
          Slots(Enc.FStringTable->Slots()),
          Codes(Enc.FCodes.get()),
          Count(Enc.FCodeCount),
          Next(static_cast<uint32_t>(Enc.FNextCode)),
          Prefix(static_cast<uint16_t>(Enc.FPrefix)),
          Guard(static_cast<uint32_t>(Enc.FGuardNext)) {}

    uint32_t Limit() const { return Checked ? Guard : LastCode + 1; }

    void Store() {
        E.FCodeCount = Count;
        E.FNextCode = static_cast<int16_t>(Next);
        E.FPrefix = static_cast<int16_t>(Prefix);
    }

    // The word of (Prefix, Colour) or the empty slot where it would go.
    uint32_t Probe(uint32_t Key, uint32_t Colour, uint32_t& S) const {
        S = Prefix ^ TLZWStringTable::PixelHash[Colour];
        uint32_t v = Slots[S];
        // One test for "neither this string nor an empty slot", so that hit
        // and miss take the same path.
        if (Opaque(((v >> 12) != Key) & (v != Empty))) [[unlikely]] {
            do {
                S = (S + 1) & Mask;
                v = Slots[S];
            } while (((v >> 12) != Key) & (v != Empty));
        }
        return v;
    }

    // Last has gone out and the table takes no new string: a clear.
    void ClearAfter(uint32_t Last) {
        Codes[Count++] = static_cast<uint16_t>(Last);
        E.FCodeCount = Count;
        E.FNextCode = static_cast<int16_t>(Next);
        E.FlushCodes();
        E.EmitClear();
        Count = 0;
        Next = static_cast<uint32_t>(E.FNextCode);
        Guard = static_cast<uint32_t>(E.FGuardNext);
    }

    // Whether a new string of Key is stored, here and in the classic table:
    // not when every code is given out, nor when the classic table's probe
    // cycle for it is full. Asked only from the guard code on.
    bool Stores(uint32_t Key) {
        if (!Checked || Next > LastCode) return false;
        if (!E.FClassicFillKnown) {
            // Every string so far went in below the guard, so the classic
            // table took each of them.
            for (uint32_t s = 0; s <= Mask; ++s)
                if (Slots[s] != Empty) E.FClassicFill.Put(Slots[s] >> 12);
            E.FClassicFillKnown = true;
        }
        return E.FClassicFill.Put(Key);
    }

    // A pixel from the guard code on: slot S holds V, the word of Key or empty.
    void AtGuard(uint32_t V, uint32_t Key, uint32_t S, uint32_t Colour) {
        if (V != Empty) {
            Prefix = V & 0xFFFu;
        } else if (!Stores(Key)) {
            ClearAfter(Prefix);
            Prefix = Colour;
        } else {
            Codes[Count++] = static_cast<uint16_t>(Prefix);
            Slots[S] = (Key << 12) | Next;
            ++Next;
            Prefix = Colour;
        }
    }

    uint32_t Branching(const uint8_t* Q, const uint8_t* End) {
        uint32_t misses = 0;
        while (Q != End) {
            const uint32_t colour = *Q++;
            const uint32_t key = (Prefix << 8) | colour;
            uint32_t s;
            const uint32_t v = Probe(key, colour, s);
            if (Next >= Limit()) [[unlikely]] {
                AtGuard(v, key, s, colour);
            } else if (v == Empty) [[likely]] {
                Codes[Count++] = static_cast<uint16_t>(Prefix);
                Slots[s] = (key << 12) | Next;
                ++Next;
                ++misses;
                Prefix = colour;
            } else {
                Prefix = v & 0xFFFu;
            }
        }
        return misses;
    }

    uint32_t DataFlow(const uint8_t* Q, const uint8_t* End) {
        uint32_t misses = 0;
        while (Q != End) {
            const uint32_t colour = *Q++;
            const uint32_t key = (Prefix << 8) | colour;
            uint32_t s;
            const uint32_t v = Probe(key, colour, s);
            if (Next >= Limit()) [[unlikely]] {
                AtGuard(v, key, s, colour);
                continue;
            }
            const uint32_t miss = Opaque(v == Empty);
            const uint32_t keep = miss - 1;  // all ones on a hit
            Codes[Count] = static_cast<uint16_t>(Prefix);
            Count += static_cast<int32_t>(miss);
            Slots[s] = (v & keep) | (((key << 12) | Next) & ~keep);
            Next += miss;
            misses += miss;
            Prefix = SelectIfEmpty(v, colour, v & 0xFFFu);
        }
        return misses;
    }

    void Mixed(const uint8_t* Q, const uint8_t* End) {
        while (Q != End) {
            const uint8_t* stretchEnd = End - Q > StretchPixels ? Q + StretchPixels : End;
            const uint32_t pixels = static_cast<uint32_t>(stretchEnd - Q);
            const uint32_t misses = E.FMostlyMisses ? Branching(Q, stretchEnd) : DataFlow(Q, stretchEnd);
            E.FMostlyMisses = misses * 8 > pixels * 7;
            Q = stretchEnd;
        }
    }

    // The codes of runs of C known so far; list[j] stands for j + 1 copies.
    std::vector<uint16_t>& RunList(uint32_t C) {
        std::vector<uint16_t>& list = E.FRunCodes[C];
        if (E.FRunEpoch[C] != E.FEpoch) {
            E.FRunEpoch[C] = E.FEpoch;
            list.clear();
            list.push_back(static_cast<uint16_t>(C));
        }
        return list;
    }

    // Adds to List the longer runs the table holds by now, up to Length.
    void LearnRuns(std::vector<uint16_t>& List, uint32_t C, size_t Length) const {
        while (List.size() < Length) {
            const uint32_t last = List.back();
            const uint32_t key = (last << 8) | C;
            uint32_t s = last ^ TLZWStringTable::PixelHash[C];
            uint32_t v;
            while (((v = Slots[s]) >> 12) != key && v != Empty) s = (s + 1) & Mask;
            if (v == Empty) return;
            List.push_back(static_cast<uint16_t>(v & 0xFFFu));
        }
    }

    // The string is the root C, and M more pixels of C follow.
    void Run(uint32_t C, size_t M) {
        size_t k = 1;  // the string is k copies of C
        for (;;) {
            std::vector<uint16_t>& list = RunList(C);
            LearnRuns(list, C, k + M);
            const size_t longest = list.size();
            if (k + M <= longest) {
                Prefix = list[k + M - 1];
                return;
            }
            // Matched up to the longest run known; the next pixel misses.
            M -= longest - k + 1;
            const uint32_t last = list.back();
            const uint32_t key = (last << 8) | C;
            if (Next >= Limit() && !Stores(key)) {
                ClearAfter(last);
            } else {
                Codes[Count++] = static_cast<uint16_t>(last);
                uint32_t s = last ^ TLZWStringTable::PixelHash[C];
                while (Slots[s] != Empty) s = (s + 1) & Mask;
                Slots[s] = (key << 12) | Next;
                list.push_back(static_cast<uint16_t>(Next));
                ++Next;
            }
            k = 1;
            if (M == 0) {
                Prefix = C;
                return;
            }
        }
    }
};

namespace {

template <bool Checked>
void EncodeSpans(TLZWEncoderOf<TLZWStringTable>& Encoder, const uint8_t* P, const uint8_t* End) {
    TLZWSpanLoop<Checked> loop(Encoder);
    while (P != End) {
        const uint8_t* block = FindUniformBlock(P, End);
        if (block == End) {
            loop.Mixed(P, End);
            break;
        }
        const uint8_t c = *block;
        const uint8_t* runStart = block;
        while (runStart != P && runStart[-1] == c) --runStart;
        const uint8_t* runEnd = block + RunBlock;
        while (runEnd != End && *runEnd == c) ++runEnd;
        loop.Mixed(P, runStart);
        P = runStart;
        // The string that reaches into the run may go on in it; the run
        // proper starts where a miss has restarted the string at c.
        while (P != runEnd && loop.Prefix != c) {
            loop.DataFlow(P, P + 1);
            ++P;
        }
        if (P != runEnd) loop.Run(c, static_cast<size_t>(runEnd - P));
        P = runEnd;
    }
    loop.Store();
}

}  // namespace

template <>
void TLZWEncoderOf<TLZWStringTable>::EncodeSpanFast(const uint8_t* P, const uint8_t* End) {
    if (FGuardNext <= LastTableCode)
        EncodeSpans<true>(*this, P, End);
    else
        EncodeSpans<false>(*this, P, End);
    FlushCodes();
}
