/*
 * Connects the class library's clipboard, screen query and vector renderer to Qt. BindDesktop
 * registers two file-scope objects and a function, and the library then calls back through them.
 * Clipboard traffic takes two paths: a bitmap crosses as a Qt image, converted to or from a BMP
 * stream, while other formats cross as raw bytes under a MIME type. FormatOfMimeType and
 * MimeTypeOfFormat translate between numbers and types and must stay each other's inverse.
 */
#include "forms/Desktop.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QScreen>
#include <QSvgRenderer>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include "forms/SvgDocument.h"
#include "vcl/Clipboard.h"
#include "vcl/Metafile.h"
#include "vcl/Screen.h"

namespace forms {

namespace {

// Formats whose desktop name is a MIME type of its own, as other programs
// name them; every other registered name travels under Qt's Windows name.
const std::map<std::string, QString>& KnownMimeTypes() {
    static const std::map<std::string, QString> types{{"GIF Image", "image/gif"}};
    return types;
}

// Gives 0 for a type that is neither in the table nor in Qt's Windows form; Formats relies on that
// to skip it.
uint16_t FormatOfMimeType(const QString& Type) {
    for (const auto& [name, type] : KnownMimeTypes())
        if (type == Type) return vcl::RegisterClipboardFormat(name);
    static const QString windows = "application/x-qt-windows-mime;value=\"";
    // The prefix is 37 characters, its opening quote included. For a 42-character type ending in
    // value="Rich", mid(37, 42 - 37 - 1) yields the four letters Rich without the closing quote.
    if (Type.startsWith(windows) && Type.endsWith('"'))
        return vcl::RegisterClipboardFormat(Type.mid(windows.size(), Type.size() - windows.size() - 1).toStdString());
    return 0;
}

// Converts the caller's bitmap itself to 24 bits, so pass one that may change.
QImage ImageOfBitmap(vcl::TBitmap& Bitmap) {
    Bitmap.SetPixelFormat(vcl::pf24bit);
    QImage image(Bitmap.Width(), Bitmap.Height(), QImage::Format_BGR888);
    // Copied row by row because QImage pads rows to four bytes: at width 3, 9 bytes of pixels lie
    // in a row of 12.
    for (int y = 0; y < Bitmap.Height(); ++y)
        std::memcpy(image.scanLine(y), Bitmap.ScanLine(y), static_cast<size_t>(Bitmap.Width()) * 3);
    return image;
}

// A bitmap as its clipboard block holds it: a BMP stream, 24 bits.
std::vector<uint8_t> BmpOfImage(const QImage& Image) {
    // The row copy below needs exactly three bytes a pixel, whatever format the image arrived in.
    const QImage bgr = Image.convertToFormat(QImage::Format_BGR888);
    vcl::TBitmap bitmap(bgr.width(), bgr.height(), vcl::pf24bit);
    for (int y = 0; y < bgr.height(); ++y)
        std::memcpy(bitmap.ScanLine(y), bgr.constScanLine(y), static_cast<size_t>(bgr.width()) * 3);
    vcl::TMemoryStream stream;
    bitmap.SaveToStream(stream);
    return stream.Bytes();
}

class TQtClipboardStore : public vcl::IClipboardStore {
public:
    std::vector<uint16_t> Formats() override {
        std::vector<uint16_t> formats;
        const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
        if (!mime) return formats;
        for (const QString& type : mime->formats()) {
            const uint16_t f = FormatOfMimeType(type);
            // Two types can name one format: "image/gif" and Qt's Windows type for "GIF Image"
            // both register "GIF Image", which is listed once.
            if (f && std::find(formats.begin(), formats.end(), f) == formats.end()) formats.push_back(f);
        }
        // A picture has no registered name here, so it is announced separately, whatever image
        // type its owner offered.
        if (mime->hasImage()) formats.push_back(vcl::CF_BITMAP);
        return formats;
    }

    // Each refusal returns before Data is assigned, so the caller's bytes then stay as they were.
    bool Get(uint16_t Format, std::vector<uint8_t>& Data) override {
        const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
        if (!mime) return false;
        if (Format == vcl::CF_BITMAP) {
            if (!mime->hasImage()) return false;
            const QImage image = qvariant_cast<QImage>(mime->imageData());
            if (image.isNull()) return false;
            // The same bound as a bitmap read from a file, before the copy is made.
            if (vcl::BytesPerScanline(image.width(), 24) * image.height() > vcl::TBitmap::MaxPixelBytes) return false;
            Data = BmpOfImage(image);
            return true;
        }
        const QString type = MimeTypeOfFormat(Format);
        if (type.isEmpty() || !mime->hasFormat(type)) return false;
        const QByteArray bytes = mime->data(type);
        Data.assign(bytes.begin(), bytes.end());
        return true;
    }

