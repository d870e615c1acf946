#pragma once
// The keyboard page: commands by category, the keys bound to each, and a field
// that captures the next key combination to bind.
#include <QLineEdit>
#include <optional>
#include <vector>

#include "editor/core/keyboard_table.h"
#include "editor/ui/property_pages/property_page.h"

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace tolvar::quillo {

// Takes every key typed into it, Tab included, as the combination to bind;
// F10 moves on to the next control.
class KeyCaptureField : public QLineEdit {
    Q_OBJECT
public:
    explicit KeyCaptureField(QWidget* parent = nullptr);
    const std::optional<AccelEntry>& key() const { return key_; }

signals:
    void keyCaptured();

protected:
    bool event(QEvent* event) override;

private:
    std::optional<AccelEntry> key_;
};

class KeyboardPage : public PropertyPage {
    Q_OBJECT
public:
    KeyboardPage(Edit& edit, QWidget* parent);
    void load() override;
    void apply() override;
    void reset() override;

private:
    int currentCommand() const;
    void showCategory();
    void showCommand();
    void showCaptured();
    void assign();
    void removeKey();

    std::vector<AccelEntry> table_;
    QComboBox* categories_ = nullptr;
    QListWidget* commands_ = nullptr;
    KeyCaptureField* capture_ = nullptr;
    QLabel* assigned_ = nullptr;
    QListWidget* keys_ = nullptr;
    QLabel* description_ = nullptr;
};

}  // namespace tolvar::quillo
