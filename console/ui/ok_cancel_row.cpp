/*
 * Builds the bottom-right OK and キャンセル row of the console's dialogs and turns both clicks into one
 * callback that carries a flag.
 */
#include "console/ui/ok_cancel_row.h"

namespace tolvar::console {

OkCancelRow makeOkCancelRow(QWidget* parent, const char* okName, const char* cancelName,
                            const std::function<void(bool ok)>& chosen) {
    OkCancelRow row{new QHBoxLayout, new QPushButton("OK", parent), new QPushButton("キャンセル", parent)};
    row.ok->setObjectName(okName);
    row.cancel->setObjectName(cancelName);
    // Each lambda holds its own copy of chosen, and parent, as the connections' context, ends both
    // connections when it goes.
    QObject::connect(row.ok, &QPushButton::clicked, parent, [chosen] { chosen(true); });
    QObject::connect(row.cancel, &QPushButton::clicked, parent, [chosen] { chosen(false); });
    row.layout->addStretch();
    row.layout->addWidget(row.ok);
    row.layout->addWidget(row.cancel);
    return row;
}

}  // namespace tolvar::console
