// Random keys, mouse strokes and commands against the control on the
// offscreen platform; after every event the caret and the selection must lie
// inside the text.
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdint>
#include <cstdlib>

#include "editor/core/keyboard_table.h"
#include "editor/ui/Edit.h"
#include "editor/ui/key_codes.h"
#include "platform/registry.h"

namespace {

// Swallows beeps and messages, so no modal box blocks a run.
class SilentPrompts : public tolvar::quillo::EditPrompts {
public:
    void beep() override {}
    void message(QWidget*, const QString&, const QString&, Icon) override {}
};

// The application lives to the end of the process: Qt's own globals go first
// at exit, and an application destroyed after them crashes.
void startApplication() {
    // Static, because QApplication keeps argc and argv and they must outlive it.
    static int argc = 1;
    static char name[] = "fuzz_edit_widget";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        // The platform must be chosen before the application is made.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    (void)app;
}

// One registry for the process, opened once; a control of its own for each
// input, so that state a control keeps (timers, a pending drag, caches)
// never carries over to the next input.
tolvar::Registry& registry() {
    static QTemporaryDir* dir = new QTemporaryDir;
    static tolvar::Registry* opened = new tolvar::Registry(dir->filePath("HKCU.db").toStdString());
    return *opened;
}

struct Fixture {
    // The prompts are set before show, so nothing shown can reach the system boxes.
    Fixture() : edit(registry()) {
        edit.setPrompts(prompts);
        edit.resize(300, 200);
        edit.show();
    }
    // Declared before edit, so the prompts are made before the control and destroyed after it.
    SilentPrompts prompts;
    tolvar::quillo::Edit edit;
};

// Plain letters, space, tab, wide and halfwidth characters, both line-break characters, address-
// and link-like text, and a control character.
const char* const kPieces[] = {"a", "Z", " ", "\t", "漢", "字", "か", "ﾊ", "ﾟ", "\r", "\n", "x@y.z", "http://a.b/c", "\x01"};

// Commands that open windows of their own are left out; the dialogs' work
// is reached through the control's members instead.
const int kCommands[] = {57634, 57635, 57637, 32776, 32857, 32858, 32777, 32813, 57642, 32847, 32848, 32849,
                         57643, 57644, 32881, 32787, 32788, 32789, 32812, 32814, 32815, 32816, 32852, 32853,
                         32854, 32810, 32811, 32779, 32844, 32780, 32781, 32785, 32786, 32834, 32835, 57640,
                         32823, 32850, 32851, 32824, 32782, 32783, 32825, 32826, 32827, 32836, 32778, 32790,
                         32791, 32792, 32793, 32794, 32795, 32796, 32797, 32798, 32799, 32800, 32801, 32802,
                         32803, 32804, 32805, 32806, 32807, 32808, 32809, 32817, 32818, 32819, 32820, 32821,
                         32822, 32859, 32860, 32861, 32862};

// Bits 0, 1 and 2 give Shift, Alt and Ctrl: 5 gives Shift+Ctrl.
Qt::KeyboardModifiers modifiersOf(std::uint8_t bits) {
    Qt::KeyboardModifiers m;
    if (bits & 1) m |= Qt::ShiftModifier;
    if (bits & 2) m |= Qt::AltModifier;
    if (bits & 4) m |= Qt::ControlModifier;
    return m;
}

// Aborts, which the fuzzer records as a crash, when the caret or the selection leaves the text.
void check(tolvar::quillo::Edit& edit) {
    tolvar::quillo::EditorCore& core = edit.core();
    const auto& doc = core.document();
    const auto caret = core.caret();
    const std::size_t rows = core.rows().viewLineCount();
    // An offset equal to the line's length is allowed: the caret may stand at the line's end.
    bool ok = caret.line < doc.lineCount() && caret.offset <= doc.lineLength(caret.line);
    ok = ok && core.caretView().row < rows;
    const auto& sel = core.selection();
    if (sel.exists) ok = ok && sel.anchor.row < rows && sel.extent.row < rows;
    ok = ok && core.selectionStart() <= doc.endPos() && core.selectionEnd() <= doc.endPos();
    if (!ok) std::abort();
}

}  // namespace

