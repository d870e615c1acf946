/*
 * Edits a QXMarquee's text and scrolling settings in a form. The constructor builds the widgets,
 * lays them out and calls load() to copy the control's values in; apply() writes the widgets back
 * through the control's setters, and either can be called again at any time. Each combo's item
 * index is the property value itself. The help button opens a separate non-blocking dialog showing
 * kHowToFormat.
 */
#include "marquee/ui/QXMarqueePropPage.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "marquee/ui/QXMarquee.h"

namespace tolvar::marquee {
namespace {

// Shown as plain text, so the tokens in it appear literally instead of being read as markup.
const char* const kHowToFormat =
    "The text may hold tokens that change what follows them:\n"
    "\n"
    "<IMG x>\tshows picture x (Picture1 to Picture9, x from 1 to 9);\n"
    "\tan empty picture shows nothing.\n"
    "<H x>\tswitches the font: 0 the control's Font,\n"
    "\t1 to 5 Heading1 to Heading5.\n"
    "<COLOR RxGyBz>\tswitches the text colour; x, y and z run from 0 to 255\n"
    "\tand a colour left out counts as 0: <COLOR R255> is red.\n"
    "\n"
    "Tokens are written exactly so: capitals, one space, the digit.\n"
    "Any other \"<\" is shown as it stands.\n"
    "\n"
    "Example: <H 1><COLOR R0G0B255>Welcome <IMG 1><H 0><COLOR>to the console";

// Items keep their list order, so item i stands for value i, matching the digit each label starts
// with.
QComboBox* combo(QWidget* parent, const char* name, std::initializer_list<const char*> items) {
    auto* box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    for (const char* item : items) box->addItem(QString::fromLatin1(item));
    return box;
}

// The range is that of a 16-bit signed integer; QSpinBox clamps a larger loaded value, e.g. 40000
// shows as 32767 and is written back so on apply.
QSpinBox* spin(QWidget* parent, const char* name) {
    auto* box = new QSpinBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setRange(-32768, 32767);
    return box;
}

}  // namespace

// Holds a reference: the control must outlive the page.
QXMarqueePropPage::QXMarqueePropPage(QXMarquee& control, QWidget* parent) : QWidget(parent), control_(control) {
    setObjectName(QStringLiteral("QXMarqueePropPage"));
    text_ = new QPlainTextEdit(this);
    text_->setObjectName(QStringLiteral("txtText"));
    direction_ = combo(this, "cboDirection",
                       {"0 - Right to Left", "1 - Left to Right", "2 - Top to Bottom", "3 - Bottom to Top"});
    tickTime_ = spin(this, "txtTickTime");
    justification_ = combo(this, "cboJustification", {"0 - Left/Top", "1 - Center", "2 - Right/Bottom"});
    tickIncrement_ = spin(this, "txtTickIncrement");
    frame_ = combo(this, "cboFrame",
                   {"0 - None", "1 - Light Indent", "2 - Heavy Indent", "3 - Indent Frame", "4 - Heavy Outdent",
                    "5 - Shadow"});
    auto* howTo = new QPushButton(QStringLiteral("&How To Format..."), this);
    howTo->setObjectName(QStringLiteral("cmdHowToFormat"));
    connect(howTo, &QPushButton::clicked, this, &QXMarqueePropPage::showHowToFormat);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("&Text"), text_);
    form->addRow(QStringLiteral("Scroll &Direction"), direction_);
    form->addRow(QStringLiteral("Scroll &Elapse"), tickTime_);
    form->addRow(QStringLiteral("&Justification"), justification_);
    form->addRow(QStringLiteral("Scroll &Increment"), tickIncrement_);
    form->addRow(QStringLiteral("&Frame"), frame_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(howTo, 0, Qt::AlignRight);
    // Runs last, once every field widget exists.
    load();
}

void QXMarqueePropPage::load() {
    text_->setPlainText(control_.Text());
    // An index past the list, such as a Direction of 7, leaves the combo with no selection (-1).
    direction_->setCurrentIndex(control_.Direction());
    tickTime_->setValue(control_.TickTime());
    justification_->setCurrentIndex(control_.Justification());
    tickIncrement_->setValue(control_.TickIncrement());
    frame_->setCurrentIndex(control_.Frame());
}

// Writes every field back in the same order load() read them; the text and both spin boxes are
// always written.
void QXMarqueePropPage::apply() {
    control_.setText(text_->toPlainText());
    // A value the combo cannot show (-1) stays as the control has it.
    if (direction_->currentIndex() >= 0) control_.setDirection(direction_->currentIndex());
    control_.setTickTime(tickTime_->value());
    if (justification_->currentIndex() >= 0) control_.setJustification(justification_->currentIndex());
    control_.setTickIncrement(tickIncrement_->value());
    if (frame_->currentIndex() >= 0) control_.setFrame(frame_->currentIndex());
}

void QXMarqueePropPage::showHowToFormat() {
    // Parented to the page and deleted when closed, so each click makes a fresh dialog and none
    // are left behind.
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("HowToUse"));
    dialog->setWindowTitle(QStringLiteral("How To Use"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(dialog);
    auto* help = new QLabel(QString::fromLatin1(kHowToFormat), dialog);
    help->setObjectName(QStringLiteral("lblHelp"));
    help->setTextFormat(Qt::PlainText);
    layout->addWidget(help);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, dialog);
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    layout->addWidget(buttons);
    // open() shows it window-modal and returns at once.
    dialog->open();
}

}  // namespace tolvar::marquee
