#include "UGIFPage.h"

#include "GIFImage.h"
#include "PipelineMessages.h"

namespace {

// The lists' factory choices: the web palette, nearest colour.
constexpr int FactoryPalette = 5;
constexpr int FactoryDithering = 0;
constexpr int PaletteItems = 8;
constexpr int DitheringItems = 7;

// A list without a selection (a stored configuration of a value the list
// does not have) converts with the factory choice, as the window shows it
// after a reset, rather than reaching the image as no reduction at all or as
// a ditherer that does not exist.
int ItemOrFactory(int Item, int Items, int Factory) { return Item >= 0 && Item < Items ? Item : Factory; }

} // namespace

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
        static_cast<TDitherMethod>(ItemOrFactory(Options.GIFDithering, DitheringItems, FactoryDithering));
    image.ReductionMethod =
        static_cast<TReductionMethod>(ItemOrFactory(Options.GIFPalette, PaletteItems, FactoryPalette) + 1);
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
    FImpl->Encoded.SaveToFile(Path);
}

void TGIFPage::AssignTo(vcl::TBitmap& Result) { Result.Assign(&FImpl->Image); }
