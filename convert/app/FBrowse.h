// The folder picker: a component of the main window that asks the user for a
// folder of the file system through the dialogs interface.
#pragma once

#include <string>

class QWidget;

class TFolderBrowse {
public:
    // In: the folder selected when the picker opens (empty: none). Out: the
    // chosen folder, as the picker gives it (no "/" at its end).
    std::string Directory;
    // Shown above the folder tree.
    std::string Title;

    // True when the user chose a folder; Directory is unchanged otherwise.
    bool Execute(QWidget* Owner);
};