// Fontconfig keeps the caches Qt asks it for until the process ends; they
// are not ours to free, and every other leak is still reported.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    startApplication();
    Fixture fixture;
    tolvar::quillo::Edit& edit = fixture.edit;
    // The input's size picks one of three wrap modes and turns line numbers on for odd sizes.
    edit.setWrapMode(size % 3);
    edit.setShowLineNumber(size % 2);
    // The start text mixes CRLF and LF ends, a tab, an empty line, wide and halfwidth characters,
    // and a link.
    edit.setText(QStringLiteral("漢字かなabc def\r\nsecond line\tx\nthird ﾊﾟ http://a.b/c\r\n\r\nend"));
    QWidget* viewport = edit.viewport();
    const auto& table = tolvar::quillo::defaultKeyboard();
    // Four bytes make one event, with at most 300 events per input.
    for (std::size_t i = 0; i + 3 < size && i < 4 * 300; i += 4) {
        const std::uint8_t op = data[i], a = data[i + 1], b = data[i + 2], c = data[i + 3];
        // Kept inside the control's 300 by 200 size.
        const QPointF point(a % 300, b % 200);
        switch (op % 9) {
        case 0: {
            // Two bytes pick a binding from the default keyboard table, which is then sent as its
            // key and modifiers.
            const tolvar::quillo::AccelEntry& entry = table[(a | (b << 8)) % table.size()];
            Qt::KeyboardModifiers m;
            if (entry.flags & tolvar::quillo::accel_flag::kShift) m |= Qt::ShiftModifier;
            if (entry.flags & tolvar::quillo::accel_flag::kCtrl) m |= Qt::ControlModifier;
            if (entry.flags & tolvar::quillo::accel_flag::kAlt) m |= Qt::AltModifier;
            const int key = tolvar::quillo::qtKeyOf(entry.key);
            // Commands that open dialogs are reached directly, not through keys.
            if (entry.command == 57636 || entry.command == 57641 || entry.command == 32837 ||
                entry.command == 32842 || entry.command == 32831) {
                break;
            }
            QKeyEvent key1(QEvent::KeyPress, key, m);
            QApplication::sendEvent(&edit, &key1);
            break;
        }
        case 1: {
            const QString text = QString::fromUtf8(kPieces[a % std::size(kPieces)]);
            // Key code 0 with text, as plain typing.
            QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, text);
            QApplication::sendEvent(&edit, &key);
            break;
        }
        case 2: {
            QMouseEvent press(QEvent::MouseButtonPress, point, viewport->mapToGlobal(point), Qt::LeftButton,
                              Qt::LeftButton, modifiersOf(c));
            QApplication::sendEvent(viewport, &press);
            break;
        }
        case 3: {
            // A drag of the selection runs its own loop: a release ends it.
            QTimer::singleShot(0, viewport, [viewport, point] {
                QMouseEvent release(QEvent::MouseButtonRelease, point, viewport->mapToGlobal(point),
                                    Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
                QApplication::sendEvent(viewport, &release);
            });
            QMouseEvent move(QEvent::MouseMove, point, viewport->mapToGlobal(point), Qt::NoButton, Qt::LeftButton,
                             modifiersOf(c));
            QApplication::sendEvent(viewport, &move);
            break;
        }
        case 4: {
            QMouseEvent release(QEvent::MouseButtonRelease, point, viewport->mapToGlobal(point), Qt::LeftButton,
                                Qt::NoButton, modifiersOf(c));
            QApplication::sendEvent(viewport, &release);
            break;
        }
        case 5: {
            QMouseEvent dbl(QEvent::MouseButtonDblClick, point, viewport->mapToGlobal(point), Qt::LeftButton,
                            Qt::LeftButton, modifiersOf(c));
            QApplication::sendEvent(viewport, &dbl);
            break;
        }
        case 6: edit.ExecCommand(kCommands[(a | (b << 8)) % std::size(kCommands)]); break;
        case 7:
            switch (a % 6) {
            case 0: edit.setSelText(QString::fromUtf8(kPieces[b % std::size(kPieces)])); break;
            // The cases drive the control's members directly with small values taken from the
            // bytes.
            case 1: edit.setSelStart(b * 3 + c); break;
            case 2: edit.setSelLength(b); break;
            case 3: edit.SetCaretPos(c & 1, b % 8, c % 40); break;
            case 4: edit.jumpToLine(b % 9, c & 1); break;
            case 5: edit.runConversion(c & 1, b & 0x3F, c & 2); break;
            }
            break;
        case 8:
            switch (a % 5) {
            case 0: edit.findFromDialog(QString::fromUtf8(kPieces[b % std::size(kPieces)]), c & 1, c & 2); break;
            case 1: edit.replaceFromDialog(QString::fromUtf8(kPieces[b % std::size(kPieces)]), "R", c & 1); break;
            case 2: edit.setMarginNormal(b); break;
            case 3: edit.setTabSpace(b % 20); break;
            case 4: {
                const std::size_t rows = edit.core().rows().viewLineCount();
                // The rows are taken modulo the row count, so both corners lie on existing rows.
                edit.core().selectBox({b % rows, c % 30u}, {a % rows, b % 25u});
                break;
            }
            }
            break;
        }
        // Lets posted events and timers run before the invariants are checked.
        QApplication::processEvents();
        check(edit);
    }
    // Ends any press still held before the control goes.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(1, 1), viewport->mapToGlobal(QPointF(1, 1)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &release);
    for (QDialog* dialog : edit.findChildren<QDialog*>()) delete dialog;
    return 0;
}
