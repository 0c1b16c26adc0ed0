#include "UUpload.h"

TUploadForm* UploadForm = nullptr;

TUploadForm::TUploadForm(QWidget* Parent) : QDialog(Parent) { setObjectName("UploadForm"); }
