// Keyboard, input method, mouse, drag and drop, links and the context menu.
#include <QApplication>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDrag>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QUrl>

#include "editor/core/char_class.h"
#include "editor/core/editor_commands.h"
#include "editor/ui/Edit.h"
#include "editor/ui/cp932_qstring.h"
#include "editor/ui/key_codes.h"

namespace tolvar::quillo {

namespace {

// Maps Qt's Shift, Ctrl and Alt to the keyboard table's flags. Meta and every other modifier are
// dropped, so they never affect a table lookup.
std::uint8_t accelModifiers(Qt::KeyboardModifiers modifiers) {
    std::uint8_t flags = 0;
    if (modifiers & Qt::ShiftModifier) flags |= accel_flag::kShift;
    if (modifiers & Qt::ControlModifier) flags |= accel_flag::kCtrl;
    if (modifiers & Qt::AltModifier) flags |= accel_flag::kAlt;
    return flags;
}

// The command a key event runs through the keyboard table (0 when none).
int commandOf(const std::vector<AccelEntry>& table, const QKeyEvent* event) {
    // A key with no virtual-key equivalent never matches a table entry.
    const auto vk = virtualKeyOf(event->key());
    if (!vk) return 0;
    std::uint8_t modifiers = accelModifiers(event->modifiers());
    // Backtab is always looked up with the Shift flag, whatever the event's own modifiers say.
    if (event->key() == Qt::Key_Backtab) modifiers |= accel_flag::kShift;
    return commandOfKey(table, *vk, modifiers);
}

// The entries of the context menu; 0 is a separator.
constexpr int kMenuCommands[] = {
    cmd::kUndo, cmd::kRedo, 0, cmd::kCut, cmd::kCopy, cmd::kQuoteCopy, cmd::kPaste, cmd::kDelete, 0,
    cmd::kSelectAll, 0, cmd::kOpenLink, cmd::kCopyLink, 0, cmd::kFind, cmd::kReplace, cmd::kJump, 0,
    cmd::kWrapNone, cmd::kWrapColumns, cmd::kWrapWindow, 0, cmd::kToggleOverwrite, cmd::kToggleReadOnly, 0,
    cmd::kInputMethod, cmd::kReconvert, 0, cmd::kProperties};

// Gives the menu label for each command in kMenuCommands. Any other id falls back to its number as
// text.
QString commandName(int id) {
    switch (id) {
    case cmd::kUndo: return QStringLiteral("元に戻す");
    case cmd::kRedo: return QStringLiteral("やり直し");
    case cmd::kCut: return QStringLiteral("切り取り");
    case cmd::kCopy: return QStringLiteral("コピー");
    case cmd::kQuoteCopy: return QStringLiteral("引用付きコピー");
    case cmd::kPaste: return QStringLiteral("貼り付け");
    case cmd::kDelete: return QStringLiteral("削除");
    case cmd::kSelectAll: return QStringLiteral("すべて選択");
    case cmd::kOpenLink: return QStringLiteral("リンクを開く");
    case cmd::kCopyLink: return QStringLiteral("リンクをコピー");
    case cmd::kFind: return QStringLiteral("検索");
    case cmd::kReplace: return QStringLiteral("置換");
    case cmd::kJump: return QStringLiteral("ジャンプ");
    case cmd::kWrapNone: return QStringLiteral("折り返さない");
    case cmd::kWrapColumns: return QStringLiteral("指定文字数で折り返し");
    case cmd::kWrapWindow: return QStringLiteral("ウィンドウの右端で折り返し");
    case cmd::kToggleOverwrite: return QStringLiteral("挿入/上書きモードの切り替え");
    case cmd::kToggleReadOnly: return QStringLiteral("書き換え禁止");
    case cmd::kInputMethod: return QStringLiteral("漢字入力");
    case cmd::kReconvert: return QStringLiteral("再変換");
    case cmd::kProperties: return QStringLiteral("プロパティ");
    default: return QString::number(id);
    }
}

}  // namespace

// ---------------------------------------------------------------- keyboard

bool Edit::event(QEvent* event) {
    // Keys of the table win over the host's shortcuts.
    if (event->type() == QEvent::ShortcutOverride) {
        // Accepting the ShortcutOverride keeps the host's shortcuts from firing. The key then
        // arrives as a normal KeyPress, and keyPressEvent runs the table command.
        if (commandOf(props_.keyboard, static_cast<QKeyEvent*>(event)) != 0) {
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

// Returning false keeps Tab and Shift+Tab from moving focus, so they reach keyPressEvent.
bool Edit::focusNextPrevChild(bool) { return false; }  // Tab belongs to the text

void Edit::keyPressEvent(QKeyEvent* event) {
    // Table commands come before typing, so a key bound in the table never inserts its text.
    if (const int command = commandOf(props_.keyboard, event)) {
        ExecCommand(command);
        return;
    }
    const QString text = event->text();
    // Keys that produce no text, or are held with Alt or Meta, go to the base class instead of
    // being typed.
    if (text.isEmpty() || (event->modifiers() & (Qt::AltModifier | Qt::MetaModifier))) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    core_.typeText(toCp932(text));
    afterAction();
}

void Edit::inputMethodEvent(QInputMethodEvent* event) {
    // Committed text is typed like keyboard input. The preedit string is only stored for painting,
    // and an event with an empty preedit clears it.
    if (!event->commitString().isEmpty()) {
        core_.typeText(toCp932(event->commitString()));
        afterAction();
    }
    preedit_ = event->preeditString();
    viewport()->update();
    event->accept();
}

QVariant Edit::inputMethodQuery(Qt::InputMethodQuery query) const {
    switch (query) {
    // Gives a 2 px wide, one-text-line-tall rectangle at the caret, where the input method can
    // place its candidate window.
    case Qt::ImCursorRectangle: {
        const ViewPos caret = core_.caretView();
        const VH at = ViewToDev(static_cast<long>(caret.row), static_cast<long>(caret.column));
        return QRect(static_cast<int>(at.h), static_cast<int>(at.v), 2, view_.textHeight());
    }
    case Qt::ImFont: return view_.font();
    // Input-method input is turned off while the editor is read-only.
    case Qt::ImEnabled: return !settings_.readOnly;
    // The surrounding text is the whole logical line holding the caret, converted from CP932.
    case Qt::ImSurroundingText: return fromCp932(core_.document().lineText(core_.caret().line));
    default: return QAbstractScrollArea::inputMethodQuery(query);
    }
}

void Edit::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    // With ControlIME the input method is on whenever the editor is entered.
    if (props_.info.ControlIME && !settings_.readOnly) QGuiApplication::inputMethod()->show();
    // Repaints so the view reflects the focus change.
    viewport()->update();
}

void Edit::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    // Repaints so the view reflects the loss of focus.
    viewport()->update();
}

// ---------------------------------------------------------------- links

std::optional<Edit::Link> Edit::linkAt(std::size_t row, std::size_t column) const {
    const EditDocument& doc = core_.document();
    // Rows past the last view row never hold a link.
    if (row >= core_.rows().viewLineCount()) return std::nullopt;
    const auto span = core_.rows().rowSpan(row);
    const std::string_view text = doc.lineText(span.line);
    // rowText is the slice of the logical line that this view row shows, so the offsets below are
    // relative to span.start.
    const std::string_view rowText = std::string_view(text).substr(span.start, span.end - span.start);
    const LineLayout& layout = core_.layout();
    // A column past the end of the row's text gives no link.
    if (column >= layout.columns(text, span.start, span.end)) return std::nullopt;
    const std::size_t at = layout.offsetAtColumn(text, span.start, span.end, column, -1) - span.start;
    const RunRules rules = runRules();
    // Only this row's text is classified, but whether it counts as a quote line is judged from the
    // whole logical line.
    const std::vector<Run> runs = classifyRow(rowText, isQuoteLine(text, rules, layout.leadBytes()), rules,
                                              layout.leadBytes());
    const int slotHere = slotAt(runs, at);
    // Only runs classed as URL or mail are links.
    if (slotHere != slot::kUrl && slotHere != slot::kMail) return std::nullopt;
    // from and to are relative to rowText. Adding span.start back gives offsets within the logical
    // line, which is how the Link stores them.
    const auto [from, to] = runAround(runs, rowText.size(), at);
    return Link{fromCp932(rowText.substr(from, to - from)), slotHere == slot::kMail, span.line, span.start + from,
                span.start + to};
}

void Edit::followLink(const Link& link) {
    // If the host has asked for the matching event, it gets the link text as a signal and the
    // editor opens nothing itself.
    if (link.mail ? wants(need_event::kLinkMailTo) : wants(need_event::kLinkURL)) {
        if (link.mail) {
            emit OnLinkMailTo(link.text);
        } else {
            emit OnLinkURL(link.text);
        }
        return;
    }
    // Mail links get a mailto: prefix. When the desktop cannot open the URL, a warning box is
    // shown.
    const QUrl url(link.mail ? QStringLiteral("mailto:") + link.text : link.text);
    if (!QDesktopServices::openUrl(url)) {
        prompts().message(this, QStringLiteral("このファイルは開けませんでした"), AppName(), EditPrompts::Icon::Warning);
    }
}

// ---------------------------------------------------------------- mouse

void Edit::selectAt(ViewPos pos, bool extend) {
    const EditDocument& doc = core_.document();
    const LogicalPos logical = core_.rows().viewToLogical(pos, 0);
    const Selection& sel = core_.selection();
    // When a box selection is extended, its anchor corner stays fixed and the opposite corner
    // moves to pos.
    if (sel.isBox() && extend) {
        core_.selectBox(sel.anchor, pos);
        return;
    }
    // Extends by whole words around the word first double-clicked. Say the anchor word spans
    // offsets 10..15. Dragging to a word at 3..7 selects from 15 back to 3, and dragging to 20..25
    // selects 10..25. Inside the anchor word, the selection stays 10..15.
    if (wordDrag_ && extend) {
        const std::string_view text = doc.lineText(logical.line);
        // An empty line gives an empty word at 0. The offset is clamped to the last byte because a
        // caret at line end has offset equal to the line's size.
        const auto [from, to] = text.empty() ? std::pair<std::size_t, std::size_t>{0, 0}
                                             : wordAt(text, std::min(logical.offset, text.size() - 1),
                                                      core_.layout().leadBytes());
        const LogicalPos wordStart{logical.line, from}, wordEnd{logical.line, to};
        if (wordStart < wordAnchor_.first) {
            core_.selectRange(wordAnchor_.second, wordStart);
        } else {
            core_.selectRange(wordAnchor_.first, std::max(wordEnd, wordAnchor_.second));
        }
        return;
    }
    core_.moveCaret(logical, extend);
}

void Edit::mousePressEvent(QMouseEvent* event) {
    // Only the left button is handled here.
    if (event->button() != Qt::LeftButton) return;
    setFocus(Qt::MouseFocusReason);
    // While text is being composed, a click only cancels the composition; the caret does not move.
    if (!preedit_.isEmpty()) {
        QGuiApplication::inputMethod()->reset();
        preedit_.clear();
        viewport()->update();
        return;
    }
    const QPoint point = event->position().toPoint();
    const ViewPos pos = view_.viewAtPixel(point);
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const bool alt = event->modifiers() & Qt::AltModifier;
    const Selection sel = core_.selection();
    // The gutter counts only when line numbers are shown and the view is not scrolled
    // horizontally.
    const bool inGutter = props_.info.ShowLineNumber && point.x() < view_.textLeft() && view_.firstColumn() == 0;
    pressPoint_ = point;
    lastMouse_ = point;

    // A press inside the character selection may start dragging it.
    if (!shift && !alt && !inGutter && sel.isCharacter() && !sel.line && sel.hasContent()) {
        const LogicalPos at = core_.rows().viewToLogical(pos, 0);
        // The selection end itself is outside, so a press just after the selection places the
        // caret normally.
        if (at >= core_.selectionStart() && at < core_.selectionEnd()) {
            drag_ = Drag::MaybeDragText;
            return;
        }
    }
    // When LinkDoubleClick is off, a single click opens a link. The probe point is shifted half a
    // cell left, the same adjustment used wherever the character under the mouse is wanted.
    if (!props_.info.LinkDoubleClick && !shift && !alt && !inGutter) {
        if (const auto link = linkAt(pos.row, view_.viewAtPixel(point - QPoint(view_.cellWidth() / 2, 0)).column)) {
            core_.cancelSelection();
            core_.moveCaret(core_.rows().viewToLogical(pos, 0));
            afterAction();
            followLink(*link);
            return;
        }
    }
    // A press extends the selection with Shift, or whenever a selection mode is active.
    const bool extend = shift || sel.mode;
    wordDrag_ = false;
    // A gutter press remembers its row and selects that whole row at once through extendTo.
    if (inGutter && !extend) {
        lineDragRow_ = pos.row;
        extendTo(point);
        drag_ = Drag::Select;
        return;
    }
    lineDragRow_.reset();
    // Alt without extending starts an empty box selection at the pressed cell.
    if (alt && !extend) {
        core_.selectBox(pos, pos);
    } else if (!extend) {
        core_.cancelSelection();
        core_.moveCaret(core_.rows().viewToLogical(pos, 0));
    } else if (sel.isBox()) {
        core_.selectBox(sel.anchor, pos);
    } else {
        core_.moveCaret(core_.rows().viewToLogical(pos, 0), true);
    }
    drag_ = Drag::Select;
    afterAction(false);
}

void Edit::mouseMoveEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    lastMouse_ = point;
    // With no drag in progress, only the cursor shape is chosen. The gutter gets an arrow, a link
    // gets a pointing hand, a character selection gets an arrow (hinting it can be dragged), and
    // everything else gets an I-beam.
    if (drag_ == Drag::None) {
        const ViewPos pos = view_.viewAtPixel(point - QPoint(view_.cellWidth() / 2, 0));
        const Selection& sel = core_.selection();
        Qt::CursorShape shape = Qt::IBeamCursor;
        if (props_.info.ShowLineNumber && point.x() < view_.textLeft()) {
            shape = Qt::ArrowCursor;
        } else if (linkAt(pos.row, pos.column)) {
            shape = Qt::PointingHandCursor;
        } else if (sel.isCharacter() && sel.hasContent()) {
            const LogicalPos at = core_.rows().viewToLogical(view_.viewAtPixel(point), 0);
            if (at >= core_.selectionStart() && at < core_.selectionEnd()) shape = Qt::ArrowCursor;
        }
        viewport()->setCursor(shape);
        return;
    }
    if (drag_ == Drag::MaybeDragText) {
        // The text drag starts only once the mouse has moved at least the platform's drag
        // distance, measured as a Manhattan length.
        if ((point - pressPoint_).manhattanLength() >= QApplication::startDragDistance()) startDrag();
        return;
    }
    // The auto-scroll timer runs only while the pointer is outside the viewport. The selection is
    // still extended on every move.
    const bool outside = !viewport()->rect().contains(point);
    if (outside && !autoScroll_.isActive()) autoScroll_.start();
    if (!outside) autoScroll_.stop();
    extendTo(point);
}

void Edit::extendTo(QPoint point) {
    const ViewPos pos = view_.viewAtPixel(point);
    const EditDocument& doc = core_.document();
    // A line drag selects whole rows. rowStart gives the document end for a row past the last one,
    // so a selection that includes the last row reaches the end of the text.
    if (lineDragRow_) {
        // Whole rows from the row where the drag began to the row under the mouse.
        const auto rowStart = [&](std::size_t row) {
            return row < core_.rows().viewLineCount() ? core_.rows().viewToLogical({row, 0}, -1) : doc.endPos();
        };
        const std::size_t first = std::min(*lineDragRow_, pos.row), last = std::max(*lineDragRow_, pos.row);
        // Dragging up from row 5 to row 2 selects from rowStart(6) back to rowStart(2), so the
        // caret ends at the top. Dragging down to row 8 selects rowStart(5) to rowStart(9).
        if (pos.row < *lineDragRow_) {
            core_.selectRange(rowStart(last + 1), rowStart(first));
        } else {
            core_.selectRange(rowStart(first), rowStart(last + 1));
        }
    } else {
        selectAt(pos, true);
    }
    afterAction();
}

void Edit::autoScrollTick() {
    // The timer stops itself once the selection drag has ended.
    if (drag_ != Drag::Select) {
        autoScroll_.stop();
        return;
    }
    const QRect area = viewport()->rect();
    // Each tick scrolls one row or one scrollbar step per edge. On the left, the edge is textLeft,
    // so a pointer over the gutter also scrolls left.
    if (lastMouse_.y() < area.top()) view_.scrollRows(-1);
    if (lastMouse_.y() > area.bottom()) view_.scrollRows(1);
    QScrollBar* h = horizontalScrollBar();
    if (lastMouse_.x() < view_.textLeft()) h->setValue(h->value() - 1);
    if (lastMouse_.x() > area.right()) h->setValue(h->value() + 1);
    // Re-extends to the last mouse point, since the text under it has moved.
    extendTo(lastMouse_);
}

void Edit::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // A possible text drag that never started was a plain click inside the selection.
    if (drag_ == Drag::MaybeDragText) {
        // Released without moving: the selection goes and the caret stays here.
        core_.cancelSelection();
        core_.moveCaret(core_.rows().viewToLogical(view_.viewAtPixel(event->position().toPoint()), 0));
        afterAction();
    }
    drag_ = Drag::None;
    autoScroll_.stop();
}

