// The converter's program body and the windows it creates.
#pragma once

#include <memory>
#include <string>

#include "USettings.h"

class TMainForm;
class TFTPSettingsForm;
class TUploadForm;
class TAboutForm;

// The application's help file: the program's folder + "help/paperlark.hlp".
extern std::string ApplicationHelpFile;
extern TMainForm* MainForm;

// The four windows in their order of creation; creating the main window runs
// its FormCreate, which may ask for the program to end (MainForm->Terminated).
// The GIF unit starts before the first window and shuts down after the last:
// once each per process, so a later set of windows finds it shut down.
struct TConverterForms {
    explicit TConverterForms(ICredentialStore* Credentials);
    ~TConverterForms();
    TConverterForms(const TConverterForms&) = delete;
    TConverterForms& operator=(const TConverterForms&) = delete;

    std::unique_ptr<TMainForm> Main;
    std::unique_ptr<TFTPSettingsForm> FTPSettings;
    std::unique_ptr<TUploadForm> Upload;
    std::unique_ptr<TAboutForm> About;
};

// The program: no arguments are read. Returns the exit status.
int ConverterMain(int argc, char** argv);
