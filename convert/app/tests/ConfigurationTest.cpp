// Named configurations from the Project menu, on the real window.
#include <QAction>
#include <QCheckBox>
#include <QInputDialog>
#include <QPushButton>
#include <QTimer>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>

#include <cstring>

#include "AppFixture.h"
#include "ConverterMessages.h"
#include "forms/KeychainStore.h"
#include "UGlobal.h"
#include "Watchdog.h"
#include "forms/Forms.h"

namespace {

// Controls a user changes before saving.
void ChangeSome(AppTest&, TMainForm& Form, TFTPSettingsForm& FTP) {
    // Clicks rather than setChecked, so that handlers connected to the clicked signal run as they
    // would for a user.
    Form.findChild<QRadioButton*>("GIFRadioButton")->click();
    Form.findChild<QRadioButton*>("OneEightyRadioButton")->click();
    Form.findChild<QSpinBox*>("PercentageUpDown")->setValue(70);
    // A click toggles the box, so both boxes end up opposite to their state at the call. Calling
    // this function twice would put them back.
    Form.findChild<QCheckBox*>("BorderCheckBox")->click();
    Form.findChild<QCheckBox*>("HomeLinkCheckBox")->click();
    Form.findChild<QLineEdit*>("HomeURLEdit")->setText("https://www.example.com/");
    Form.findChild<QLineEdit*>("FilenameEdit")->setText("Report.htm");
    FTP.FTPServerEdit->setText("ftp.example.com");
    FTP.FTPUserNameEdit->setText("ann");
    FTP.FTPPasswordEdit->setText("pa55");
}

}  // namespace

TEST_F(AppTest, AConfigurationComesBackByteForByte) {
    WriteThreePages();
    CreateAndShow();
    ChangeSome(*this, Form(), FTPForm());
    // Taken before the save and with the password still in it, because the last check expects the
    // password to return along with the other settings.
    const TSettings saved = Form().GetSettings();
    Recorder.dialogs.InputAnswers = {"Basic Settings"};
    Find<QAction>("SaveConfigItem")->trigger();
    EXPECT_EQ(Recorder.dialogs.Messages, std::vector<std::string>{msg::SaveConfigPrompt});
    EXPECT_EQ(ConfigurationCaptions(), std::vector<std::string>{"Basic Settings"});

    const std::vector<uint8_t> file = testfiles::ReadBytes(Root + "Configuration/Basic Settings");
    // The file must hold the record of the same settings with an empty password, so the expected
    // bytes come from a copy with that field cleared. The size is asserted first because
    // std::equal reads as many bytes from the record as the file has.
    TSettings withoutPassword = saved;
    withoutPassword.FTPPassword.clear();
    const TSettingsBytes record = SettingsToBytes(withoutPassword);
    ASSERT_EQ(file.size(), SettingsRecordSize);
    EXPECT_TRUE(std::equal(file.begin(), file.end(), record.begin()));
    // The password is kept only in the credential store, under the file's name.
    EXPECT_EQ(Store.Entries, (std::map<std::string, std::string>{{"Basic Settings", "pa55"}}));

    // Moves the window away from the saved values first. Otherwise the final comparison would pass
    // even if choosing the item loaded nothing.
    Find<QAction>("RestoreDefaultConfigItem")->trigger();
    TSettings factory;
    SetDefaultSettings(factory);
    EXPECT_EQ(Form().GetSettings(), factory);
    ConfigurationItem("Basic Settings")->trigger();
    EXPECT_EQ(Form().GetSettings(), saved);
}

// A save adds a menu item without looking for one of the same name, so two saves to one file leave
// two items.
TEST_F(AppTest, SavingTwiceListsTheNameTwice) {
    WriteThreePages();
    CreateAndShow();
    Form().SaveSettings("Mine");
    Form().SaveSettings("Mine");
    EXPECT_EQ(ConfigurationCaptions(), (std::vector<std::string>{"Mine", "Mine"}));
}

