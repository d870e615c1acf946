#pragma once
// The console's keyed pictures: the toolbar buttons, the list's "app",
// "app_stop" and "app_hung" (not answering) and the recipient grid's "manager".
#include <QIcon>
#include <QString>

namespace tolvar::console {

QIcon ImageList1(const QString& key);

}  // namespace tolvar::console
