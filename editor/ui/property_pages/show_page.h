#pragma once
// The display page: colours of the 15 slots, quote marks, row spacing and the
// font. The colour and font dialogs are replaceable so that tests can answer
// them.
#include <QColor>
#include <QFont>
#include <array>
#include <functional>
#include <optional>

#include "editor/ui/property_pages/property_page.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QSpinBox;

namespace tolvar::quillo {

class ShowPage : public PropertyPage {
    Q_OBJECT
public:
    ShowPage(Edit& edit, QWidget* parent);
    void load() override;
    void apply() override;
    void reset() override;

    std::function<std::optional<QColor>(const QColor& current, QWidget* parent)> chooseColour;
    std::function<std::optional<QFont>(const QFont& current, QWidget* parent)> chooseFont;

private:
    void pickColour(bool back);
    void pickFont();
    void showSlot();
    void showFont();

    QListWidget* slots_ = nullptr;
    QCheckBox* underline_ = nullptr;
    QLineEdit* prefixList_ = nullptr;
    QSpinBox* lineSpace_ = nullptr;
    QLabel* sample_ = nullptr;
    std::array<std::uint32_t, 15> text_{};
    std::array<std::uint32_t, 15> back_{};
    std::array<bool, 15> underlines_{};
    QString fontName_;
    double fontSize_ = 0;
    int fontCharset_ = 0;
};

}  // namespace tolvar::quillo
