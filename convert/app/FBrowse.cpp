#include "FBrowse.h"

#include "vcl/Dialogs.h"

bool TFolderBrowse::Execute(QWidget* /*Owner*/) {
    // The dialogs binding parents its boxes on the active window, which is the
    // owner whenever a button of it was clicked.
    std::string folder = Directory;
    if (!vcl::Dialogs().BrowseForFolder(Title, folder) || folder.empty()) return false;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    Directory = folder;
    return true;
}
