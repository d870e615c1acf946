#pragma once
// The console's keyed pictures: the toolbar buttons, the list's "app" and
// "app_stop" and the recipient grid's "manager".
#include <QIcon>
#include <QString>

namespace tolvar::console {

QIcon ImageList1(const QString& key);

}  // namespace tolvar::console
