// Records every message a test's code shows, for the test's lifetime.
#pragma once

#include "vcl/Dialogs.h"

namespace testfiles {

struct TRecorder {
    vcl::TRecordingDialogs dialogs;
    TRecorder() { vcl::SetDialogs(&dialogs); }
    ~TRecorder() { vcl::SetDialogs(nullptr); }
    TRecorder(const TRecorder&) = delete;
    TRecorder& operator=(const TRecorder&) = delete;
};

}  // namespace testfiles
