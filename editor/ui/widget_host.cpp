/*
 * Meets the editor core's host calls with Qt. Messages go through the replaceable prompts, with
 * the core's icon mapped to the prompt's. Clipboard text is converted from CP932 bytes to QString
 * on the way out and back on the way in. A column block is marked by an extra, empty entry in the
 * column format, and reading the clipboard reports whether that entry is present.
 */
#include "editor/ui/widget_host.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethod>
#include <QMimeData>
#include <QWidget>

#include "editor/ui/cp932_qstring.h"

namespace tolvar::quillo {

// Any icon other than Warning is shown as information.
void WidgetHost::messageBox(const std::string& text, const std::string& caption, Icon icon) {
    prompts_->message(&owner_, QString::fromStdString(text), QString::fromStdString(caption),
                      icon == Icon::Warning ? EditPrompts::Icon::Warning : EditPrompts::Icon::Information);
}

bool WidgetHost::putClipboard(const ClipboardText& content) {
    QClipboard* board = QGuiApplication::clipboard();
    if (!board) return false;
    // The clipboard takes ownership of the data handed to setMimeData.
    auto* data = new QMimeData;
    data->setText(fromCp932(content.text));
    if (content.columnBlock) data->setData(kColumnFormat, QByteArray());
    board->setMimeData(data);
    return true;
}

std::optional<ClipboardText> WidgetHost::clipboard() {
    QClipboard* board = QGuiApplication::clipboard();
    if (!board) return std::nullopt;
    const QMimeData* data = board->mimeData();
    // Data without text gives no content, even when the column marker is present.
    if (!data || !data->hasText()) return std::nullopt;
    return ClipboardText{toCp932(data->text()), data->hasFormat(kColumnFormat)};
}

bool WidgetHost::clipboardHasText() {
    QClipboard* board = QGuiApplication::clipboard();
    const QMimeData* data = board ? board->mimeData() : nullptr;
    return data && data->hasText();
}

bool WidgetHost::inputMethodOpen() const {
    QInputMethod* method = QGuiApplication::inputMethod();
    return method && method->isVisible();
}

}  // namespace tolvar::quillo
