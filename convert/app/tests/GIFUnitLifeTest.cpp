// The GIF unit's life in the converter: started before the windows (the main
// window's start-up already finds it registered), shut down after them, and
// neither again in the same process.
#include "AppFixture.h"
#include "GIFImage.h"
#include "vcl/Clipboard.h"
#include "vcl/Picture.h"

namespace {

// Notes at every message whether the unit had been started by then.
class TNotingDialogs : public vcl::TRecordingDialogs {
public:
    void ShowMessage(const std::string& Text) override {
        Started.push_back(vcl::TPicture::FileFormatClass("gif") == vcl::GraphicClassOf<TGIFImage>() &&
                          vcl::TPicture::SupportsClipboardFormat(GIFClipboardFormat) && GIFClipboardFormat != 0);
        vcl::TRecordingDialogs::ShowMessage(Text);
    }
    std::vector<bool> Started;
};

}  // namespace

TEST_F(AppTest, TheGIFUnitStartsBeforeTheWindowsAndEndsAfterThem) {
    TNotingDialogs dialogs;
    vcl::SetDialogs(&dialogs);
    // No page list: the main window's start-up shows the usage text.
    Create();
    ASSERT_TRUE(Form().Terminated());
    EXPECT_EQ(dialogs.Started, std::vector<bool>{true});
    EXPECT_EQ(GIFClipboardFormat, vcl::RegisterClipboardFormat("GIF Image"));
    Windows.reset();
    EXPECT_EQ(vcl::TPicture::FileFormatClass("gif"), nullptr);
    EXPECT_FALSE(vcl::TPicture::SupportsClipboardFormat(GIFClipboardFormat));

    // Once per process: later windows find it shut down, and the program runs all the same.
    WriteThreePages();
    CreateAndShow();
    Settle();
    EXPECT_EQ(vcl::TPicture::FileFormatClass("gif"), nullptr);
    Windows.reset();
    vcl::SetDialogs(&Recorder.dialogs);
}
