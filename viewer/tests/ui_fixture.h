#pragma once
// Shared pieces of the offscreen tests: a message recorder and the folder
// where screenshots go. The application lives in tests/qt_test_main.cpp.
#include <QApplication>
#include <QDir>
#include <QWidget>
#include <string>
#include <utility>
#include <vector>

#include "viewer/ui/MessageBoxes.h"

namespace tolvar::kelvo::testing {

class RecordedMessages : public MessageBoxes {
public:
    std::vector<std::pair<QString, Icon>> shown;
    void show(const QString& text, Icon icon) override { shown.emplace_back(text, icon); }
};

inline void saveScreenshot(QWidget& widget, const QString& name) {
    QDir().mkpath(QStringLiteral(KELVO_SHOTS_DIR));
    widget.grab().save(QStringLiteral(KELVO_SHOTS_DIR) + name);
}

}  // namespace tolvar::kelvo::testing