void Edit::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QPoint point = event->position().toPoint();
    // Double clicks in the line-number gutter are ignored.
    if (props_.info.ShowLineNumber && point.x() < view_.textLeft()) return;
    const ViewPos pos = view_.viewAtPixel(point - QPoint(view_.cellWidth() / 2, 0));
    EditDocument& doc = core_.document();
    core_.cancelSelection();
    const LogicalPos at = core_.rows().viewToLogical(pos, -1);
    core_.moveCaret(at);
    // When LinkDoubleClick is on, double-clicking a link opens it instead of selecting a word.
    if (props_.info.LinkDoubleClick) {
        if (const auto link = linkAt(pos.row, pos.column)) {
            afterAction();
            followLink(*link);
            return;
        }
    }
    const std::string_view text = doc.lineText(at.line);
    // Selects the word at the caret and keeps its bounds in wordAnchor_, so a following drag
    // extends by words in selectAt. On an empty line only the caret moves.
    if (!text.empty()) {
        const auto [from, to] = wordAt(text, std::min(at.offset, text.size() - 1), core_.layout().leadBytes());
        wordAnchor_ = {{at.line, from}, {at.line, to}};
        core_.selectRange(wordAnchor_.first, wordAnchor_.second);
        wordDrag_ = true;
    }
    lineDragRow_.reset();
    // Sets the drag to Select, so moving the mouse after the double click extends the selection.
    drag_ = Drag::Select;
    setFocus(Qt::MouseFocusReason);
    afterAction();
}

