// The About box: a frameless white box on top of the other windows, shown
// without making it modal and hidden again by a click anywhere on it but on
// its version line.
#pragma once

#include <QDialog>

class QLabel;
class QMouseEvent;
class QWidget;

class TAboutForm : public QDialog {
public:
    explicit TAboutForm(QWidget* Parent = nullptr);

    void CloseWindow();

protected:
    void mousePressEvent(QMouseEvent* Event) override;

private:
    QWidget* Shape1 = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* Label6 = nullptr;
};

extern TAboutForm* AboutForm;
