// The About box; its contents come with the help menu's work.
#pragma once

#include <QDialog>

class TAboutForm : public QDialog {
public:
  explicit TAboutForm(QWidget* Parent = nullptr);
};

extern TAboutForm* AboutForm;
