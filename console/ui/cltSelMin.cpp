#include "console/ui/cltSelMin.h"

#include <QHBoxLayout>

namespace tolvar::console {

cltSelMin::cltSelMin(QWidget* parent)
    : QWidget(parent), Label1(new QLabel("タイトル", this)), Combo1(new QComboBox(this)), Label2(new QLabel("分", this)) {
    Label1->setObjectName("Label1");
    Combo1->setObjectName("Combo1");
    Label2->setObjectName("Label2");
    for (int minute = 1; minute <= 60; ++minute) Combo1->addItem(QString::number(minute));
    Combo1->setCurrentIndex(0);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Label1);
    layout->addWidget(Combo1);
    layout->addWidget(Label2);
    layout->addStretch();
}

void cltSelMin::setValue(int value) {
    if (value >= 1 && value <= 60) Combo1->setCurrentIndex(value - 1);
}

void cltSelMin::setEnable(bool enabled) {
    Label1->setEnabled(enabled);
    Combo1->setEnabled(enabled);
    Label2->setEnabled(enabled);
}

}  // namespace tolvar::console
