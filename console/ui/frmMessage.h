#pragma once
// One notification kind: mail subject and body, the log lines appended, and
// for the periodic report its interval.
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "console/ui/cltSelMin.h"
#include "xmldoc/TarnXmlElement.h"

namespace tolvar::console {

class frmMessage : public QDialog {
    Q_OBJECT
public:
    explicit frmMessage(QWidget* parent = nullptr);

    // kind: 1 no response, 2 after restart, 3 periodic report.
    void SetData(const tolvar::xml::ElementRef& element, int kind);
    bool SaveFlag() const { return saveFlag_; }

private:
    void Check1_Click();
    void Command4_Click(int index);

    QGroupBox* Frame1;
    QCheckBox* Check1;
    QLabel* Label2;
    QLineEdit* MaskEdBox1;
    QLabel* Label3;
    QLineEdit* Text1_0;
    QPlainTextEdit* Text1_1;
    cltSelMin* cltSelMin1;
    QPushButton* Command4[2];

    tolvar::xml::ElementRef target_;
    tolvar::xml::ElementRef working_;
    bool saveFlag_ = false;
};

}  // namespace tolvar::console