// ---------------------------------------------------------------- drag and drop

void Edit::startDrag() {
    // The press state is cleared first, because exec() below runs its own event loop until the
    // drop.
    drag_ = Drag::None;
    // The bounds are saved now because a drop into this editor changes the selection before exec()
    // returns.
    const LogicalPos start = core_.selectionStart(), end = core_.selectionEnd();
    auto* mime = new QMimeData;
    mime->setText(SelText());
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    // dropFromHere_ lets the drop handlers tell that the drag came from this editor.
    dropFromHere_ = true;
    dropCaret_.reset();
    // Move is the default action offered to the drop target.
    const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
    dropFromHere_ = false;
    // After a move to another target, the source text is deleted here. A move within this editor
    // was already done by dropEvent, which sets droppedHere_ so the text is not deleted twice.
    if (action == Qt::MoveAction && !droppedHere_) {
        core_.selectRange(start, end);
        core_.execCommand(cmd::kDelete);
    } else if (action == Qt::IgnoreAction) {
        core_.cancelSelection();
    }
    droppedHere_ = false;
    afterAction();
}

// A read-only editor refuses drops. Ctrl forces a copy, and Shift or a drag from this editor makes
// a move. Other drops copy.
static Qt::DropAction dropEffect(bool readOnly, bool fromHere, Qt::KeyboardModifiers modifiers) {
    if (readOnly) return Qt::IgnoreAction;
    if (modifiers & Qt::ControlModifier) return Qt::CopyAction;
    if ((modifiers & Qt::ShiftModifier) || fromHere) return Qt::MoveAction;
    return Qt::CopyAction;
}

