/*
 * Lays out a box of fixed size, 393 by 300 pixels, whose picture is painted in code when the box
 * is built, so no image file is needed. The constructor stacks the outline, the picture and the
 * text lines, then centres the box on the primary screen. A mouse press that reaches the box hides
 * it without destroying it, so the same object can be shown again.
 */
#include "UAbout.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include "MockupShape.h"

TAboutForm* AboutForm = nullptr;

namespace {

// The product's picture: a page turning into a web page under a lark's
// wing, on the blue of the logo.
QPixmap ProductPicture() {
    QPixmap pm(391, 146);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 146);
    sky.setColorAt(0, QColor(0, 0, 128));
    sky.setColorAt(1, QColor(40, 90, 180));
    p.fillRect(pm.rect(), sky);
    // The printed page and the web page behind it.
    p.setPen(QPen(QColor(30, 30, 30), 1));
    // The grey sheet is painted first, 18 pixels right of and 12 below the white one, so only its
    // right and bottom edges stay in view.
    p.setBrush(QColor(235, 235, 235));
    p.drawRect(268, 30, 62, 86);
    p.setBrush(Qt::white);
    p.drawRect(250, 18, 62, 86);
    p.setPen(QPen(QColor(120, 120, 120), 2));
    for (int y = 32; y < 96; y += 8) p.drawLine(258, y, 300, y);
    p.fillRect(250, 18, 63, 10, QColor(204, 204, 204));
    // The lark: two strokes of a wing.
    QPainterPath wing;
    wing.moveTo(150, 70);
    wing.quadTo(190, 30, 230, 50);
    wing.quadTo(195, 52, 172, 78);
    wing.quadTo(200, 66, 226, 76);
    // The last curve ends at the starting point (150, 70), so the filled outline is closed without
    // an extra straight edge.
    wing.quadTo(190, 98, 150, 70);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(250, 210, 90));
    p.drawPath(wing);
    QFont title("Arial");
    title.setPixelSize(34);
    title.setBold(true);
    p.setFont(title);
    // Text is drawn with the pen, which was switched off for the wing; without this line neither
    // text would appear.
    p.setPen(Qt::white);
    p.drawText(QRect(14, 20, 230, 50), Qt::AlignLeft | Qt::AlignVCenter, "Paperlark");
    QFont sub("Arial");
    sub.setPixelSize(13);
    p.setFont(sub);
    p.drawText(QRect(16, 70, 230, 40), Qt::AlignLeft | Qt::AlignTop, "Print to the web");
    return pm;
}

// The parent owns the label. Its width of 369 leaves 12 pixels free on both sides of the 393 pixel
// box, and plain text labels let mouse presses through to the box.
QLabel* Line(QWidget* Parent, const char* Name, const char* Text, int Top) {
    auto* l = new QLabel(Text, Parent);
    l->setObjectName(Name);
    l->setGeometry(12, Top, 369, 16);
    return l;
}

}  // namespace

TAboutForm::TAboutForm(QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName("AboutForm");
    setWindowTitle("About");
    setFixedSize(393, 300);
    QFont f("Arial");
    f.setPixelSize(11);
    setFont(f);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::WindowText, Qt::black);
    setPalette(pal);
    setAutoFillBackground(true);

    // Created first, so it lies beneath the later children. The picture is 391 wide and starts at
    // (1, 1), which keeps the one pixel outline visible around it.
    Shape1 = new TShape(this, Qt::white, Qt::black, 1);
    Shape1->setObjectName("Shape1");
    Shape1->setGeometry(0, 0, 393, 300);
    Image1 = new QLabel(this);
    Image1->setObjectName("Image1");
    Image1->setPixmap(ProductPicture());
    Image1->setGeometry(1, 1, 391, 146);
    Label6 = new QLabel("version 1.5", this);
    Label6->setObjectName("Label6");
    Label6->move(328, 152);
    // The label shrinks to its text, so only the version line itself is exempt from closing the
    // box, not the space beside it.
    Label6->adjustSize();
    // A click on the version line must not close the box, so the label takes
    // its mouse events instead of passing them to the box.
    Label6->setAttribute(Qt::WA_NoMousePropagation);
    Line(this, "Label1", "Paperlark turns any printed document into web pages.", 176);
    Line(this, "Label2", "Print to the \"Paperlark Printer\": the converter opens with your pages,", 196);
    Line(this, "Label3", "shows each one as it will look on the web, and writes GIF or JPEG", 212);
    Line(this, "Label4", "images with HTML pages linking them into your output folder.", 228);
    Line(this, "Label5", "Click anywhere on this box to close it.", 272);

    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}

void TAboutForm::CloseWindow() { hide(); }

void TAboutForm::mousePressEvent(QMouseEvent* Event) {
    // Covers a press handed to the box directly; one that lands on the label already stops there.
    if (childAt(Event->position().toPoint()) == Label6) return;
    CloseWindow();
}
