#pragma once
// The one way the console's core shows a message: the face implements it with
// a message box captioned with the program's title; tests plug in a recorder.
#include <string>
#include <vector>

namespace tolvar::console {

enum class MsgButtons { OK, OKCancel, AbortRetryIgnore, YesNoCancel, YesNo, RetryCancel };
enum class MsgIcon { None, Critical, Question, Exclamation, Information };
// Values as the message box function returns them.
enum class MsgResult { OK = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7 };

class MessageBox {
public:
    virtual ~MessageBox() = default;
    virtual MsgResult show(const std::string& text, MsgButtons buttons, MsgIcon icon) = 0;
};

// The box the core uses: the one the face installed, else one that prints to
// standard error and answers with the first button.
MessageBox& messageBox();
void setMessageBox(MessageBox* box);  // nullptr restores the default

// For tests: keeps every message and answers from a queue (first button when empty).
class RecordingMessageBox : public MessageBox {
public:
    struct Shown {
        std::string text;
        MsgButtons buttons;
        MsgIcon icon;
    };

    MsgResult show(const std::string& text, MsgButtons buttons, MsgIcon icon) override;

    std::vector<Shown> shown;
    std::vector<MsgResult> answers;  // taken from the front
};

// Installs a box for the life of a scope.
class ScopedMessageBox {
public:
    explicit ScopedMessageBox(MessageBox& box) { setMessageBox(&box); }
    ~ScopedMessageBox() { setMessageBox(nullptr); }
    ScopedMessageBox(const ScopedMessageBox&) = delete;
    ScopedMessageBox& operator=(const ScopedMessageBox&) = delete;
};

}  // namespace tolvar::console
