// The control's command dispatcher: the core's commands, and those of the
// face (dialogs, conversions, links, modes).
#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QInputMethod>
#include <QLocale>

#include "editor/core/editor_commands.h"
#include "editor/ui/Edit.h"
#include "editor/ui/cp932_qstring.h"
#include "editor/ui/edit_dialogs.h"
#include "editor/ui/property_pages/PropertiesDialog.h"
#include "editor/core/width_convert.h"

namespace tolvar::quillo {

void Edit::ExecCommand(int command) {
    runCommand(command);
    afterAction();
}

// Unknown commands give nullopt. The two link commands are answered here from linkAt at the caret,
// and all other commands are answered by the core.
std::optional<int> Edit::QueryStatus(int command) const {
    if (!cmd::isKnownCommand(command)) return std::nullopt;
    if (command == cmd::kCopyLink || command == cmd::kOpenLink) {
        const ViewPos caret = core_.caretView();
        return linkAt(caret.row, caret.column) ? cmd::kAvailable : cmd::kUnavailable;
    }
    return core_.queryStatus(command);
}

// Face commands are handled in the first switch and return. Any other id goes to the core, and the
// second switch then copies the settings_ values that those core commands may have changed into
// props_.info.
void Edit::runCommand(int id) {
    // Read once before any command runs, so every branch below sees the same read-only state.
    const bool ro = settings_.readOnly;
    switch (id) {
    case cmd::kFind: openFindDialog(false); return;
    // Replace beeps when read-only, while Find is allowed.
    case cmd::kReplace:
        if (ro) {
            prompts().beep();
        } else {
            openFindDialog(true);
        }
        return;
    // Gated only by the core's status for the command.
    case cmd::kUpperCase:
    case cmd::kLowerCase:
        if (core_.queryStatus(id) == cmd::kAvailable) convertCase(id == cmd::kUpperCase);
        return;
    case cmd::kToHalfWidth:
    case cmd::kToFullWidth:
        if (ro) {
            prompts().beep();
        } else if (core_.queryStatus(id) == cmd::kAvailable) {
            // Converts every width class, and only within the current selection.
            convertWidth(id == cmd::kToFullWidth, width_class::kAll, false);
        }
        return;
    // A box selection leaves this command silently doing nothing, with no beep.
    case cmd::kConvertDialog:
        if (ro) {
            prompts().beep();
        } else if (!core_.selection().isBox()) {
            openConvertDialog();
        }
        return;
    // kTimeDate puts the time first. When read-only, both commands are ignored without a beep.
    case cmd::kTimeDate:
    case cmd::kDateTime:
        if (!ro) insertDateTime(id == cmd::kTimeDate);
        return;
    case cmd::kJump: openJumpDialog(); return;
    case cmd::kProperties:
        // A host that listens shows its own pages; otherwise the control's own open.
        if (wants(need_event::kProperties)) {
            emit OnProperties();
        } else if (showPropertyPages(*this, this) && wants(need_event::kPropChanged)) {
            emit OnPropChanged();
        }
        return;
    case cmd::kInputMethod: toggleInputMethod(); return;
    case cmd::kReconvert: return;  // the platform's input methods offer no reconversion request
    case cmd::kOpenLink:
    case cmd::kCopyLink: {
        const ViewPos caret = core_.caretView();
        if (const auto link = linkAt(caret.row, caret.column)) {
            if (id == cmd::kOpenLink) {
                followLink(*link);
            } else {
                // Copies the link text to the clipboard as code page 932 bytes.
                host_.putClipboard({toCp932(link->text), false});
            }
        }
        return;
    }
    default: break;
    }
    core_.execCommand(id);
    switch (id) {
    case cmd::kToggleOverwrite:
        props_.info.Overwrite = settings_.overwrite;
        if (wants(need_event::kPropChanged)) emit OnPropChanged();
        break;
    // A wrap-mode change alters every row, so the frame and scroll ranges are rebuilt.
    case cmd::kWrapNone:
    case cmd::kWrapColumns:
    case cmd::kWrapWindow:
        props_.info.WrapMode = static_cast<int>(settings_.wrapMode);
        relayout();
        if (wants(need_event::kPropChanged)) emit OnPropChanged();
        break;
    default: break;
    }
}

// ---------------------------------------------------------------- text tools

void Edit::convertCase(bool upper) {
    // The start is captured before the replacement. selectRange(start, caret) then re-selects the
    // new text, which relies on the caret ending after the inserted bytes.
    const LogicalPos start = core_.selectionStart();
    const std::string text = core_.selectedText();
    const LeadByteTable& lead = core_.layout().leadBytes();
    core_.replaceSelection(upper ? upperCaseSingleBytes(text) : lowerCaseSingleBytes(text, lead));
    core_.selectRange(start, core_.caret());
}

// Beeps when read-only. wholeText first selects everything. A box or empty selection returns
// silently, and text that would come out unchanged returns without touching the document. It calls
// afterAction itself, so through ExecCommand afterAction runs twice.
void Edit::convertWidth(bool toFull, int classMask, bool wholeText) {
    if (settings_.readOnly) {
        prompts().beep();
        return;
    }
    if (wholeText) core_.execCommand(cmd::kSelectAll);
    if (!core_.selection().isCharacter() || !core_.selection().hasContent()) return;
    const LogicalPos start = core_.selectionStart();
    const std::string text = core_.selectedText();
    const LeadByteTable& lead = core_.layout().leadBytes();
    const std::string converted = toFull ? toFullWidth(text, classMask, lead) : toHalfWidth(text, classMask, lead);
    if (converted == text) return;
    core_.replaceSelection(converted);
    core_.selectRange(start, core_.caret());
    afterAction();
}

// Builds the locale's short time format with seconds removed, so a format such as "HH:mm:ss"
// becomes "HH:mm". The result joins time and date with a space, in the chosen order, and replaces
// the selection.
void Edit::insertDateTime(bool timeFirst) {
    const QDateTime now = QDateTime::currentDateTime();
    const QLocale locale = QLocale::system();
    QString timeFormat = locale.timeFormat(QLocale::ShortFormat);
    timeFormat.remove(QStringLiteral(":ss")).remove(QStringLiteral(".ss"));
    const QString time = now.time().toString(timeFormat);
    const QString date = locale.toString(now.date(), QLocale::ShortFormat);
    core_.replaceSelection(toCp932(timeFirst ? time + ' ' + date : date + ' ' + time));
}

// The number is one-based and is checked against the logical line count or the view row count.
// With 10 lines, 11 and 0 both beep, and 1 moves to index 0 at the start of that line.
void Edit::jumpToLine(long number, bool logical) {
    const EditDocument& doc = core_.document();
    const long count = static_cast<long>(logical ? doc.lineCount() : core_.rows().viewLineCount());
    if (number < 1 || number > count) {
        prompts().beep();
        return;
    }
    const auto index = static_cast<std::size_t>(number - 1);
    core_.cancelSelection();
    core_.moveCaret(logical ? LogicalPos{index, 0} : core_.rows().viewToLogical({index, 0}, -1));
    afterAction();
}

// Has no effect when no input method object exists or the control is read-only.
void Edit::toggleInputMethod() {
    QInputMethod* method = QGuiApplication::inputMethod();
    if (!method || settings_.readOnly) return;
    method->setVisible(!method->isVisible());
}

// ---------------------------------------------------------------- dialogs

void Edit::openJumpDialog() {
    // Only one dialog is kept open at a time: the previous one is closed before the new one is
    // made.
    if (dialog_) dialog_->close();
    // Starts at the caret's logical line, shown one-based.
    auto* dialog = new JumpDialog(*this, static_cast<long>(core_.caret().line) + 1);
    dialog_ = dialog;
    dialog->open();
}

void Edit::openConvertDialog() {
    if (dialog_) dialog_->close();
    const Selection& sel = core_.selection();
    // Tells the dialog whether a non-empty character selection exists to convert.
    auto* dialog = new ConvertDialog(*this, sel.isCharacter() && sel.hasContent());
    dialog_ = dialog;
    dialog->open();
}

void Edit::openFindDialog(bool replace) {
    if (dialog_) dialog_->close();  // opening one dialog closes the other
    const Selection& sel = core_.selection();
    // A copy of the history is passed to the dialog.
    const SearchHistory history = core_.history();
    QString start;
    // The dialog starts with the selected text, or else the most recent search entry, or else an
    // empty string.
    if (sel.isCharacter() && sel.hasContent()) {
        start = SelText();
    } else if (!history.find.empty()) {
        start = fromCp932(history.find.front());
    }
    QDialog* dialog = replace ? static_cast<QDialog*>(new ReplaceDialog(*this, history, start))
                              : static_cast<QDialog*>(new FindDialog(*this, history, start));
    dialog_ = dialog;
    dialog->open();
}

bool Edit::findFromDialog(const QString& text, bool caseSensitive, bool down) {
    // An empty pattern returns false without searching and without afterAction.
    const std::string pattern = toCp932(text).substr(0, 254);
    if (pattern.empty()) return false;
    const bool found = core_.find(pattern, caseSensitive, down);
    afterAction();
    return found;
}

bool Edit::replaceFromDialog(const QString& text, const QString& replacement, bool caseSensitive) {
    const std::string pattern = toCp932(text).substr(0, 254);
    if (pattern.empty()) return false;
    const bool found = core_.replace(pattern, toCp932(replacement).substr(0, 254), caseSensitive);
    afterAction();
    return found;
}

std::size_t Edit::replaceAllFromDialog(const QString& text, const QString& replacement, bool caseSensitive) {
    const std::string pattern = toCp932(text).substr(0, 254);
    // An empty pattern gives 0 replacements and leaves the caret and the events untouched.
    if (pattern.empty()) return 0;
    const std::size_t count = core_.replaceAll(pattern, toCp932(replacement).substr(0, 254), caseSensitive);
    afterAction();
    return count;
}

}  // namespace tolvar::quillo
