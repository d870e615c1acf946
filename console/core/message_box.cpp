/*
 * Routes the core's messages to the installed MessageBox or, when none is installed, to a fallback
 * that prints the text to standard error and answers with the first button. RecordingMessageBox
 * logs each call and answers from its queue.
 */
#include "console/core/message_box.h"

#include <iostream>

namespace tolvar::console {

namespace {

// The answer when nobody can click: the first button of each set, for example Abort for
// AbortRetryIgnore.
MsgResult firstButton(MsgButtons buttons) {
    switch (buttons) {
        case MsgButtons::OK:
        case MsgButtons::OKCancel: return MsgResult::OK;
        case MsgButtons::AbortRetryIgnore: return MsgResult::Abort;
        case MsgButtons::YesNoCancel:
        case MsgButtons::YesNo: return MsgResult::Yes;
        case MsgButtons::RetryCancel: return MsgResult::Retry;
    }
    return MsgResult::OK;
}

class StderrMessageBox : public MessageBox {
public:
    MsgResult show(const std::string& text, MsgButtons buttons, MsgIcon) override {
        std::cerr << text << '\n';
        return firstButton(buttons);
    }
};

MessageBox* installed = nullptr;

}  // namespace

MessageBox& messageBox() {
    static StderrMessageBox fallback;
    return installed ? *installed : fallback;
}

// Only the pointer is stored, so the box must outlive its installation. Passing nullptr brings
// back the standard error fallback.
void setMessageBox(MessageBox* box) { installed = box; }

MsgResult RecordingMessageBox::show(const std::string& text, MsgButtons buttons, MsgIcon icon) {
    shown.push_back({text, buttons, icon});
    // Once the queued answers run out, it answers as the fallback does.
    if (answers.empty()) return firstButton(buttons);
    MsgResult answer = answers.front();
    answers.erase(answers.begin());
    return answer;
}

}  // namespace tolvar::console
