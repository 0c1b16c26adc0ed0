// A converter set up as the print host leaves it: an install folder recorded
// as Root, a Temporary/ folder with the job's page list, every XDG place in a
// fresh folder, scripted dialogs and a credential store in memory. The real
// windows are created by the program's own code and driven by object names.
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "ConverterMain.h"
#include "PageFile.h"
#include "TestDialogs.h"
#include "TestFiles.h"
#include "UFTP.h"
#include "Unit2.h"
#include "UrlRecorder.h"
#include "win32/Registry.h"

class TMemoryStore : public ICredentialStore {
public:
    bool Get(const std::string& Name, std::string& Password) override {
        auto it = Entries.find(Name);
        if (it == Entries.end()) return false;
        Password = it->second;
        return true;
    }
    void Set(const std::string& Name, const std::string& Password) override { Entries[Name] = Password; }
    void Remove(const std::string& Name) override { Entries.erase(Name); }
    std::map<std::string, std::string> Entries;
};

inline QApplication& TestApplication() {
    static int argc = 1;
    static char name[] = "app_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

class AppTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestApplication();
        Home = testfiles::TempDir("pl-app");
        for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
            const std::string d = Home + v;
            std::filesystem::create_directories(d);
            std::filesystem::permissions(d, std::filesystem::perms::owner_all);
            setenv(v, d.c_str(), 1);
        }
        Root = Home + "Paperlark/";
        for (const char* d : {"Configuration", "Temporary", "Output"}) std::filesystem::create_directories(Root + d);
        win32::TRegistry reg;
        reg.SetRootKey(win32::HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(reg.OpenKey("SOFTWARE\\Tarnwick Software\\Paperlark", true));
        reg.WriteString("Root", Root);
    }
    void TearDown() override { Windows.reset(); }

    void WritePageList(const std::string& Text) { testfiles::WriteText(Root + "Temporary/docfiles.dat", Text); }

    // A page file as the driver writes it: a white page with a dark block whose
    // place tells the pages apart.
    std::string WritePage(int Page, int Width, int Height) {
        const size_t d = RowBytes(uint32_t(Width));
        std::vector<uint8_t> rows(d * size_t(Height), 0xFF);
        for (int y = Height / 8; y < Height / 4; ++y)
            for (int x = Page * 5; x < Page * 5 + Width / 4 && x < Width; ++x)
                for (int c = 0; c < 3; ++c) rows[size_t(y) * d + 3 * size_t(x) + c] = uint8_t(40 * c);
        const std::string path = Root + "Temporary/f_" + std::to_string(Page) + ".bmp";
        std::string error;
        EXPECT_TRUE(WritePageFile(path, Width, Height, rows.data(), 64, &error)) << error;
        return path;
    }
    // A job of Count pages of one size, its page list, and the stock images of
    // the install tree in the install folder.
    void WriteJob(int Count, int Width = 96, int Height = 64) {
        std::string list;
        for (int p = 1; p <= Count; ++p) list += WritePage(p, Width, Height) + "\r\n";
        WritePageList(list);
        std::filesystem::create_directories(Root + "Images");
        for (const auto& e :
             std::filesystem::directory_iterator(std::string(PAPERLARK_BINARY_DIR) + "/Paperlark/Images"))
            std::filesystem::copy_file(e.path(), Root + "Images/" + e.path().filename().string(),
                                       std::filesystem::copy_options::overwrite_existing);
    }
    // Three pages as the driver and its companion library write them: the
    // window previews the first as soon as the event loop runs.
    void WriteThreePages() { WriteJob(3); }
    // Lets the window run what it asked the event loop for (the refresh).
    void Settle() {
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }

    void Create() { Windows = std::make_unique<TConverterForms>(&Store); }
    void CreateAndShow() {
        Create();
        ASSERT_FALSE(Form().Terminated());
        Form().show();
    }

    TMainForm& Form() { return *Windows->Main; }
    TFTPSettingsForm& FTPForm() { return *Windows->FTPSettings; }

    template <class T>
    T* Find(const char* Name) {
        T* w = Form().findChild<T*>(Name);
        EXPECT_NE(w, nullptr) << Name;
        return w;
    }
    QMenu* ProjectMenu() { return Find<QMenu>("Projects"); }
    // The configuration items: everything after the Project menu's separator.
    std::vector<QAction*> ConfigurationItems() {
        std::vector<QAction*> items;
        bool after = false;
        for (QAction* a : ProjectMenu()->actions()) {
            if (after) items.push_back(a);
            if (a->objectName() == "N4") after = true;
        }
        return items;
    }
    // What the menu draws for each item: "&&" as "&", and no key marked,
    // as Qt reads the caption; the item's name is the same text.
    std::vector<std::string> ConfigurationCaptions() {
        std::vector<std::string> c;
        for (QAction* a : ConfigurationItems()) {
            const QString text = a->text();
            EXPECT_TRUE(QKeySequence::mnemonic(text).isEmpty()) << text.toStdString();
            QString drawn;
            for (qsizetype i = 0; i < text.size(); ++i) {
                if (text[i] == '&' && i + 1 < text.size()) ++i;
                drawn += text[i];
            }
            EXPECT_EQ(a->data().toByteArray().toStdString(), drawn.toStdString());
            c.push_back(drawn.toStdString());
        }
        return c;
    }
    QAction* ConfigurationItem(const std::string& Name) {
        for (QAction* a : ConfigurationItems())
            if (a->data().toByteArray().toStdString() == Name) return a;
        return nullptr;
    }

    std::vector<std::string> TemporaryFiles() {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(Root + "Temporary"))
            if (!e.is_directory()) names.push_back(e.path().filename().string());
        return names;
    }

    std::string Home, Root;
    TMemoryStore Store;
    testfiles::TRecorder Recorder;
    TUrlRecorder Opened;
    std::unique_ptr<TConverterForms> Windows;
};
