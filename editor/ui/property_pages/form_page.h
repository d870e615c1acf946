#pragma once
// A page made of plain fields, each bound to one property of the control (or
// one bit of it): check boxes, spin boxes, line fields, lists and option
// buttons.
#include <QStringList>
#include <QVariant>
#include <functional>
#include <vector>

#include "editor/ui/property_pages/property_page.h"

class QPushButton;

namespace tolvar::quillo {

struct Field {
    enum class Kind { Check, Spin, Line, Combo, Options, Multiline };
    Kind kind = Kind::Check;
    QString name;     // objectName of the control
    QString caption;  // for Options: one caption per choice
    std::function<QVariant(const Edit&)> get;
    std::function<void(Edit&, const QVariant&)> set;
    QVariant defaultValue;  // what the reset button puts in
    QString group = {};     // fields of one group share a frame
    QStringList choices = {};
    int minimum = 0, maximum = 0;  // spin range
    int maxLength = 0;             // line length; 0 for no limit
};

class FormPage : public PropertyPage {
    Q_OBJECT
public:
    FormPage(Edit& edit, const QString& caption, std::vector<Field> fields, bool withReset, QWidget* parent);
    void load() override;
    void apply() override;
    void reset() override;

private:
    void show(const Field& field, QWidget* control, const QVariant& value);
    QVariant valueOf(const Field& field, QWidget* control) const;

    std::vector<Field> fields_;
    std::vector<QWidget*> controls_;
    bool withReset_;
};

}  // namespace tolvar::quillo
