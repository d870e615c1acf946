#pragma once
// A text box as the input check reads it.
#include <QLineEdit>

#include "console/core/clsGlobFun.h"

namespace tolvar::console {

class ControlText : public TextControl {
public:
    explicit ControlText(const QLineEdit* box) : box_(box) {}
    std::string Text() const override { return box_->text().toStdString(); }

private:
    const QLineEdit* box_;
};

}  // namespace tolvar::console
