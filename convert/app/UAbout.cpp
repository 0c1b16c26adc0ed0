#include "UAbout.h"

TAboutForm* AboutForm = nullptr;

TAboutForm::TAboutForm(QWidget* Parent) : QDialog(Parent) { setObjectName("AboutForm"); }
