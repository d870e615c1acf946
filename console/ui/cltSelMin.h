#pragma once
// Minutes from 1 to 60 chosen from a list, with a caption.
#include <QComboBox>
#include <QLabel>
#include <QWidget>

namespace tolvar::console {

class cltSelMin : public QWidget {
    Q_OBJECT
public:
    explicit cltSelMin(QWidget* parent = nullptr);

    QString Caption() const { return Label1->text(); }
    void setCaption(const QString& caption) { Label1->setText(caption); }
    // 1 to 60; other values leave the choice as it is.
    int Value() const { return Combo1->currentIndex() + 1; }
    void setValue(int value);
    void setEnable(bool enabled);

private:
    QLabel* Label1;
    QComboBox* Combo1;
    QLabel* Label2;
};

}  // namespace tolvar::console