void Edit::dragEnterEvent(QDragEnterEvent* event) {
    // Only drags that carry text are accepted.
    if (!event->mimeData()->hasText()) return;
    const Qt::DropAction action = dropEffect(settings_.readOnly, dropFromHere_, event->modifiers());
    if (action == Qt::IgnoreAction) return;
    event->setDropAction(action);
    event->accept();
}

void Edit::dragMoveEvent(QDragMoveEvent* event) {
    const Qt::DropAction action = dropEffect(settings_.readOnly, dropFromHere_, event->modifiers());
    if (action == Qt::IgnoreAction || !event->mimeData()->hasText()) {
        event->ignore();
        return;
    }
    const QPoint point = event->position().toPoint();
    // dropCaret_ marks the view cell where the text would land, so it can be painted.
    dropCaret_ = view_.viewAtPixel(point);
    lastMouse_ = point;
    // Hovering within one row pitch below the ruler, or above the bottom edge, scrolls one row per
    // move event.
    const int edge = view_.rowPitch();
    if (point.y() < view_.rulerHeight() + edge) view_.scrollRows(-1);
    if (point.y() > viewport()->height() - edge) view_.scrollRows(1);
    event->setDropAction(action);
    event->accept();
    viewport()->update();
}

void Edit::dragLeaveEvent(QDragLeaveEvent*) {
    dropCaret_.reset();
    viewport()->update();
}