// The files are made before the window because the menu is filled when the window is created. The
// folder and the dot file must be left out of it.
TEST_F(AppTest, ConfigurationsOnDiskAreListedAtStart) {
    WriteThreePages();
    TSettings s;
    SetDefaultSettings(s);
    WriteSettingsFile(Root + "Configuration/Saved", "Saved", s, nullptr);
    std::filesystem::create_directories(Root + "Configuration/folder");
    testfiles::WriteText(Root + "Configuration/.hidden", "x");
    CreateAndShow();
    EXPECT_EQ(ConfigurationCaptions(), std::vector<std::string>{"Saved"});
}

TEST_F(AppTest, AConfigurationNameIsAFileInTheConfigurationFolder) {
    struct Case {
        const char* Typed;
        const char* File;
    };
    // The name is what follows the last backslash, slash or colon: "old\mine" gives "mine" and
    // "c:y" gives "y". A null File marks a name that is refused because that last part is empty,
    // "." or "..", as in "x/" and "old\..".
    const Case cases[] = {
        {"old\\mine", "mine"}, {"../x", "x"},   {"a/b", "b"},         {"c:y", "y"},    {"", nullptr},
        {".", nullptr},        {"..", nullptr}, {"old\\..", nullptr}, {"x/", nullptr},
    };
    WriteThreePages();
    CreateAndShow();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Typed);
        Recorder.dialogs.Messages.clear();
        // Counted anew in each round, since the items of earlier cases stay in the menu even after
        // their files are removed.
        const size_t before = ConfigurationItems().size();
        FTPForm().FTPPasswordEdit->setText("pw");
        Form().SaveSettings(c.Typed);
        if (c.File) {
            EXPECT_TRUE(Recorder.dialogs.Messages.empty());
            EXPECT_TRUE(vcl::FileExists(Root + "Configuration/" + c.File));
            EXPECT_EQ(ConfigurationCaptions().back(), c.File);
            EXPECT_EQ(Store.Entries[c.File], "pw");
            std::filesystem::remove(Root + "Configuration/" + c.File);
        } else {
            EXPECT_EQ(Recorder.dialogs.Messages.size(), 1u);
            EXPECT_EQ(ConfigurationItems().size(), before);
        }
    }
    // Nothing was written outside the configuration folder.
    EXPECT_FALSE(vcl::FileExists(Root + "x"));
    // A backslash is an ordinary character in a Linux file name, so a name that was not split
    // there would show up as this file.
    EXPECT_FALSE(vcl::FileExists(Root + "Configuration/old\\mine"));
}

// A name is saved only when the Project menu will list it again at the next
// start; one it could not list is refused, with a message, and nothing written.
TEST_F(AppTest, EverySavedNameIsListedAgainAtTheNextStart) {
    struct Case {
        const char* Typed;
        const char* Listed;  // nullptr: refused
    };
    const Case cases[] = {
        {"Basic Settings", "Basic Settings"},
        {" lead", " lead"},
        {"trail ", "trail "},
        {"Gr\xC3\xB6\xC3\x9F"
         "e",
         "Gr\xC3\xB6\xC3\x9F"
         "e"},
        {"a&b", "a&b"},
        {"&&", "&&"},
        {"\xC2\xA0x", "\xC2\xA0x"},
        {".hidden", nullptr},
        {"old\\.x", nullptr},
        {"   ", nullptr},
        {"tab\there", nullptr},
        {"\xC2\xA0", nullptr},                  // no-break space
        {"\xE3\x80\x80\xE2\x80\x83", nullptr},  // ideographic and em space
        {"\xE2\x80\x8B", nullptr},              // zero-width space
        {"line\xE2\x80\xA8two", nullptr},       // line separator
        {"c1\xC2\x85", nullptr},                // next line, a control character
    };
    WriteThreePages();
    CreateAndShow();
    std::vector<std::string> listed;
    std::map<std::string, std::string> homes;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Typed);
        Recorder.dialogs.Messages.clear();
        const size_t items = ConfigurationItems().size();
        const size_t files = std::distance(std::filesystem::directory_iterator(Root + "Configuration"),
                                           std::filesystem::directory_iterator());
        // Each configuration saved tells itself apart by its home address.
        Find<QLineEdit>("HomeURLEdit")->setText(QString("https://example.com/") + QString::number(items));
        Form().SaveSettings(c.Typed);
        if (c.Listed) {
            EXPECT_TRUE(Recorder.dialogs.Messages.empty());
            homes[c.Listed] = "https://example.com/" + std::to_string(items);
            EXPECT_EQ(ConfigurationCaptions().back(), c.Listed);
            listed.push_back(c.Listed);
        } else {
            const std::string file = vcl::ExtractFileName(c.Typed);
            EXPECT_EQ(Recorder.dialogs.Messages,
                      std::vector<std::string>{vcl::Format(msg::UnlistableConfigurationName, file.c_str())});
            EXPECT_EQ(ConfigurationItems().size(), items);
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Root + "Configuration"),
                                    std::filesystem::directory_iterator()),
                      static_cast<std::ptrdiff_t>(files));
        }
    }
    Form().close();
    Windows.reset();
    WriteThreePages();
    CreateAndShow();
    listed.push_back("Settings");
    std::vector<std::string> again = ConfigurationCaptions();
    std::sort(listed.begin(), listed.end());
    std::sort(again.begin(), again.end());
    EXPECT_EQ(again, listed);
    // Each item loads the file it names.
    for (const auto& [name, home] : homes) {
        SCOPED_TRACE(name);
        ASSERT_NE(ConfigurationItem(name), nullptr);
        ConfigurationItem(name)->trigger();
        EXPECT_EQ(Find<QLineEdit>("HomeURLEdit")->text().toStdString(), home);
    }
}

