#pragma once
// The mail server settings: SMTP server, port and sender address.
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

namespace tolvar::console {

class frmSystem : public QDialog {
    Q_OBJECT
public:
    explicit frmSystem(QWidget* parent = nullptr);

private:
    void Command1_Click(int index);
    bool fieldsPass();

    QLineEdit* Text1[3];
    QPushButton* Command1[2];
};

}  // namespace tolvar::console
