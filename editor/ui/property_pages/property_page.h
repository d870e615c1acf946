#pragma once
// A property page of the editor control: it shows the control's current
// values, writes what the user changed back through the control's public
// interface on apply, and (where it has a reset button) puts the defaults
// into its controls.
#include <QString>
#include <QWidget>
#include <memory>

namespace tolvar::quillo {

class Edit;

enum class PageKind { Margin, File, Kinsoku, FaceWrap, Hilite, Show, ShowMark, Link, Keyboard, Text, Design };

// The nine pages the properties command can offer, in the order of the
// PropPages bits (bit 0 first).
inline constexpr PageKind kSelectablePages[] = {PageKind::Margin,   PageKind::File, PageKind::Kinsoku,
                                                PageKind::FaceWrap, PageKind::Hilite, PageKind::Show,
                                                PageKind::ShowMark, PageKind::Link, PageKind::Keyboard};

class PropertyPage : public QWidget {
    Q_OBJECT
public:
    PropertyPage(Edit& edit, const QString& caption, QWidget* parent);
    const QString& caption() const { return caption_; }

    virtual void load() = 0;
    virtual void apply() = 0;
    virtual void reset() {}

protected:
    Edit& edit_;

private:
    QString caption_;
};

// The page, already showing the control's values.
std::unique_ptr<PropertyPage> createPropertyPage(PageKind kind, Edit& edit, QWidget* parent = nullptr);

}  // namespace tolvar::quillo
