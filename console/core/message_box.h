#pragma once
// The one way the console's core shows a message: the face implements it with
// a message box captioned with the program's title; tests plug in a recorder.
#include <string>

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

}  // namespace tolvar::console
