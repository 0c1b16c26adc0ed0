#include "UGIFPage.h"

#include "GIFImage.h"
#include "UGlobal.h"

namespace {

// A list without a selection (a stored configuration of a value the list
// does not have) converts with the factory choice, as the window shows it
// after a reset, rather than reaching the image as no reduction at all or as
// a ditherer that does not exist.
template <size_t N>
uint8_t MethodOf(const TGIFListItem (&Items)[N], int Item, int Factory) {
    return Items[Item >= 0 && static_cast<size_t>(Item) < N ? Item : Factory].Method;
}

}  // namespace

struct TGIFPage::TImpl {
    TGIFImage Image;
    // The encoded file, kept for the second save.
    vcl::TMemoryStream Encoded;
};

TGIFPage::TGIFPage(const TImageOptions& Options) : FImpl(std::make_unique<TImpl>()) {
    InitializeGIFUnit();
    TGIFImage& image = FImpl->Image;
    // Both before the picture arrives: the reduction runs while it is assigned.
    image.DitherMethod =
        static_cast<TDitherMethod>(MethodOf(GIFDitheringItems, Options.GIFDithering, FactoryGIFDithering));
    image.ReductionMethod =
        static_cast<TReductionMethod>(MethodOf(GIFPaletteItems, Options.GIFPalette, FactoryGIFPalette));
}

TGIFPage::~TGIFPage() = default;

int64_t TGIFPage::Encode(vcl::TBitmap& Work, vcl::TMemoryStream& Buffer) {
    TGIFImage& image = FImpl->Image;
    image.Assign(&Work);
    image.Encoding = encLZW;
    FImpl->Encoded.Clear();
    image.SaveToStream(FImpl->Encoded);
    FImpl->Encoded.SaveToStream(Buffer);
    return FImpl->Encoded.Size();
}

void TGIFPage::SaveToFile(const std::string& Path) {
    // Encoding the frame again gives these very bytes; writing them is the same file.
    SaveFileReplacing(Path, FImpl->Encoded.Memory(), static_cast<size_t>(FImpl->Encoded.Size()));
}

void TGIFPage::AssignTo(vcl::TBitmap& Result) { Result.Assign(&FImpl->Image); }