void Edit::dropEvent(QDropEvent* event) {
    const Qt::DropAction action = dropEffect(settings_.readOnly, dropFromHere_, event->modifiers());
    if (action == Qt::IgnoreAction) return;
    EditDocument& doc = core_.document();
    const LogicalPos at = core_.rows().viewToLogical(view_.viewAtPixel(event->position().toPoint()), 0);
    // A drop onto the dragged text itself is refused and changes nothing.
    if (dropFromHere_ && at >= core_.selectionStart() && at < core_.selectionEnd()) {
        event->ignore();  // onto the dragged text itself: nothing happens
        return;
    }
    const std::string text = toCp932(event->mimeData()->text());
    // The deletion and the insertion below both happen within the lifetime of this Group.
    EditDocument::Group group(doc);
    LogicalPos insertAt = at;
    if (dropFromHere_ && action == Qt::MoveAction) {
        // Move within this editor: take the text out first, keeping the drop point.
        const LogicalPos start = core_.selectionStart(), end = core_.selectionEnd();
        // Positions are turned into serial offsets so the drop point can be corrected after
        // deletion. With the selection at 10..14, a drop at 20 lands at 16, and a drop at 5 stays
        // at 5. A drop inside the selection was refused above, so serial > s0 means the drop was
        // after the selection.
        const std::uint64_t serial = doc.logicalToSerial(at);
        const std::uint64_t s0 = doc.logicalToSerial(start), s1 = doc.logicalToSerial(end);
        doc.deleteRange(start, end);
        insertAt = doc.serialToLogical(serial > s0 ? serial - (s1 - s0) : serial);
        // Tells startDrag that the move is finished, so it does not delete the source again.
        droppedHere_ = true;
    }
    const LogicalPos after = doc.insertText(insertAt, text);
    // The inserted text is left selected.
    core_.selectRange(insertAt, after);
    dropCaret_.reset();
    event->setDropAction(action);
    event->accept();
    afterAction();
}

