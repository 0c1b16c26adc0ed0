// Binds the desktop's URL opener to a recorder for the scheme a test may
// open, so that no browser ever starts from a test.
#pragma once

#include <QDesktopServices>
#include <QObject>
#include <QUrl>

#include <vector>

class TUrlRecorder : public QObject {
    Q_OBJECT
public:
    TUrlRecorder() {
        for (const char* s : Schemes) QDesktopServices::setUrlHandler(s, this, "Open");
    }
    ~TUrlRecorder() override {
        for (const char* s : Schemes) QDesktopServices::unsetUrlHandler(s);
    }
    std::vector<QUrl> Urls;

public slots:
    void Open(const QUrl& Url) { Urls.push_back(Url); }

private:
    static constexpr const char* Schemes[] = {"file", "http", "https", "ftp", "mailto"};
};
