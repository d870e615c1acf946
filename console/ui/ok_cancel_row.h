#pragma once
// The row of "OK" and "キャンセル" at the bottom right of the console's
// dialogs, its buttons named as each form names them.
#include <QHBoxLayout>
#include <QPushButton>
#include <functional>

namespace tolvar::console {

struct OkCancelRow {
    QHBoxLayout* layout;
    QPushButton* ok;
    QPushButton* cancel;
};

// chosen(true) for OK, chosen(false) for キャンセル. Which button is the
// default is the form's to say.
OkCancelRow makeOkCancelRow(QWidget* parent, const char* okName, const char* cancelName,
                            const std::function<void(bool ok)>& chosen);

}  // namespace tolvar::console
