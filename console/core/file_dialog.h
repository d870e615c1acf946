#pragma once
// The common file dialog, as the console's commands ask it for a file to open
// or a name to save under. The face implements it with its file dialog; tests
// plug in one that answers with a set choice.
#include <string>

namespace tolvar::console {

struct FileDialogRequest {
    // Pairs of description and pattern joined by "|", as the system writes
    // them: "ﾛｸﾞﾌｧｲﾙ (*.log)|*.log|すべて (*.*)|*.*".
    std::string filter;
    std::string initialDir;  // empty: wherever the dialog likes
    std::string fileName;
};

class FileDialog {
public:
    virtual ~FileDialog() = default;
    // The chosen path; empty when the user chose nothing.
    virtual std::string open(const FileDialogRequest& request) = 0;
    // The name to save under; empty when cancelled. Never asks about
    // overwriting: the caller asks its own question.
    virtual std::string save(const FileDialogRequest& request) = 0;
};

}  // namespace tolvar::console
