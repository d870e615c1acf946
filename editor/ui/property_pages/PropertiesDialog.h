#pragma once
// The property frame of the editor control: the pages chosen by PropPages,
// in the order of its bits, under the caption PropTitle, with OK, cancel and
// apply.
#include <QDialog>
#include <memory>
#include <vector>

#include "editor/ui/property_pages/property_page.h"

class QTabWidget;

namespace tolvar::quillo {

class PropertiesDialog : public QDialog {
    Q_OBJECT
public:
    PropertiesDialog(Edit& edit, QWidget* parent = nullptr);
    ~PropertiesDialog() override;

    const std::vector<PropertyPage*>& pages() const { return pages_; }
    // Every page writes its changes through the control's interface.
    void applyAll();

private:
    QTabWidget* tabs_ = nullptr;
    std::vector<PropertyPage*> pages_;
};

// Shows the frame and waits until it closes. False, with nothing shown, when
// PropPages selects no page.
bool showPropertyPages(Edit& edit, QWidget* parent);

}  // namespace tolvar::quillo
