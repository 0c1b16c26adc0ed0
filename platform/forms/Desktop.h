// The desktop behind the class library's seams (vcl/Clipboard.h,
// vcl/Screen.h, vcl/Metafile.h): Qt's clipboard, the screen's depth and Qt
// SVG as the metafile renderer. Bound once a QGuiApplication exists, before
// the GIF unit starts (it asks the screen then), for the program's lifetime.
#pragma once

#include <QString>

#include <cstdint>

namespace forms {

void BindDesktop();
void UnbindDesktop();

// The MIME type that carries a clipboard format on the desktop: "image/gif"
// for the format "GIF Image", Qt's name for a Windows format for any other
// registered name; "" for CF_BITMAP (an image) and unregistered numbers.
QString MimeTypeOfFormat(uint16_t Format);

}  // namespace forms
