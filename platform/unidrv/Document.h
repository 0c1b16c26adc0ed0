// The document paperlark-print is given by name, as Ghostscript is to read
// it. Ghostscript takes a name that starts with "%" for one of its devices
// ("%pipe%command" runs the command, even with -dSAFER; "%stdin" reads
// standard input), so it is only ever handed an absolute path: the
// document's own when it is a regular file, else that of a private copy
// (mode 0600, in $TMPDIR or /tmp) of what the pipe or socket delivers, made
// before anything else reads it and removed with the object. A folder or a
// device is refused before anything is read. The first kilobyte must look
// like PDF or PostScript.
//
//   TDocument doc;
//   doc.Open(name, &cancelled, &why)  true when the document can go to
//                                     Ghostscript; else why says what is wrong
//   doc.Path()                        the absolute path to hand it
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

private:
    bool Copy(int from, const std::string& name, const volatile sig_atomic_t* cancel, std::string* why);
    std::string path_;
    std::string copy_;
};

}  // namespace printhost
