// The document paperlark-print is given by name, as Ghostscript is to read
// it. Ghostscript takes a name that starts with "%" for one of its devices
// ("%pipe%command" runs the command, even with -dSAFER; "%stdin" reads
// standard input), and -dSAFER refuses to read a path with a "%" in it. So
// the host opens the document itself and hands Ghostscript the descriptor
// (kept open in Ghostscript under the same number) by the absolute name
// /proc/self/fd/N: the document's own when it is a regular file, else a
// private copy (mode 0600, made in $TMPDIR or /tmp and nameless at once) of
// what the pipe or socket delivers, taken before anything else reads it. A
// folder or a device is refused before anything is read. The first kilobyte
// must look like PDF or PostScript.
//
//   TDocument doc;
//   doc.Open(name, &cancelled, &why)  true when the document can go to
//                                     Ghostscript; else why says what is wrong
//   doc.Path(), doc.Descriptor()      the name to hand it, and the descriptor
//                                     the child must keep for that name
#pragma once

#include <csignal>
#include <string>

namespace printhost {

class TDocument {
public:
    TDocument() = default;
    ~TDocument();
    TDocument(const TDocument&) = delete;
    TDocument& operator=(const TDocument&) = delete;

    bool Open(const std::string& name, const volatile sig_atomic_t* cancel, std::string* why);
    const std::string& Path() const { return path_; }
    int Descriptor() const { return fd_; }

private:
    bool Copy(int from, const std::string& name, const volatile sig_atomic_t* cancel, std::string* why);
    std::string path_;
    int fd_ = -1;
};

}  // namespace printhost
