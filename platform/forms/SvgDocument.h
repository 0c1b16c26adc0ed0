// SVG documents as Qt SVG is given them. Qt SVG opens the file an <image>
// names (a path, absolute or from the working folder) and the style sheet
// an xml-stylesheet instruction names, so a metafile could draw, and so
// pass on in the pictures made from it, any image file the program can
// read, or hang it on a pipe. Only what the document carries itself is drawn.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <vector>

namespace forms {

// The document in Data (plain or gzip-compressed, as Qt SVG reads both) as
// plain SVG, its references to anything outside it dropped: a link stays
// only as a data: URI or, except on an image, as a fragment of this
// document; style sheets go. Empty when it is not a whole XML document.
QByteArray SelfContainedSvg(const std::vector<uint8_t>& Data);

}  // namespace forms