// No keyring answers (no session bus at all): the files are written and
// listed; that the password could not be kept is told once, in the store's
// own words, and not again at exit.
TEST_F(AppTest, APasswordNoKeyringKeepsIsToldOnceAndTheSaveStands) {
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + Home + "no-bus").c_str(), 1);
    forms::TKeychainStore keyring;
    WriteThreePages();
    Windows = std::make_unique<TConverterForms>(&keyring);
    Form().show();
    FTPForm().FTPPasswordEdit->setText("pa55");
    Recorder.dialogs.Messages.clear();
    for (const char* name : {"Mine", "Other"}) {
        SCOPED_TRACE(name);
        Form().SaveSettings(name);
        EXPECT_TRUE(vcl::FileExists(Root + "Configuration/" + name));
        EXPECT_EQ(ConfigurationCaptions().back(), name);
    }
    ASSERT_EQ(Recorder.dialogs.Messages.size(), 1u);
    const std::string& told = Recorder.dialogs.Messages[0];
    EXPECT_NE(told.find("\"Mine\""), std::string::npos) << told;
    EXPECT_NE(told.find("keyring"), std::string::npos) << told;
    Form().close();
    EXPECT_FALSE(Form().isVisible());
    EXPECT_EQ(Recorder.dialogs.Messages.size(), 1u);
    EXPECT_TRUE(vcl::FileExists(Root + "Configuration/Settings"));
    // Not kept anywhere, so never in the clear either.
    for (const char* name : {"Mine", "Other", "Settings"})
        EXPECT_EQ(ReadSettingsFile(Root + "Configuration/" + name, name, nullptr).FTPPassword, "") << name;
    Windows.reset();
}

