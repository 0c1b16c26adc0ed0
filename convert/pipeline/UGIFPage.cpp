// Stands until the GIF image class is in the build: every GIF page fails with
// one clear error before any file is touched.
#include "UGIFPage.h"

#include "PipelineMessages.h"

struct TGIFPage::TImpl {};

TGIFPage::TGIFPage(const TImageOptions&) { throw vcl::Exception(pipelinemsg::GIFNotAvailable); }

TGIFPage::~TGIFPage() = default;

int64_t TGIFPage::Encode(const vcl::TBitmap&, vcl::TMemoryStream&) {
    throw vcl::Exception(pipelinemsg::GIFNotAvailable);
}

void TGIFPage::SaveToFile(const std::string&) { throw vcl::Exception(pipelinemsg::GIFNotAvailable); }

void TGIFPage::AssignTo(vcl::TBitmap&) { throw vcl::Exception(pipelinemsg::GIFNotAvailable); }
