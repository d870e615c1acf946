#pragma once
// Kelvo's message boxes for tests: keeps every message it shows.
#include <QString>
#include <utility>
#include <vector>

#include "viewer/ui/MessageBoxes.h"

namespace tolvar::kelvo::testing {

class RecordedMessages : public MessageBoxes {
public:
    std::vector<std::pair<QString, Icon>> shown;
    void show(const QString& text, Icon icon) override { shown.emplace_back(text, icon); }
};

}  // namespace tolvar::kelvo::testing
