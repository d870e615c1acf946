/*
 * Shows a caption, a list of minutes 1 to 60 and a unit label in a row; the list's index is the
 * value minus one.
 */
#include "console/ui/cltSelMin.h"

#include <QHBoxLayout>

namespace tolvar::console {

cltSelMin::cltSelMin(QWidget* parent)
    : QWidget(parent), caption_(new QLabel("タイトル", this)), minutes_(new QComboBox(this)), unit_(new QLabel("分", this)) {
    caption_->setObjectName(kCaption);
    minutes_->setObjectName(kMinutes);
    unit_->setObjectName(kUnit);
    setFocusProxy(minutes_);  // focusing the control focuses its list
    // Items "1" to "60", so index 0 is one minute and Value() adds 1 back.
    for (int minute = 1; minute <= 60; ++minute) minutes_->addItem(QString::number(minute));
    minutes_->setCurrentIndex(0);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(caption_);
    layout->addWidget(minutes_);
    layout->addWidget(unit_);
    layout->addStretch();
}

void cltSelMin::setValue(int value) {
    // Values outside 1 to 60 are ignored, leaving the current choice, e.g. setValue(0) keeps what
    // was shown.
    if (value >= 1 && value <= 60) minutes_->setCurrentIndex(value - 1);
}

// Enables or disables the caption, the list and the unit together.
void cltSelMin::setEnable(bool enabled) {
    caption_->setEnabled(enabled);
    minutes_->setEnabled(enabled);
    unit_->setEnabled(enabled);
}

}  // namespace tolvar::console