// An edit takes what its record field holds, counted in the field's bytes of
// UTF-8, so whatever was typed comes back whole from a saved configuration.
TEST_F(AppTest, WhatAnEditTakesComesBackWhole) {
    WriteThreePages();
    CreateAndShow();
    struct Edit {
        QLineEdit* Box;
        size_t Bytes;
    };
    const Edit edits[] = {
        {Find<QLineEdit>("HomeURLEdit"), 254},  {Find<QLineEdit>("OutputFolderEdit"), 2047},
        {Find<QLineEdit>("FilenameEdit"), 254}, {Find<QLineEdit>("WWWAddressEdit"), 2047},
        {FTPForm().FTPServerEdit, 254},         {FTPForm().FTPFolderEdit, 254},
        {FTPForm().FTPUserNameEdit, 49},        {FTPForm().FTPPasswordEdit, 49},
    };
    // One to four bytes each; the last is two UTF-16 units as well.
    const char* typed[] = {"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
    Find<QCheckBox>("HomeLinkCheckBox")->setChecked(true);
    for (const char* t : typed) {
        const QString one = QString::fromUtf8(t);
        const size_t width = std::strlen(t);
        for (const Edit& e : edits) {
            SCOPED_TRACE(e.Box->objectName().toStdString() + " typing " + t);
            e.Box->clear();
            for (size_t i = 0; i <= e.Bytes; ++i) e.Box->insert(one);
            EXPECT_EQ(e.Box->text().toUtf8().size(), static_cast<qsizetype>(e.Bytes / width * width));
        }
        const TSettings typedIn = Form().GetSettings();
        Form().SaveSettings("Typed");
        Find<QAction>("RestoreDefaultConfigItem")->trigger();
        ConfigurationItem("Typed")->trigger();
        EXPECT_EQ(Form().GetSettings(), typedIn) << t;
    }
}

// The item outlives its file. Choosing it must not keep the changed values that ChangeSome left in
// the window, but replace them all with the factory settings.
TEST_F(AppTest, AnItemWhoseFileWentAppliesTheFactorySettings) {
    WriteThreePages();
    CreateAndShow();
    ChangeSome(*this, Form(), FTPForm());
    Form().SaveSettings("Gone");
    std::filesystem::remove(Root + "Configuration/Gone");
    ConfigurationItem("Gone")->trigger();
    TSettings factory;
    SetDefaultSettings(factory);
    EXPECT_EQ(Form().GetSettings(), factory);
}

TEST_F(AppTest, CancellingTheSaveBoxSavesNothing) {
    WriteThreePages();
    CreateAndShow();
    // A lone escape character as the scripted answer stands for cancelling the box.
    Recorder.dialogs.InputAnswers = {"\x1b"};
    Find<QAction>("SaveConfigItem")->trigger();
    EXPECT_TRUE(ConfigurationItems().empty());
    EXPECT_FALSE(vcl::FileExists(Root + "Configuration/Basic Settings"));
}

TEST_F(AppTest, RestoreDefaultWritesNothingUntilExit) {
    WriteThreePages();
    CreateAndShow();
    ChangeSome(*this, Form(), FTPForm());
    Find<QAction>("RestoreDefaultConfigItem")->trigger();
    EXPECT_FALSE(vcl::FileExists(Root + "Configuration/Settings"));
    // Closing the window is what writes the Settings file, so the file is absent before this call
    // and holds the factory values after it.
    Form().close();
    TSettings factory;
    SetDefaultSettings(factory);
    EXPECT_EQ(ReadSettingsFile(Root + "Configuration/Settings", "Settings", nullptr), factory);
}

namespace {

// Types Text into the input box Qt shows next, a character at a time, as a
// user would (or pastes it over the whole default), and takes what the box
// then holds.
void AnswerTheNextInputBox(const std::string& Text, bool Paste, std::string& Held) {
    QTimer::singleShot(0, [=, &Held] {
        auto* box = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        auto* edit = box->findChild<QLineEdit*>();
        ASSERT_NE(edit, nullptr);
        const QString text = QString::fromUtf8(Text);
        if (Paste) {
            edit->selectAll();
            edit->insert(text);
        } else {
            edit->clear();
            for (const char32_t c : text.toStdU32String()) edit->insert(QString::fromUcs4(&c, 1));
        }
        Held = edit->text().toStdString();
        box->accept();
    });
}

// The real input box of the Qt binding; every other box recorded.
class TRealInputBox : public vcl::TRecordingDialogs {
public:
    bool InputQuery(const std::string& Caption, const std::string& Prompt, std::string& Value, int MaxBytes) override {
        return FQt.InputQuery(Caption, Prompt, Value, MaxBytes);
    }

private:
    forms::TQtDialogs FQt;
};

}  // namespace

// The name the conversion run asks for goes back into the file name box: the
// real input box takes only what that box's record field holds, so the name
// comes back whole from a saved configuration; a name that would outgrow the
// field with the extension the run adds is refused before anything changes.
TEST_F(AppTest, TheFileNameAskedForFitsTheFileNameField) {
    // A folder part keeps the files' own names short enough for the disk.
    const std::string a250 = "folder/" + std::string(243, 'a');
    std::string e127;
    for (int i = 0; i < 127; ++i) e127 += "\xC3\xA9";
    struct Case {
        const char* Name;
        std::string Typed;
        bool Paste;
        std::string Held;   // what the box holds when accepted
        std::string After;  // the file name box afterwards; "" refused
    };
    const std::vector<Case> cases = {
        {"fits with its extension", a250 + ".htm", false, a250 + ".htm", a250 + ".htm"},
        {"typing stops at the field's size", a250 + ".html", false, a250 + ".htm", a250 + ".htm"},
        {"a long paste of ASCII is cut", std::string(300, 'b'), true, std::string(254, 'b'), ""},
        {"a long paste beyond ASCII is refused whole", e127 + "\xC3\xA9", true, "Before.htm", "Before.htm"},
        {"typed beyond ASCII, no room for .htm", e127 + "\xC3\xA9", false, e127, ""},
        {"room for .htm", "folder/" + std::string(243, 'c'), false, "folder/" + std::string(243, 'c'),
         "folder/" + std::string(243, 'c') + ".htm"},
    };
    WriteThreePages();
    CreateAndShow();
    Find<QLineEdit>("OutputFolderEdit")->setText(forms::Q(Home + "Web"));
    TRealInputBox boxes;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        testfiles::TWatchdog dog(c.Name);
        QLineEdit* filename = Find<QLineEdit>("FilenameEdit");
        filename->setText("Before.htm");
        boxes.Messages.clear();
        std::string held;
        AnswerTheNextInputBox(c.Typed, c.Paste, held);
        vcl::SetDialogs(&boxes);
        Form().ConvertDocument(false, false);
        vcl::SetDialogs(&Recorder.dialogs);
        EXPECT_EQ(held, c.Held);
        EXPECT_EQ(filename->text().toStdString(), c.After.empty() ? "Before.htm" : c.After);
        EXPECT_EQ(boxes.Messages.size(), c.After.empty() ? 1u : 0u);
        if (c.After.empty()) continue;
        Form().SaveSettings("Named");
        filename->clear();
        ConfigurationItem("Named")->trigger();
        EXPECT_EQ(filename->text().toStdString(), c.After);
    }
}

