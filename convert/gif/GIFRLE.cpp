#include "GIFRLE.h"

#include <bit>
#include <cstring>

#include "GIFBase.h"

namespace {

// The end of the run of *P that starts at P, at most End; eight pixels at a
// time, since the paper of a page is runs of hundreds.
const uint8_t* RunEnd(const uint8_t* P, const uint8_t* End) {
    const uint8_t c = *P++;
    if constexpr (std::endian::native == std::endian::little) {
        const uint64_t all = uint64_t(c) * 0x0101010101010101u;
        while (End - P >= 8) {
            uint64_t w;
            std::memcpy(&w, P, 8);
            if (const uint64_t diff = w ^ all) return P + std::countr_zero(diff) / 8;
            P += 8;
        }
    }
    while (P != End && *P == c) ++P;
    return P;
}

}  // namespace

int64_t IntSqrt(int64_t X) {
    if (X < 2) return X;
    int64_t r = 1;
    for (int64_t v = X; v > 0; v /= 4) r *= 2;
    // Newton's step from above: r falls to the root and then stays there or
    // steps to r + 1 (where X + 1 is a square).
    for (;;) {
        const int64_t v = (X / r + r) / 2;
        if (v == r || v == r + 1) return r;
        r = v;
    }
}

int64_t TRLEEncoder::CountTriangleCodes(int64_t Count, int64_t Limit) {
    int64_t cost = 0;
    const int64_t perRound = Limit * (Limit + 1) / 2;
    if (perRound > 0 && Count >= perRound) {
        cost = Count / perRound * Limit;
        Count %= perRound;
    }
    if (Count > 0) {
        // The smallest n whose triangular number n (n + 1) / 2 reaches Count.
        int64_t n = IntSqrt(Count);
        while (n * (n + 1) >= 2 * Count) --n;
        while (n * (n + 1) < 2 * Count) ++n;
        cost += n;
    }
    return cost;
}

void TRLEEncoder::EmitClear() {
    FNextBump = FInitialBump;
    FClearLimit = FInitialClearLimit;
    FCodesSent = 0;
    FTableRunLength = 0;
    TGIFEncoder::EmitClear();
    FCodeWidth = FInitialCodeWidth;
}

void TRLEEncoder::EmitRunCode(int32_t Code) {
    FClearFlag = false;
    EmitCode(Code);
    ++FCodesSent;
    // The decoder widens after the code that makes its next entry 2^width:
    // that is the (clear - 1)-th code after a clear, and then every
    // 2^(width - 1) codes later.
    if (FCodesSent >= FNextBump) {
        ++FCodeWidth;
        FNextBump += 1 << (FCodeWidth - 1);
    }
    if (FCodesSent >= FClearLimit) EmitClear();
}

void TRLEEncoder::BudgetToNormal() {
    FClearLimit = FInitialClearLimit;
    if (FCodesSent >= FClearLimit) EmitClear();
}

void TRLEEncoder::SendRunFresh(int64_t Count) {
    BudgetToMax();
    FTablePixel = FRunPixel;
    // Right after a clear the n-th code is the one that makes entry
    // first free + n - 2: sending exactly that entry is allowed (the decoder
    // builds it from the code before), and it stands for n copies.
    int32_t n = 1;
    while (Count > 0) {
        if (n == 1) {
            FTableRunLength = 1;
            EmitRunCode(FRunPixel);
            Count -= 1;
        } else if (n <= Count) {
            FTableRunLength = n;
            EmitRunCode(FFirstFreeCode + n - 2);
            Count -= n;
        } else {
            // The rest is shorter than the next run code: a shorter one that
            // exists already, whose entry still grows by one.
            ++FTableRunLength;
            EmitRunCode(Count == 1 ? FRunPixel : FFirstFreeCode + static_cast<int32_t>(Count) - 2);
            break;
        }
        n = FCodesSent == 0 ? 1 : n + 1;
    }
    BudgetToNormal();
}

void TRLEEncoder::SendRunPlain(int64_t Count) {
    if (CountTriangleCodes(Count, FRunCodeLimit) + 1 < Count) {
        EmitClear();
        SendRunFresh(Count);
        return;
    }
    for (int64_t i = 0; i < Count; ++i) EmitRunCode(FRunPixel);
}

void TRLEEncoder::SendRunRepeat(int64_t Count) {
    const int64_t length = FTableRunLength;
    int64_t repeats = Count / length;
    int64_t rest = Count % length;
    int64_t restCodes = rest > 0 ? 1 : 0;
    if (FCodesSent + repeats + restCodes > FRunCodeLimit) {
        // The repeats end at the limit's clear; the rest goes out fresh.
        repeats = FRunCodeLimit - FCodesSent;
        rest = Count - repeats * length;
        restCodes = 1 + CountTriangleCodes(rest, FRunCodeLimit);
    }
    if (1 + CountTriangleCodes(Count, FRunCodeLimit) < repeats + restCodes) {
        EmitClear();
        SendRunFresh(Count);
        return;
    }
    BudgetToMax();
    const int32_t code = FFirstFreeCode + FTableRunLength - 2;
    for (int64_t i = 0; i < repeats; ++i) EmitRunCode(code);
    if (rest > 0) {
        if (FClearFlag)
            SendRunFresh(rest);
        else
            EmitRunCode(rest == 1 ? FRunPixel : FFirstFreeCode + static_cast<int32_t>(rest) - 2);
    }
    BudgetToNormal();
}

void TRLEEncoder::SendRun(int64_t Count) {
    if (Count == 1)
        EmitRunCode(FRunPixel);
    else if (FClearFlag)
        SendRunFresh(Count);
    else if (FTableRunLength < 2 || FTablePixel != FRunPixel)
        SendRunPlain(Count);
    else
        SendRunRepeat(Count);
}

void TRLEEncoder::Encode() {
    FInitialBump = FClearCode - 1;
    FInitialClearLimit = FCodeSize <= 3 ? 9 : FClearCode - 2;
    FRunCodeLimit = MaxCodeFor(12) - FFirstFreeCode;
    EmitClear();

    // Runs go on across the rows of the interlaced walk, as the pixels do.
    FRunPixel = -1;
    int64_t count = 0;
    const uint8_t* begin = nullptr;
    const uint8_t* end = nullptr;
    while (NextSpan(begin, end)) {
        const uint8_t* stop = begin + FirstInvalidPixel(begin, end);
        for (const uint8_t* p = begin; p != stop;) {
            const uint8_t* runEnd = RunEnd(p, stop);
            if (*p == FRunPixel) {
                count += runEnd - p;
            } else {
                if (count > 0) SendRun(count);
                FRunPixel = *p;
                count = runEnd - p;
            }
            p = runEnd;
        }
        // The run collected so far is not sent: the frame ends here.
        if (stop != end) RaiseGIFError(gifmsg::NoDIB);
    }
    SendRun(count);
}