// ---------------------------------------------------------------- context menu

QMenu* Edit::buildContextMenu(const QString& link) {
    auto* menu = new QMenu(this);
    for (const int id : kMenuCommands) {
        // An id of 0 in kMenuCommands becomes a separator.
        if (id == 0) {
            menu->addSeparator();
            continue;
        }
        QString text = commandName(id);
        if (!link.isEmpty() && id == cmd::kOpenLink) {
            // A link counts as a mail address when it contains '@' but no "://". The open entry
            // then shows the link itself instead of the plain command name.
            const bool mail = link.contains('@') && !link.contains(QStringLiteral("://"));
            text = (mail ? QStringLiteral("%1 へメール送信") : QStringLiteral("%1 を表示")).arg(link);
        }
        // Any keys bound to the command are shown after a tab, which QMenu shows as the shortcut
        // column.
        const QString keys = keyNamesOf(props_.keyboard, id);
        if (!keys.isEmpty()) text += '\t' + keys;
        QAction* action = menu->addAction(text);
        // A command with no status is treated as unavailable. Only checked commands are made
        // checkable, so unchecked toggles show no check mark.
        const int status = QueryStatus(id).value_or(cmd::kUnavailable);
        action->setEnabled(status != cmd::kUnavailable);
        action->setCheckable(status == cmd::kChecked);
        action->setChecked(status == cmd::kChecked);
        action->setData(id);
        // Each entry runs the same ExecCommand path as a key from the table.
        connect(action, &QAction::triggered, this, [this, id] { ExecCommand(id); });
    }
    return menu;
}

