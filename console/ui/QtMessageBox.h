#pragma once
// The console's message boxes and folder browser on Qt's dialogs.
#include "console/core/mSHBF.h"
#include "console/core/message_box.h"

namespace tolvar::console {

class QtMessageBox : public MessageBox {
public:
    MsgResult show(const std::string& text, MsgButtons buttons, MsgIcon icon) override;
};

class QtFolderDialog : public FolderDialog {
public:
    FolderChoice browse(const std::string& title, std::uintptr_t owner, std::int32_t flags) override;
};

}  // namespace tolvar::console
