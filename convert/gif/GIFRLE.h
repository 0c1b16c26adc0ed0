// The run-length image-data encoder: LZW codes chosen so that the table a
// decoder builds while reading them holds runs of one pixel value.
//
// After a clear, the pixel p followed by the codes first free, first free + 1,
// ... makes the decoder's entry first free + n - 2 stand for n copies of p,
// so a run costs about the square root of twice its length in codes, and
// those codes can be sent again for later runs of p until the next clear.
// The encoder never looks at the table itself: it counts the codes it sends,
// which tells it when the decoder widens its codes and when the table would
// overflow.
#pragma once

#include <cstdint>

#include "GIFEncoderBase.h"

// The largest R with R x R <= X; X itself below 2.
int64_t IntSqrt(int64_t X);

class TRLEEncoder final : public TGIFEncoder {
public:
    // Codes needed to send Count pixels with run codes of lengths 1, 2, 3, ...
    // started afresh after every Limit codes.
    static int64_t CountTriangleCodes(int64_t Count, int64_t Limit);

protected:
    // EmitCode stays the base's: the width follows the count of codes sent.
    void EmitClear() override;
    void Encode() override;

private:
    void EmitRunCode(int32_t Code);
    void BudgetToMax() { FClearLimit = FRunCodeLimit; }
    void BudgetToNormal();
    // Run lengths are 64 bits: a run may be the whole frame, and a frame
    // built in memory can hold more than 2^31 pixels.
    void SendRun(int64_t Count);
    void SendRunFresh(int64_t Count);
    void SendRunPlain(int64_t Count);
    void SendRunRepeat(int64_t Count);

    // The most codes after one clear: the last of them makes the decoder's
    // entry 4093, so its table never fills and its width never passes 12.
    int32_t FRunCodeLimit = 0;
    int32_t FInitialBump = 0;
    // Outside runs a clear comes before the first widening (after 9 codes
    // at the small code sizes, where that would be too often): the codes of
    // scattered pixels stay narrow.
    int32_t FInitialClearLimit = 0;
    int32_t FRunPixel = -1;
    // Entries first free .. first free + FTableRunLength - 2 hold runs of
    // FTablePixel of lengths 2 .. FTableRunLength; 0 right after a clear.
    int32_t FTableRunLength = 0;
    int32_t FTablePixel = -1;
    int32_t FCodesSent = 0;
    int32_t FClearLimit = 0;
    int32_t FNextBump = 0;
};
