#pragma once
// The small window shown while a log file is read: a message, the AniRead
// animation and a cancel button. It has no title bar; dragging its body
// moves it.
#include <QPoint>
#include <QString>
#include <QFrame>

class QLabel;
class QMovie;
class QPushButton;

namespace tolvar::kelvo {

class frmStatus : public QFrame {
    Q_OBJECT
public:
    // The controls' names (objectName), as the system names them.
    static constexpr const char* kMessage = "Label1";
    static constexpr const char* kAnimation = "Animation1";
    static constexpr const char* kCancelButton = "Command1";

    explicit frmStatus(QWidget* parent = nullptr);

    QString AviPath;
    bool CancelFlag = false;

    void setShowMsg(const QString& message);
    void StartAni();

signals:
    // The cancel button was pressed (CancelFlag is set).
    void cancelled();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QLabel* message_;
    QLabel* animation_;
    QPushButton* cancel_;
    QMovie* movie_ = nullptr;
    QPoint grabOffset_;
};

}  // namespace tolvar::kelvo
