// The LZW image-data encoder: variable-width codes from code size + 1 up to
// 12 bits, a clear code whenever the string table is full.
#pragma once

#include <memory>

#include "GIFEncoderBase.h"
#include "GIFStringTable.h"

// Table is the string table: TLZWStringTable for real work, THashTable where
// the classic table is wanted (the benchmark's and tests' reference). Both
// give the same codes.
template <class Table>
class TLZWEncoderOf final : public TGIFEncoder {
protected:
    void EmitCode(int32_t Code) override;
    void EmitClear() override;
    void Encode() override;

private:
    // The hot loop over one contiguous stretch of pixels.
    void EncodeSpan(const uint8_t* P, const uint8_t* End);

    int16_t FPrefix = 0;
    int16_t FNextCode = 0;
    std::unique_ptr<Table> FStringTable;  // lives inside one Encode
};

extern template class TLZWEncoderOf<TLZWStringTable>;
extern template class TLZWEncoderOf<THashTable>;

using TLZWEncoder = TLZWEncoderOf<TLZWStringTable>;
