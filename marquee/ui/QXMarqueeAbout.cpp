/*
 * Builds the control's about box: a fixed version label above a single OK button, all owned
 * through Qt parenting by the dialog.
 */
#include "marquee/ui/QXMarqueeAbout.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

namespace tolvar::marquee {

QXMarqueeAbout::QXMarqueeAbout(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("QXMarqueeAbout"));
    setWindowTitle(QStringLiteral("About QXMarquee Control"));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("QXMarquee Control, Version 1.2\n"
                                            "Scrolling text and pictures"),
                             this);
    label->setObjectName(QStringLiteral("lblVersion"));
    layout->addWidget(label);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->setObjectName(QStringLiteral("cmdOK"));
    // OK is the only button, so accepting is its only outcome; closing the window rejects through
    // QDialog's default.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}

}  // namespace tolvar::marquee
