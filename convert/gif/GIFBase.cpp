#include "GIFBase.h"

#include <cerrno>
#include <cstring>

void RaiseGIFError(const char* Msg) { throw GIFException(Msg); }

// The graphics layer reports its failures through errno; a call that failed
// without setting it gets the class library's general text.
void RaiseLastGdiError() {
    int code = errno;
    if (code != 0) {
        char buf[256] = {};
        const char* text = strerror_r(code, buf, sizeof buf);
        std::string msg(text ? text : "");
        if (msg.size() > 255) msg.resize(255);
        if (!msg.empty()) throw vcl::EOutOfResources(msg);
    }
    throw vcl::EOutOfResources(vcl::msg::OutOfResources);
}
