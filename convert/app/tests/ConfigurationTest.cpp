// Named configurations from the Project menu, on the real window.
#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>

#include "AppFixture.h"
#include "ConverterMessages.h"
#include "UGlobal.h"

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
