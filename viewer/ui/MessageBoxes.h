#pragma once
// Messages of the viewer. The program shows them in message boxes; tests
// record them.
#include <QString>

namespace tolvar::kelvo {

class MessageBoxes {
public:
    enum class Icon { None, Error };
    virtual ~MessageBoxes() = default;
    virtual void show(const QString& text, Icon icon) = 0;
};

class QtMessageBoxes : public MessageBoxes {
public:
    void show(const QString& text, Icon icon) override;
};

}  // namespace tolvar::kelvo
