// The page preview: the current page converted with the live settings,
// drawn into the mock-up, its statistics, and the four navigation buttons.
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cstring>

#include "ConverterMessages.h"
#include "forms/Forms.h"
#include "resample.h"
#include "Unit2.h"
#include "vcl/Dialogs.h"
#include "vcl/SysUtils.h"

namespace {

// The shown picture as Qt paints it. The converter hands back 8-bit frames
// (GIF) and 24-bit bitmaps (JPEG, smoothed previews); both rows are B,G,R
// or palette indices, top row first.
QImage ToQImage(vcl::TBitmap& B) {
    const int w = B.Width(), h = B.Height();
    if (B.PixelFormat() == vcl::pf8bit) {
        QImage img(w, h, QImage::Format_Indexed8);
        QList<QRgb> table;
        for (const vcl::TPaletteEntry& e : B.Colors()) table.append(qRgb(e.peRed, e.peGreen, e.peBlue));
        while (table.size() < 256) table.append(qRgb(0, 0, 0));
        img.setColorTable(table);
        for (int y = 0; y < h; ++y) std::memcpy(img.scanLine(y), B.ScanLine(y), static_cast<size_t>(w));
        return img;
    }
    B.SetPixelFormat(vcl::pf24bit);
    QImage img(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = B.ScanLine(y);
        uint8_t* d = img.scanLine(y);
        for (int x = 0; x < w; ++x, s += 3, d += 3) {
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
        }
    }
    return img;
}

int CheckedRotation(std::initializer_list<const QRadioButton*> Buttons) {
    for (const QRadioButton* b : Buttons)
        if (b->isChecked()) return b->text().toInt();
    return 0;
}

// Restores the busy cursor and the status line on every way out of a refresh.
struct TRefreshScope {
    TMainForm& Form;
    bool& Flag;
    TRefreshScope(TMainForm& F, bool& Refreshing) : Form(F), Flag(Refreshing) {
        Flag = true;
        vcl::SetScreenCursor(vcl::crHourGlass);
        Form.SetStatus(msg::Converting);
    }
    ~TRefreshScope() {
        Flag = false;
        vcl::SetScreenCursor(vcl::crDefault);
        Form.SetStatus("");
    }
};

}  // namespace

TImageOptions TMainForm::ReadImageOptions() const {
    TImageOptions o;
    o.ScalePercent = static_cast<uint16_t>(PercentageUpDown->value());
    o.Rotation = static_cast<uint16_t>(
        CheckedRotation({ZeroRadioButton, TwoSeventyRadioButton, OneEightyRadioButton, NinetyRadioButton}));
    o.UseJPEG = !GIFRadioButton->isChecked();
    o.JPEGQuality = static_cast<uint8_t>(JPEGQualityUpDown->value());
    o.JPEGProgressive = JPEGProgressiveCheckBox->isChecked();
    o.JPEGGrayscale = JPEGGrayscaleCheckBox->isChecked();
    o.GIFPalette = GIFPaletteComboBox->currentIndex();
    o.GIFDithering = GIFDitheringComboBox->currentIndex();
    o.FileName = forms::S(FilenameEdit->text());
    return o;
}

THtmlOptions TMainForm::ReadHtmlOptions() const {
    THtmlOptions o;
    o.UseTemplate = TemplateCheckBox->isChecked();
    o.TemplateName = TemplateComboBox->currentIndex() >= 0 ? forms::S(TemplateComboBox->currentText()) : "";
    o.NavBarTop = NavBarTopCheckBox->isChecked();
    o.PageNumbers = PageNumbersCheckBox->isChecked();
    o.HomeLink = HomeLinkCheckBox->isChecked();
    o.HomeURL = forms::S(HomeURLEdit->text());
    o.DarkBorder = BorderCheckBox->isChecked();
    o.NavBarBottom = NavBarBottomCheckBox->isChecked();
    o.PublishedBy = ConvertedByCheckBox->isChecked();
    o.HorizontalRule = HRCheckBox->isChecked();
    o.Smoothing = SmoothingCheckBox->isChecked();
    o.OutputFolder = forms::S(OutputFolderEdit->text());
    o.FileName = forms::S(FilenameEdit->text());
    o.Image = ReadImageOptions();
    return o;
}

