#pragma once
// Shared pieces of the offscreen tests: a message recorder. The application
// lives in tests/support/qt_test_main.cpp.
#include <QApplication>
#include <QWidget>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/screenshots.h"
#include "viewer/ui/MessageBoxes.h"

namespace tolvar::kelvo::testing {

class RecordedMessages : public MessageBoxes {
public:
    std::vector<std::pair<QString, Icon>> shown;
    void show(const QString& text, Icon icon) override { shown.emplace_back(text, icon); }
};

}  // namespace tolvar::kelvo::testing
