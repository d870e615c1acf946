#pragma once
// Minutes from 1 to 60 chosen from a list, with a caption.
#include <QComboBox>
#include <QLabel>
#include <QWidget>

namespace tolvar::console {

class cltSelMin : public QWidget {
    Q_OBJECT
public:
    // The controls' names (objectName), as the system names them.
    static constexpr const char* kCaption = "Label1";
    static constexpr const char* kMinutes = "Combo1";
    static constexpr const char* kUnit = "Label2";

    explicit cltSelMin(QWidget* parent = nullptr);

    QString Caption() const { return caption_->text(); }
    void setCaption(const QString& caption) { caption_->setText(caption); }
    // 1 to 60; other values leave the choice as it is.
    int Value() const { return minutes_->currentIndex() + 1; }
    void setValue(int value);
    void setEnable(bool enabled);

private:
    QLabel* caption_;
    QComboBox* minutes_;
    QLabel* unit_;
};

}  // namespace tolvar::console
