// Every text the GIF unit shows or raises, in one table.
#pragma once

namespace gifmsg {
// Being inline constexpr, each name is one pointer shared by every source that includes this
// header. The texts are string literals that last for the whole program, so a caller may keep the
// pointer and must not free it.
inline constexpr const char* OutOfData = "Premature end of data";
inline constexpr const char* TooManyColors = "Color table overflow";
inline constexpr const char* BadColorIndex = "Invalid color index";
inline constexpr const char* BadVersion = "Unsupported GIF version";
// A GIF stream opens with the letters GIF and then three version characters, so a wrong start and
// an unknown version are two separate failures with two texts.
inline constexpr const char* BadSignature = "Invalid GIF signature";
// A descriptor stores its colour count as a three-bit exponent, so just the powers of two from 2
// to 256 can be written. Screen and image have their own texts, which tells the user which
// descriptor was at fault.
inline constexpr const char* ScreenBadColorSize = "Invalid number of colors specified in Screen Descriptor";
inline constexpr const char* ImageBadColorSize = "Invalid number of colors specified in Image Descriptor";
inline constexpr const char* UnknownExtension = "Unknown extension type";
inline constexpr const char* BadExtensionLabel = "Invalid extension introducer";
inline constexpr const char* OutOfMemDIB = "Failed to allocate memory for GIF DIB";
inline constexpr const char* DecodeTooFewBits = "Decoder bit buffer under-run";
// In LZW decoding an entry points to its prefix entry; a chain that leads back into itself would
// never reach a root pixel, and following it would not end.
inline constexpr const char* DecodeCircular = "Circular decoder table entry";
inline constexpr const char* DecodeBadCodeSize = "Invalid image data code size";
inline constexpr const char* BadTrailer = "Invalid Image trailer";
inline constexpr const char* BadExtensionInstance = "Internal error: Extension Instance does not match Extension Label";
inline constexpr const char* BadAppExtBlockSize = "Unsupported Application Extension block size";
inline constexpr const char* BadBlock = "Unknown GIF block type";
inline constexpr const char* UnsupportedClass = "Object type not supported for operation";
inline constexpr const char* InvalidData = "Invalid GIF data";
inline constexpr const char* BadHeight = "Image height too small for contained frames";
inline constexpr const char* BadWidth = "Image width too small for contained frames";
inline constexpr const char* ClipboardFailed = "Failed to store GIF on clipboard";
inline constexpr const char* ScreenSizeExceeded = "Image exceeds Logical Screen size";
inline constexpr const char* NoColorTable = "No global or local color table defined";
inline constexpr const char* BadPixelCoordinates = "Invalid pixel coordinates";
// TColorQuantizer::Scan raises this for a bitmap that does not have 24 bits per pixel.
inline constexpr const char* UnsupportedBitmap = "Unsupported PixelFormat";
inline constexpr const char* InvalidBitmapSize = "Invalid image dimensions";
inline constexpr const char* InvalidStream = "Invalid stream operation";
inline constexpr const char* NoDIB = "Color not in color table";
inline constexpr const char* EmptyColorMap = "Color table is empty";
inline constexpr const char* EmptyImage = "Image is empty";
inline constexpr const char* BadReduction = "Invalid reduction method";
inline constexpr const char* UnsupportedClipboard = "Unsupported clipboard format";
// A caption, not an error, as are the progress texts below.
inline constexpr const char* ImageDescription = "GIF Image";
inline constexpr const char* ProgressLoading = "Loading...";
inline constexpr const char* ProgressSaving = "Saving...";
inline constexpr const char* ProgressConverting = "Converting...";
inline constexpr const char* ProgressRendering = "Rendering...";
inline constexpr const char* ProgressCopying = "Copying...";
inline constexpr const char* ProgressOptimizing = "Optimizing...";
}  // namespace gifmsg
