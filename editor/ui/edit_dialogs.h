#pragma once
// The control's own dialogs: find, replace, go to line and the width
// conversion. Each is modeless to the caller (opened with open()) and acts
// on the control through its public members.
#include <QDialog>

#include "editor/core/search_history.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;

namespace tolvar::quillo {

class Edit;

class FindDialog : public QDialog {
    Q_OBJECT
public:
    FindDialog(Edit& edit, const SearchHistory& history, const QString& start);
    void search(bool down);

private:
    Edit& edit_;
    QComboBox* text_;
    QCheckBox* case_;
};

class ReplaceDialog : public QDialog {
    Q_OBJECT
public:
    ReplaceDialog(Edit& edit, const SearchHistory& history, const QString& start);
    void findNext();
    void replaceOne();
    void replaceAll();

private:
    void refill();
    Edit& edit_;
    QComboBox* text_;
    QComboBox* replacement_;
    QCheckBox* case_;
};

class JumpDialog : public QDialog {
    Q_OBJECT
public:
    JumpDialog(Edit& edit, long line);
    void accept() override;

private:
    Edit& edit_;
    QLineEdit* number_;
    QCheckBox* logical_;
};

class ConvertDialog : public QDialog {
    Q_OBJECT
public:
    ConvertDialog(Edit& edit, bool hasSelection);
    void accept() override;

private:
    Edit& edit_;
    QCheckBox* classes_[6];
    QRadioButton* toFull_;
    QRadioButton* toHalf_;
    QRadioButton* whole_;
    QRadioButton* selection_;
};

}  // namespace tolvar::quillo