void Edit::contextMenuEvent(QContextMenuEvent* event) {
    // A menu opened from the keyboard appears at the caret: its x is the caret column and its y is
    // the top of the caret's row.
    const QPoint point = event->reason() == QContextMenuEvent::Mouse
                             ? event->pos()
                             : QPoint(static_cast<int>(ViewToDev(static_cast<long>(core_.caretView().row),
                                                                 static_cast<long>(core_.caretView().column)).h),
                                      static_cast<int>(ViewToDev(static_cast<long>(core_.caretView().row), 0).v));
    const ViewPos pos = view_.viewAtPixel(point - QPoint(view_.cellWidth() / 2, 0));
    const auto link = linkAt(pos.row, pos.column);
    // With SelLinkContextMenu, right-clicking a link first selects the link's text.
    if (link && props_.info.SelLinkContextMenu) {
        core_.selectRange({link->line, link->from}, {link->line, link->to});
        afterAction(false);
    }
    // When the host wants the event, it receives the global position and any link text, and no
    // built-in menu is shown.
    if (wants(need_event::kContextMenu)) {
        emit OnContextMenu(event->globalPos().x(), event->globalPos().y(), link ? link->text : QString());
        return;
    }
    // Any mouse drag in progress ends before the menu takes over the mouse.
    drag_ = Drag::None;
    autoScroll_.stop();
    QMenu* menu = buildContextMenu(link ? link->text : QString());
    // popup() does not block, and the menu deletes itself once closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

}  // namespace tolvar::quillo
