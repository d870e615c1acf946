/*
 * Builds a property page from a list of field descriptions, keeping each field's widget at the
 * same index as the field. The constructor lays out one control per field, putting runs of fields
 * with the same group into one frame, and ends by loading the control's current values. load and
 * reset push values into the widgets through show, while apply reads them back through valueOf and
 * calls a field's setter only when the value differs from the control's.
 */
#include "editor/ui/property_pages/form_page.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "editor/ui/Edit.h"

namespace tolvar::quillo {

namespace {

// The control of one field; a label joins fields that have no caption of their own.
QWidget* makeControl(const Field& field, QFormLayout* form) {
    QWidget* control = nullptr;
    QLabel* label = nullptr;
    // Only Spin, Line and Combo get a label whose buddy is the control; Check shows its caption on
    // the box, and Options takes its captions from choices.
    switch (field.kind) {
    case Field::Kind::Check: control = new QCheckBox(field.caption); break;
    case Field::Kind::Spin: {
        auto* spin = new QSpinBox;
        // QSpinBox clamps any value later put in to this range.
        spin->setRange(field.minimum, field.maximum);
        control = spin;
        label = new QLabel(field.caption);
        break;
    }
    case Field::Kind::Line: {
        auto* line = new QLineEdit;
        // Zero or less leaves the line unlimited.
        if (field.maxLength > 0) line->setMaxLength(field.maxLength);
        control = line;
        label = new QLabel(field.caption);
        break;
    }
    case Field::Kind::Combo: {
        auto* combo = new QComboBox;
        combo->addItems(field.choices);
        control = combo;
        label = new QLabel(field.caption);
        break;
    }
    case Field::Kind::Options: {
        auto* box = new QWidget;
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        // The group is a child of the box, so valueOf finds it with findChild.
        auto* buttons = new QButtonGroup(box);
        for (int i = 0; i < field.choices.size(); ++i) {
            auto* option = new QRadioButton(field.choices[i]);
            // Each radio is named the field name plus its index and has that index as its id; show
            // looks it up by that name, so WrapMode value 2 checks WrapMode2.
            option->setObjectName(field.name + QString::number(i));
            buttons->addButton(option, i);
            column->addWidget(option);
        }
        control = box;
        break;
    }
    case Field::Kind::Multiline: control = new QPlainTextEdit; break;
    }
    control->setObjectName(field.name);
    if (label) {
        label->setBuddy(control);
        form->addRow(label, control);
    } else {
        // A row without a label spans the whole form.
        form->addRow(control);
    }
    return control;
}

}  // namespace

FormPage::FormPage(Edit& edit, const QString& caption, std::vector<Field> fields, bool withReset, QWidget* parent)
    : PropertyPage(edit, caption, parent), fields_(std::move(fields)), withReset_(withReset) {
    auto* page = new QVBoxLayout(this);
    QFormLayout* form = nullptr;
    QString group;
    for (const Field& field : fields_) {
        // A new form starts whenever the group changes, so only adjacent fields of one group share
        // a frame; the same group met again later gets a second frame.
        if (!form || field.group != group) {
            group = field.group;
            form = new QFormLayout;
            if (group.isEmpty()) {
                page->addLayout(form);
            } else {
                auto* frame = new QGroupBox(group);
                frame->setLayout(form);
                page->addWidget(frame);
            }
        }
        // controls_ stays index-aligned with fields_, which show, valueOf, load, apply and reset
        // rely on.
        controls_.push_back(makeControl(field, form));
    }
    // The stretch keeps the fields at the top and the reset row at the bottom.
    page->addStretch();
    if (withReset_) {
        auto* row = new QHBoxLayout;
        row->addStretch();
        auto* button = new QPushButton(QStringLiteral("リセット(&R)"));
        button->setObjectName(QStringLiteral("resetButton"));
        connect(button, &QPushButton::clicked, this, &FormPage::reset);
        row->addWidget(button);
        page->addLayout(row);
    }
    // The widgets show the control's values as soon as the page exists.
    load();
}

// The static casts rely on the control having been made by makeControl for the same field kind.
void FormPage::show(const Field& field, QWidget* control, const QVariant& value) {
    switch (field.kind) {
    case Field::Kind::Check: static_cast<QCheckBox*>(control)->setChecked(value.toBool()); break;
    case Field::Kind::Spin: static_cast<QSpinBox*>(control)->setValue(value.toInt()); break;
    case Field::Kind::Line: static_cast<QLineEdit*>(control)->setText(value.toString()); break;
    case Field::Kind::Combo: static_cast<QComboBox*>(control)->setCurrentIndex(value.toInt()); break;
    case Field::Kind::Options:
        // A value with no matching radio, such as 5 for three choices, leaves the buttons as they
        // are.
        if (auto* option = control->findChild<QRadioButton*>(field.name + QString::number(value.toInt()))) {
            option->setChecked(true);
        }
        break;
    case Field::Kind::Multiline: static_cast<QPlainTextEdit*>(control)->setPlainText(value.toString()); break;
    }
}

QVariant FormPage::valueOf(const Field& field, QWidget* control) const {
    switch (field.kind) {
    case Field::Kind::Check: return static_cast<QCheckBox*>(control)->isChecked();
    case Field::Kind::Spin: return static_cast<QSpinBox*>(control)->value();
    case Field::Kind::Line: return static_cast<QLineEdit*>(control)->text();
    case Field::Kind::Combo: return static_cast<QComboBox*>(control)->currentIndex();
    // checkedId is -1 when no radio is checked.
    case Field::Kind::Options: return control->findChild<QButtonGroup*>()->checkedId();
    case Field::Kind::Multiline: return static_cast<QPlainTextEdit*>(control)->toPlainText();
    }
    return {};
}

void FormPage::load() {
    for (std::size_t i = 0; i < fields_.size(); ++i) show(fields_[i], controls_[i], fields_[i].get(edit_));
}

void FormPage::apply() {
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        const QVariant value = valueOf(fields_[i], controls_[i]);
        // Only changed fields are put, so untouched properties get no setter call.
        if (value != fields_[i].get(edit_)) fields_[i].set(edit_, value);
    }
}

void FormPage::reset() {
    if (!withReset_) return;
    // Only the widgets change; the defaults reach the control on the next apply. A page built
    // without a reset button ignores the call.
    for (std::size_t i = 0; i < fields_.size(); ++i) show(fields_[i], controls_[i], fields_[i].defaultValue);
}

}  // namespace tolvar::quillo
