// A rectangle shape of the preview mock-up: a filled rectangle with an
// outline, drawn inside its bounds.
#pragma once

#include <QColor>
#include <QPainter>
#include <QWidget>

class TShape : public QWidget {
public:
    TShape(QWidget* Parent, QColor Brush, QColor Pen, int PenWidth)
        : QWidget(Parent), FBrush(Brush), FPen(Pen), FPenWidth(PenWidth) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), FPen);
        p.fillRect(rect().adjusted(FPenWidth, FPenWidth, -FPenWidth, -FPenWidth), FBrush);
    }

private:
    QColor FBrush, FPen;
    int FPenWidth;
};