void TMainForm::ScheduleRefresh() {
    if (FRefreshPending) return;
    FRefreshPending = true;
    QTimer::singleShot(0, this, [this] {
        FRefreshPending = false;
        RunHandler([this] { RefreshPreview(); });
    });
}

void TMainForm::RefreshPreview() {
    if (FUpdateLock != 0) return;
    // A refresh pumped from inside another (the run and the writer pump
    // messages) would draw over the one under way: it runs once that ends.
    if (FRefreshing) {
        FRefreshAgain = true;
        return;
    }
    {
        TRefreshScope scope(*this, FRefreshing);
        vcl::TBitmap picture;
        const int index = FCurrentPage - 1;
        std::string path = index >= 0 && index < PageCount() ? (*FPageFiles)[index] : std::string();
        if (path.empty() || !vcl::FileExists(path)) {
            vcl::ShowMessage(msg::RePrint);
        } else {
            FConvertedSize = static_cast<uint32_t>(std::max<int32_t>(
                0, FConvert ? FConvert(ReadImageOptions(), false, "", path, &picture, false, FPageWidth, FPageHeight)
                            : ConvertPageImage(ReadImageOptions(), false, "", path, &picture, false, FPageWidth,
                                               FPageHeight)));
            if (FConvertedSize == 0) {
                vcl::ShowMessage(msg::ConversionFailed);
            } else {
                ShowPreview(picture);
                const int p = PercentageUpDown->value();
                NewWebPageUpDown->setMaximum(std::max(PageCount(), NewWebPageUpDown->minimum()));
                PagesLabel->setText(QString("Page %1 of %2").arg(FCurrentPage).arg(PageCount()));
                SizeLabel->setText(QString("Converted size %1 KB").arg(FConvertedSize / 1000));
                // The same rounding as the scaled image's own size, halves to even.
                const int32_t w = ScaledLength(static_cast<uint16_t>(p), FPageWidth);
                const int32_t h = ScaledLength(static_cast<uint16_t>(p), FPageHeight);
                PercentageLabel->setText(QString("%1 x %2 (%3%)").arg(w).arg(h).arg(p));
            }
        }
        FConvertedLatest = false;
    }
    if (FRefreshAgain) {
        FRefreshAgain = false;
        ScheduleRefresh();
    }
}

void TMainForm::ShowPreview(vcl::TBitmap& Picture) {
    // The picture always fills the whole area, whatever the page's aspect.
    const int w = ThumbImage->width(), h = ThumbImage->height();
    if (SmoothingCheckBox->isChecked() && w > 1 && h > 1) {
        vcl::TBitmap shown(w, h, vcl::pf24bit);
        ResampleBitmap(&Picture, &shown, BellKernel, 1.5f);
        ThumbImage->setScaledContents(false);
        ThumbImage->setPixmap(QPixmap::fromImage(ToQImage(shown)));
    } else {
        ThumbImage->setScaledContents(true);
        ThumbImage->setPixmap(QPixmap::fromImage(ToQImage(Picture)));
    }
    ThumbImage->repaint();
}

void TMainForm::UpdateNavButtons() {
    HomeButton->setEnabled(FCurrentPage > 1);
    BackButton->setEnabled(FCurrentPage > 1);
    NextButton->setEnabled(FCurrentPage < PageCount());
    EndButton->setEnabled(FCurrentPage < PageCount());
}

void TMainForm::NeedToUpdate() { RefreshPreview(); }

void TMainForm::HomeButtonClick() {
    FCurrentPage = 1;
    UpdateNavButtons();
    RefreshPreview();
}

void TMainForm::BackButtonClick() {
    if (FCurrentPage < 2) return;
    --FCurrentPage;
    UpdateNavButtons();
    RefreshPreview();
}

void TMainForm::NextButtonClick() {
    if (FCurrentPage >= PageCount()) return;
    ++FCurrentPage;
    UpdateNavButtons();
    RefreshPreview();
}

void TMainForm::EndButtonClick() {
    // An empty list never gets this far (the start refuses it), so the page
    // stays a line of the list.
    FCurrentPage = std::max(1, PageCount());
    UpdateNavButtons();
    RefreshPreview();
}

void TMainForm::RefreshButtonClick() { RefreshPreview(); }
