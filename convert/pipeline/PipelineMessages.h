// Every text of the page conversion pipeline (resampler, page image converter,
// HTML page writer), in one place.
#pragma once

namespace pipelinemsg {

inline constexpr const char* SourceBitmapIncorrect = "Error: the source bitmap is incorrect.";
inline constexpr const char* ResizingError = "Error: a resizing error occurred.";

// Raised by the resampler and caught by the converter, which shows ResizingError.
inline constexpr const char* EmptyDestination = "The destination bitmap has no pixels (%d x %d)";
inline constexpr const char* SingleSampleFromLonger = "A side of %d pixels cannot be resampled to 1 pixel";

// The HTML page writer.
inline constexpr const char* TemplateLoadError = "Error loading Template.";
inline constexpr const char* ConvertingFile = "Converting file %d...";

// Writing the output files, and the page a conversion could not read.
inline constexpr const char* CannotWriteFile = "Cannot write file \"%s\". %s";
inline constexpr const char* UnreadablePage = "Page %d, file \"%s\": %s";

}  // namespace pipelinemsg
