#pragma once
// The console's message boxes for tests: keeps every message and answers
// from a queue, with the first button when the queue is empty.
#include <string>
#include <vector>

#include "console/core/message_box.h"

namespace tolvar::console::testing {

class RecordingMessageBox : public MessageBox {
public:
    struct Shown {
        std::string text;
        MsgButtons buttons;
        MsgIcon icon;
    };

    MsgResult show(const std::string& text, MsgButtons buttons, MsgIcon icon) override {
        shown.push_back({text, buttons, icon});
        if (answers.empty()) return firstButton(buttons);
        MsgResult answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }

    std::vector<Shown> shown;
    std::vector<MsgResult> answers;  // taken from the front

private:
    static MsgResult firstButton(MsgButtons buttons) {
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
};

}  // namespace tolvar::console::testing
