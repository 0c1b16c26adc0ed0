// Every caption, list item and number of every window fits the control that
// shows it, on every tab: measured with the control's own font and style.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTabWidget>

#include "AppFixture.h"
#include "UAbout.h"
#include "UUpload.h"

namespace {

// The pattern drops each ampersand that no other ampersand follows, so "&Save" measures as "Save"
// and "A && B" as "A & B", the way Qt draws a caption with a shortcut mark.
QString Shown(QString Text) { return Text.remove(QRegularExpression("&(?!&)")); }

// What does not fit, one line each; empty when everything does.
std::vector<std::string> Cut(QWidget* Window) {
    std::vector<std::string> cut;
    // A need equal to the room passes; one pixel more is reported under the control's object name.
    auto check = [&](QWidget* w, const QString& What, int Need, int Have) {
        if (Need > Have)
            cut.push_back(w->objectName().toStdString() + " \"" + What.toStdString() + "\" needs " +
                          std::to_string(Need) + ", has " + std::to_string(Have));
    };
    for (QWidget* w : Window->findChildren<QWidget*>()) {
        // Pages of a tab widget that are not in front count as hidden and are skipped, so the
        // caller has to bring every tab forward and call again.
        if (!w->isVisibleTo(Window) || w->objectName().isEmpty()) continue;
        const QFontMetrics fm(w->font());
        if (auto* l = qobject_cast<QLabel*>(w)) {
            // A label that wraps may be narrower than its text, so the one-line width says nothing
            // about it.
            if (l->text().isEmpty() || l->wordWrap()) continue;
            check(w, l->text(), fm.horizontalAdvance(l->text()), l->contentsRect().width());
            check(w, l->text(), fm.height(), l->contentsRect().height());
        } else if (auto* c = qobject_cast<QComboBox*>(w)) {
            // Each item is measured, not just the current one, since the user may choose any of
            // them.
            for (int i = 0; i < c->count(); ++i) {
                QStyleOptionComboBox o;
                o.initFrom(c);
                const QSize text(fm.horizontalAdvance(c->itemText(i)), fm.height());
                // The style adds its frame and arrow to the bare text size, which gives the width
                // the whole box needs.
                check(w, c->itemText(i), c->style()->sizeFromContents(QStyle::CT_ComboBox, &o, text, c).width(),
                      c->width());
            }
        } else if (auto* s = qobject_cast<QSpinBox*>(w)) {
            // The size hint already allows for the text of the largest value, whatever the box
            // shows now.
            check(w, QString::number(s->maximum()), s->sizeHint().width(), s->width());
        } else if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) {
            auto* b = static_cast<QAbstractButton*>(w);
            check(w, b->text(), b->sizeHint().width(), b->width());
            check(w, b->text(), fm.height(), b->height());
        } else if (auto* p = qobject_cast<QPushButton*>(w)) {
            if (p->text().isEmpty()) continue;
            const int margins = 2 * p->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, p);
            // The 4 pixels stand for the gap between icon and caption, so a button without an icon
            // needs neither.
            const int icon = p->icon().isNull() ? 0 : p->iconSize().width() + 4;
            check(w, p->text(), fm.horizontalAdvance(Shown(p->text())) + icon + margins, p->width());
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            check(w, g->title(), fm.horizontalAdvance(g->title()) + 2 * fm.averageCharWidth(), g->width());
        } else if (auto* t = qobject_cast<QTabBar*>(w)) {
            check(w, "all tabs", t->sizeHint().width(), t->width());
        }
    }
    return cut;
}

// A number box: its longest number within the text area of the edit.
int NumberRoom(QLineEdit* Edit, const QString& Number) {
    // With a frame of 2 and no text margins, the number needs its own width plus 4 + 4 + 1 = 9
    // pixels.
    const int frame = Edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, Edit);
    const QMargins m = Edit->textMargins();
    // A line edit keeps two pixels on each side of its text, and one for the cursor.
    return QFontMetrics(Edit->font()).horizontalAdvance(Number) + 2 * frame + m.left() + m.right() + 4 + 1;
}

}  // namespace

TEST_F(AppTest, EveryCaptionListItemAndNumberFits) {
    // A job of a thousand pages, so that the pages box counts to four digits.
    WriteThreePages();
    const std::string page = Root + "Temporary/f_1.bmp\r\n";
    std::string list;
    // The thousand lines all name the same picture: the count matters here, not the content.
    for (int i = 0; i < 1000; ++i) list += page;
    WritePageList(list);
    CreateAndShow();
    Settle();
    auto* pages = Find<QSpinBox>("NewWebPageUpDown");
    // A smaller maximum would clamp the 1000 set next, and a shorter number would be measured, so
    // the test stops here.
    ASSERT_EQ(pages->maximum(), 1000);
    pages->setValue(1000);
    auto* tabs = Find<QTabWidget>("PageControl1");
    auto* options = Find<QTabWidget>("PageControl2");
    for (int t = 0; t < tabs->count(); ++t)
        for (int o = 0; o < options->count(); ++o) {
            // Both tab widgets are set for each pair, because Cut() sees just the pages in front.
            tabs->setCurrentIndex(t);
            options->setCurrentIndex(o);
            Settle();
            SCOPED_TRACE(tabs->tabText(t).toStdString() + " / " + options->tabText(o).toStdString());
            EXPECT_EQ(Cut(&Form()), std::vector<std::string>{});
        }
    FTPForm().show();
    Settle();
    EXPECT_EQ(Cut(&FTPForm()), std::vector<std::string>{});
    QLineEdit* port = FTPForm().FTPPortEdit;
    // Cut() has no branch for line edits, so the port box is measured separately, with the highest
    // port number there is.
    EXPECT_LE(NumberRoom(port, "65535"), port->width());
    FTPForm().hide();
    for (QWidget* w : std::initializer_list<QWidget*>{AboutForm, UploadForm}) {
        SCOPED_TRACE(w->objectName().toStdString());
        w->show();
        Settle();
        EXPECT_EQ(Cut(w), std::vector<std::string>{});
        w->hide();
    }
}
