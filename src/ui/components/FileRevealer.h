#pragma once

// Shows files selected in the desktop's file manager.

#include <QList>
#include <QUrl>

namespace velka::ui {

class FileRevealer {
public:
    virtual ~FileRevealer();
    // Shows the files selected in one file-manager window. Whether they exist is not checked.
    virtual void reveal(const QList<QUrl>& files) = 0;
};

// The freedesktop FileManager1 service on the session bus (ShowItems); without one, the folder
// of the first file opens in the default file manager.
class DesktopFileRevealer final : public FileRevealer {
public:
    void reveal(const QList<QUrl>& files) override;
};

} // namespace velka::ui
