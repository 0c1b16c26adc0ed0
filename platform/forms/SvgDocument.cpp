#include "forms/SvgDocument.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <climits>

#include <zlib.h>

namespace forms {

namespace {

// More than any picture drawn on a bitmap needs; a small file must not
// inflate without end.
constexpr qsizetype MaxInflated = qsizetype(256) << 20;

bool Gzipped(const std::vector<uint8_t>& Data) { return Data.size() >= 2 && Data[0] == 0x1F && Data[1] == 0x8B; }

// False for a broken stream or one past MaxInflated.
bool Inflate(const std::vector<uint8_t>& Data, QByteArray& Out) {
    if (Data.size() > UINT_MAX) return false;
    z_stream z{};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return false;
    z.next_in = const_cast<Bytef*>(Data.data());
    z.avail_in = static_cast<uInt>(Data.size());
    char chunk[64 * 1024];
    int rc = Z_OK;
    while (rc == Z_OK && Out.size() <= MaxInflated) {
        z.next_out = reinterpret_cast<Bytef*>(chunk);
        z.avail_out = sizeof chunk;
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc == Z_OK || rc == Z_STREAM_END) Out.append(chunk, qsizetype(sizeof chunk - z.avail_out));
    }
    inflateEnd(&z);
    return rc == Z_STREAM_END && Out.size() <= MaxInflated;
}

// Qt SVG reads names as written, prefix and all, whatever namespace a
// prefix is bound to: any attribute called href is a link.
bool IsLink(const QXmlStreamAttribute& A) {
    const QStringView name = A.qualifiedName();
    return name == u"href" || name.endsWith(u":href");
}

bool IsImage(QStringView Element) { return Element == u"image" || Element.endsWith(u":image"); }

// An image's link that is not data: is taken as a file name, "#id" too.
bool KeptLink(QStringView Element, QStringView Value) {
    return Value.startsWith(u"data:") || (!IsImage(Element) && Value.startsWith(u'#'));
}

bool HasOutsideLink(const QXmlStreamReader& In) {
    for (const QXmlStreamAttribute& a : In.attributes())
        if (IsLink(a) && !KeptLink(In.qualifiedName(), a.value())) return true;
    return false;
}

// Qt SVG reads the style sheet such an instruction names from a file.
bool IsStyleSheetLink(const QXmlStreamReader& In) {
    return In.isProcessingInstruction() && In.processingInstructionTarget() == u"xml-stylesheet";
}

// Reads the document as Qt SVG does, up to the end of its root element
// (what follows it Qt does not read). Each start element goes to OnElement,
// which may drop it with all it holds; every other token goes to OnToken.
// False when the document is broken.
template <class FElement, class FToken>
bool Walk(const QByteArray& Xml, FElement&& OnElement, FToken&& OnToken) {
    QXmlStreamReader in(Xml);
    in.setNamespaceProcessing(false);
    int depth = 0;
    while (!in.atEnd()) {
        in.readNext();
        if (in.hasError()) return false;
        if (in.isStartElement()) {
            if (OnElement(in)) {
                ++depth;
            } else {
                in.skipCurrentElement();
                if (in.hasError()) return false;
                if (depth == 0) return true;
            }
            continue;
        }
        OnToken(in);
        if (in.isEndElement() && --depth == 0) return true;
    }
    return false;
}

// An image that would be read from elsewhere is left out, and so is a style
// sheet; any other link to elsewhere is dropped from its element (Qt SVG
// follows none of them, but none is kept that a later Qt might follow).
QByteArray WithoutOutsideLinks(const QByteArray& Xml) {
    QByteArray out;
    QXmlStreamWriter w(&out);
    const bool whole = Walk(
        Xml,
        [&](QXmlStreamReader& in) {
            const QStringView element = in.qualifiedName();
            if (IsImage(element) && HasOutsideLink(in)) return false;
            w.writeStartElement(element.toString());
            for (const QXmlStreamAttribute& a : in.attributes())
                if (!IsLink(a) || KeptLink(element, a.value()))
                    w.writeAttribute(a.qualifiedName().toString(), a.value().toString());
            return true;
        },
        [&](QXmlStreamReader& in) {
            if (!IsStyleSheetLink(in)) w.writeCurrentToken(in);
        });
    return whole ? out : QByteArray();
}

}  // namespace

QByteArray SelfContainedSvg(const std::vector<uint8_t>& Data) {
    QByteArray xml;
    if (Gzipped(Data)) {
        if (!Inflate(Data, xml)) return {};
    } else {
        xml = QByteArray(reinterpret_cast<const char*>(Data.data()), qsizetype(Data.size()));
    }
    bool found = false;
    const bool whole = Walk(
        xml,
        [&](QXmlStreamReader& in) {
            found = found || HasOutsideLink(in);
            return true;
        },
        [&](QXmlStreamReader& in) { found = found || IsStyleSheetLink(in); });
    if (!whole) return {};
    // A document without such links goes to Qt as it is.
    return found ? WithoutOutsideLinks(xml) : xml;
}

}  // namespace forms
