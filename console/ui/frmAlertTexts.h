#pragma once
// The words of the alerts beyond the three kinds of "Calls": a kind at a
// time, its subject and body, its default back at a press, and whether the
// subjects name the application and the machine.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "settings/alert_texts.h"

namespace tolvar::console {

class frmAlertTexts : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kKindBox = "AlertKindBox";
    static constexpr const char* kSubjectBox = "AlertSubjectBox";
    static constexpr const char* kBodyBox = "AlertBodyBox";
    static constexpr const char* kDefaultButton = "AlertDefaultButton";
    static constexpr const char* kNameInSubjectBox = "NameInSubjectBox";
    static constexpr const char* kOkButton = "AlertOkButton";
    static constexpr const char* kCancelButton = "AlertCancelButton";

    explicit frmAlertTexts(const settings::AlertTexts& texts, QWidget* parent = nullptr);

    bool SaveFlag() const { return saveFlag_; }
    // The edited texts once saved; until then those given.
    const settings::AlertTexts& Texts() const { return texts_; }

private:
    settings::AlertKind shownKind() const;
    void showKind(int index);
    void keepShown();

    QComboBox* kindBox_;
    QLineEdit* subjectBox_;
    QPlainTextEdit* bodyBox_;
    QCheckBox* nameInSubjectBox_;

    settings::AlertTexts texts_;
    settings::AlertTexts edited_;
    int shown_ = -1;
    bool saveFlag_ = false;
};

}  // namespace tolvar::console
