// The upload progress window; its work comes with FTP publishing.
#pragma once

#include <QDialog>

class TUploadForm : public QDialog {
public:
  explicit TUploadForm(QWidget* Parent = nullptr);
};

extern TUploadForm* UploadForm;