    // Setting Qt's clipboard replaces its whole content, so all entries are gathered in one object
    // first. An entry that fails returns before that step and leaves the clipboard as it was.
    bool Put(const std::vector<std::pair<uint16_t, std::vector<uint8_t>>>& Entries) override {
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (Entries.empty()) {
            clipboard->clear();
            return true;
        }
        auto mime = std::make_unique<QMimeData>();
        for (const auto& [format, bytes] : Entries) {
            if (format == vcl::CF_BITMAP) {
                vcl::TMemoryStream stream;
                stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
                // Writing left the position at the end; loading has to start at the BMP header.
                stream.SetPosition(0);
                vcl::TBitmap bitmap;
                try {
                    bitmap.LoadFromStream(stream);
                } catch (const vcl::Exception&) {
                    return false;
                }
                mime->setImageData(ImageOfBitmap(bitmap));
                continue;
            }
            const QString type = MimeTypeOfFormat(format);
            if (type.isEmpty()) return false;
            mime->setData(type, QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
        }
        // The clipboard takes ownership of the object, hence release.
        clipboard->setMimeData(mime.release());
        return true;
    }
};

class TSvgRenderer : public vcl::IVectorRenderer {
public:
    bool Measure(const std::vector<uint8_t>& Data, int& Width, int& Height) override {
        QSvgRenderer svg(SelfContainedSvg(Data));
        if (!svg.isValid()) return false;
        const QSize size = svg.defaultSize();
        Width = size.width();
        Height = size.height();
        return true;
    }

    // Draws nothing unless Target is already 24-bit, since the view below reads its memory as
    // three bytes a pixel.
    void Render(const std::vector<uint8_t>& Data, vcl::TBitmap& Target, const vcl::TRect& R,
                const vcl::TRect& Clip) override {
        QSvgRenderer svg(SelfContainedSvg(Data));
        if (!svg.isValid() || Target.PixelFormat() != vcl::pf24bit) return;
        // The bitmap's own rows, blue, green, red as they lie: Qt paints on them in place.
        QImage view(Target.Bits(), Target.Width(), Target.Height(), static_cast<qsizetype>(Target.RowBytes()),
                    QImage::Format_BGR888);
        QPainter painter(&view);
        // Clip limits what is painted but not the scale: with R 200 wide and Clip covering its
        // left 50, the left quarter of the drawing appears at full size.
        painter.setClipRect(QRect(Clip.Left, Clip.Top, Clip.Width(), Clip.Height()));
        svg.render(&painter, QRectF(R.Left, R.Top, R.Width(), R.Height()));
    }
};

// The library is given the addresses of these two, so they must outlive the binding.
TQtClipboardStore ClipboardStore;
TSvgRenderer SvgRenderer;

// Depth is reported as bits in a single plane, so bits times planes gives the true depth: 24 x 1 =
// 24. Without a screen, or for another index, the answer is 0.
int ScreenCaps(int Index) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return 0;
    if (Index == vcl::BITSPIXEL) return screen->depth();
    if (Index == vcl::PLANES) return 1;
    return 0;
}

}  // namespace

QString MimeTypeOfFormat(uint16_t Format) {
    const std::string name = vcl::GetClipboardFormatName(Format);
    if (name.empty()) return {};
    for (const auto& [known, type] : KnownMimeTypes())
        if (vcl::SameText(known, name)) return type;
    // This text must match the prefix and closing quote FormatOfMimeType strips, or formats put on
    // the clipboard would not be recognised when listed.
    return "application/x-qt-windows-mime;value=\"" + QString::fromStdString(name) + "\"";
}

void BindDesktop() {
    vcl::SetClipboardStore(&ClipboardStore);
    vcl::SetScreenCapsQuery(ScreenCaps);
    vcl::SetVectorRenderer(&SvgRenderer);
}

void UnbindDesktop() {
    vcl::SetVectorRenderer(nullptr);
    vcl::SetScreenCapsQuery(nullptr);
    vcl::SetClipboardStore(nullptr);
}

}  // namespace forms
