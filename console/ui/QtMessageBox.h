#pragma once
// The console's message boxes, folder browser and file dialogs on Qt's dialogs.
#include "console/core/file_dialog.h"
#include "console/core/mSHBF.h"
#include "console/core/message_box.h"

#include <QString>

namespace tolvar::console {

class QtMessageBox : public MessageBox {
public:
    MsgResult show(const std::string& text, MsgButtons buttons, MsgIcon icon) override;
};

class QtFolderDialog : public FolderDialog {
public:
    FolderChoice browse(const std::string& title, std::uintptr_t owner, std::int32_t flags) override;
};

class QtFileDialog : public FileDialog {
public:
    std::string open(const FileDialogRequest& request) override;
    std::string save(const FileDialogRequest& request) override;
};

// "desc|pattern|desc|pattern" as Qt's filter ("desc (pattern);;..."); "*.*" means every file.
QString qtFileFilter(const std::string& filter);

}  // namespace tolvar::console
