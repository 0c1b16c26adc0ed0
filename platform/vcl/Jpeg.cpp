// libjpeg reports a fatal error by calling error_exit, which must not return.
// A C++ exception thrown from there would unwind through libjpeg's C frames,
// which is undefined, so error_exit longjmps back to the one C-style frame
// that called setjmp; that frame releases libjpeg's state and only its caller
// throws. No object with a destructor lives between setjmp and longjmp.
#include "vcl/Jpeg.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

namespace vcl {

namespace {

struct TErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Output grows in malloc'd memory; libjpeg's own memory destination cannot be
// released by the caller when an error leaves mid-image.
struct TDestination {
    jpeg_destination_mgr pub;
    uint8_t* buffer;
    size_t capacity;
};

struct TCompressJob {
    jpeg_compress_struct cinfo;
    TErrorManager err;
    TDestination dest;
    const TBitmap* bitmap;
    uint8_t* row;  // one row in R, G, B order
    int quality;
    bool grayscale;
    bool progressive;
};

extern "C" void OnErrorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<TErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// Warnings and trace messages are not shown anywhere.
extern "C" void OnOutputMessage(j_common_ptr) {}

constexpr size_t kFirstCapacity = 64 * 1024;

extern "C" void InitDestination(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<TDestination*>(cinfo->dest);
    d->buffer = static_cast<uint8_t*>(std::malloc(kFirstCapacity));
    if (!d->buffer) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 10);
    d->capacity = kFirstCapacity;
    d->pub.next_output_byte = d->buffer;
    d->pub.free_in_buffer = d->capacity;
}

// Called when the buffer is full (free_in_buffer is then 0): double it.
extern "C" boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<TDestination*>(cinfo->dest);
    size_t used = d->capacity;
    size_t grown = d->capacity * 2;
    auto* p = static_cast<uint8_t*>(std::realloc(d->buffer, grown));
    if (!p) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 11);
    d->buffer = p;
    d->capacity = grown;
    d->pub.next_output_byte = p + used;
    d->pub.free_in_buffer = grown - used;
    return TRUE;
}

extern "C" void TermDestination(j_compress_ptr) {}

// The call sequence of one compression. Returns false after a libjpeg error,
// with the message in job->err.message and libjpeg's state released.
bool RunCompress(TCompressJob* job) {
    j_compress_ptr cinfo = &job->cinfo;
    cinfo->err = jpeg_std_error(&job->err.pub);
    job->err.pub.error_exit = OnErrorExit;
    job->err.pub.output_message = OnOutputMessage;
    if (setjmp(job->err.jump)) {
        jpeg_destroy_compress(cinfo);
        return false;
    }
    jpeg_create_compress(cinfo);
    job->dest.pub.init_destination = InitDestination;
    job->dest.pub.empty_output_buffer = EmptyOutputBuffer;
    job->dest.pub.term_destination = TermDestination;
    cinfo->dest = &job->dest.pub;

    const TBitmap* bmp = job->bitmap;
    cinfo->image_width = static_cast<JDIMENSION>(bmp->Width());
    cinfo->image_height = static_cast<JDIMENSION>(bmp->Height());
    cinfo->input_components = 3;
    cinfo->in_color_space = JCS_RGB;
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, job->quality, TRUE);
    if (job->grayscale) jpeg_set_colorspace(cinfo, JCS_GRAYSCALE);
    if (job->progressive) jpeg_simple_progression(cinfo);
    jpeg_start_compress(cinfo, TRUE);
    const int width = bmp->Width();
    JSAMPROW rows[1] = {job->row};
    while (cinfo->next_scanline < cinfo->image_height) {
        // The bitmap keeps blue, green, red; libjpeg takes red, green, blue.
        const uint8_t* src = bmp->ScanLine(static_cast<int>(cinfo->next_scanline));
        uint8_t* dst = job->row;
        for (int x = 0; x < width; ++x, src += 3, dst += 3) {
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
        }
        jpeg_write_scanlines(cinfo, rows, 1);
    }
    jpeg_finish_compress(cinfo);
    jpeg_destroy_compress(cinfo);
    return true;
}

}  // namespace

TJPEGImage::TJPEGImage() = default;
TJPEGImage::~TJPEGImage() = default;

int TJPEGImage::Width() const { return FBitmap ? FBitmap->Width() : 0; }
int TJPEGImage::Height() const { return FBitmap ? FBitmap->Height() : 0; }

void TJPEGImage::SetGrayscale(bool Value) {
    if (Value == FGrayscale) return;
    FGrayscale = Value;
    FBitmap.reset();
    FData.clear();
}

void TJPEGImage::SetCompressionQuality(uint8_t Value) {
    if (Value == FQuality) return;
    FQuality = Value;
    FData.clear();
}

void TJPEGImage::SetProgressiveEncoding(bool Value) {
    if (Value == FProgressive) return;
    FProgressive = Value;
    FData.clear();
}

void TJPEGImage::Assign(TPersistent* Source) {
    if (Source == this) return;
    if (auto* b = dynamic_cast<TBitmap*>(Source)) {
        auto copy = std::make_unique<TBitmap>();
        copy->Assign(b);
        copy->SetPixelFormat(pf24bit);
        FBitmap = std::move(copy);
        FData.clear();
        return;
    }
    if (auto* j = dynamic_cast<TJPEGImage*>(Source)) {
        FGrayscale = j->FGrayscale;
        FQuality = j->FQuality;
        FProgressive = j->FProgressive;
        FData = j->FData;
        if (j->FBitmap) {
            FBitmap = std::make_unique<TBitmap>();
            FBitmap->Assign(j->FBitmap.get());
        } else {
            FBitmap.reset();
        }
        return;
    }
    TGraphic::Assign(Source);
}

void TJPEGImage::AdoptBitmap(std::unique_ptr<TBitmap> Bitmap) {
    if (Bitmap) Bitmap->SetPixelFormat(pf24bit);
    FBitmap = std::move(Bitmap);
    FData.clear();
}

void TJPEGImage::AssignTo(TPersistent* Dest) {
    if (auto* b = dynamic_cast<TBitmap*>(Dest)) {
        TBitmap empty;
        b->Assign(FBitmap ? FBitmap.get() : &empty);
        return;
    }
    TGraphic::AssignTo(Dest);
}

void TJPEGImage::Compress() {
    if (!FData.empty()) return;
    TBitmap empty;
    const TBitmap* bmp = FBitmap ? FBitmap.get() : &empty;
    std::vector<uint8_t> row(static_cast<size_t>(bmp->Width()) * 3 + 3);
    auto job = std::make_unique<TCompressJob>();
    std::memset(job.get(), 0, sizeof(TCompressJob));
    job->bitmap = bmp;
    job->row = row.data();
    job->quality = FQuality;
    job->grayscale = FGrayscale;
    job->progressive = FProgressive;
    bool ok = RunCompress(job.get());
    if (!ok) {
        std::free(job->dest.buffer);
        throw EJPEG(job->err.message);
    }
    size_t size = job->dest.capacity - job->dest.pub.free_in_buffer;
    try {
        FData.assign(job->dest.buffer, job->dest.buffer + size);
    } catch (...) {
        std::free(job->dest.buffer);
        throw;
    }
    std::free(job->dest.buffer);
}

void TJPEGImage::SaveToStream(TStream& Stream) {
    Compress();
    Stream.WriteBuffer(FData.data(), static_cast<int64_t>(FData.size()));
}

void TJPEGImage::LoadFromStream(TStream&) { throw EInvalidGraphicOperation(jpegmsg::NoDecoding); }

}  // namespace vcl