// A browsed folder is set from code, past the box's byte limit: one whose
// path the record could not hold whole is refused with a message.
TEST_F(AppTest, ABrowsedFolderFitsTheOutputFolderField) {
    // A real folder whose path passes the field's 2047 bytes.
    std::string deep = Home + "deep";
    while (deep.size() <= 2047) deep += "/" + std::string(200, 'd');
    std::filesystem::create_directories(deep);
    std::string fits = Home + "fits";
    while (fits.size() < 2047 - 201) fits += "/" + std::string(200, 'f');
    fits += "/" + std::string(2047 - fits.size() - 1, 'f');
    ASSERT_EQ(fits.size(), 2047u);
    std::filesystem::create_directories(fits);
    struct Case {
        std::string Chosen;
        bool Taken;
    };
    const Case cases[] = {{deep, false}, {fits, true}};
    WriteThreePages();
    CreateAndShow();
    QLineEdit* folder = Find<QLineEdit>("OutputFolderEdit");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Chosen.size());
        folder->setText("/before");
        Recorder.dialogs.Messages.clear();
        Recorder.dialogs.FolderAnswers = {c.Chosen};
        Find<QPushButton>("OutputFolderBrowseButton")->click();
        EXPECT_EQ(folder->text().toStdString(), c.Taken ? c.Chosen : "/before");
        EXPECT_EQ(Recorder.dialogs.Messages.size(), c.Taken ? 0u : 1u);
        Form().SaveSettings("Folder");
        folder->clear();
        ConfigurationItem("Folder")->trigger();
        EXPECT_EQ(folder->text().toStdString(), c.Taken ? c.Chosen : "/before");
    }
}
