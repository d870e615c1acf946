// Wall-clock figures of the editor control against QPlainTextEdit, on Qt's
// offscreen platform: one page painted while scrolling page by page from the
// middle of the text, and one typed character at the middle with the repaint
// it causes. Each for 10 000 and 1 000 000 lines, with the ratios.
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>

#include "editor/ui/Edit.h"
#include "platform/registry.h"

namespace {

constexpr int kPages = 150;  // from the middle, within the shorter text
constexpr int kWarmUp = 20;
constexpr int kTyped = 200;
const QSize kSize(800, 600);

QString documentOf(int lines) {
    QString text;
    text.reserve(lines * 48);
    for (int i = 0; i < lines; ++i) {
        text += QStringLiteral("%1: これは試験用の文章です。 The quick brown fox ｶﾀｶﾅ\r\n").arg(i, 7, 10, QChar('0'));
    }
    return text;
}

double millisecondsPer(int count, const std::function<void(int)>& step) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) step(i);
    const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
    return spent.count() / count;
}

struct Figures {
    double page = 0, typed = 0;
};

void paint(QWidget* viewport, QImage& image) { viewport->render(&image); }

// Pages from the middle of the text, then characters typed where placeCaret
// put the caret, each with the repaint of the viewport.
Figures measure(QAbstractScrollArea& edit, int lines, const std::function<void()>& placeCaret) {
    QImage image(edit.viewport()->size(), QImage::Format_RGB32);
    QScrollBar* bar = edit.verticalScrollBar();
    // Warm the glyph caches first, then start from the middle.
    for (int i = 0; i < kWarmUp; ++i) {
        bar->setValue(lines / 4 + i * bar->pageStep());
        paint(edit.viewport(), image);
    }
    bar->setValue(lines / 2);
    paint(edit.viewport(), image);
    Figures figures;
    figures.page = millisecondsPer(kPages, [&](int) {
        bar->setValue(bar->value() + bar->pageStep());
        paint(edit.viewport(), image);
    });
    placeCaret();
    figures.typed = millisecondsPer(kTyped, [&](int) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QApplication::sendEvent(&edit, &key);
        paint(edit.viewport(), image);
    });
    return figures;
}

Figures measureQuillo(tolvar::Registry& registry, const QString& text, int lines) {
    tolvar::quillo::Edit edit(registry);
    edit.resize(kSize);
    edit.show();
    edit.setShowLineNumber(true);
    edit.setText(text);
    return measure(edit, lines, [&] { edit.SetCaretPos(true, lines / 2, 10); });
}

Figures measurePeer(const QString& text, int lines) {
    QPlainTextEdit edit;
    edit.resize(kSize);
    edit.show();
    edit.setPlainText(text);
    return measure(edit, lines, [&] {
        QTextCursor cursor(edit.document()->findBlockByNumber(lines / 2));
        cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 10);
        edit.setTextCursor(cursor);
    });
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    tolvar::Registry registry(dir.filePath("HKCU.db").toStdString());

    const int sizes[2] = {10'000, 1'000'000};
    Figures ours[2], peer[2];
    for (int k = 0; k < 2; ++k) {
        const QString text = documentOf(sizes[k]);
        ours[k] = measureQuillo(registry, text, sizes[k]);
        peer[k] = measurePeer(text, sizes[k]);
    }
    std::printf("%-34s %12s %12s %9s\n", "ms per operation", "10 000", "1 000 000", "1M/10k");
    const auto row = [](const char* name, double small, double large) {
        std::printf("%-34s %12.4f %12.4f %9.2f\n", name, small, large, large / small);
    };
    row("Quillo: paint a page (scrolling)", ours[0].page, ours[1].page);
    row("QPlainTextEdit: paint a page", peer[0].page, peer[1].page);
    row("Quillo: typed character + repaint", ours[0].typed, ours[1].typed);
    row("QPlainTextEdit: typed + repaint", peer[0].typed, peer[1].typed);
    std::printf("Quillo / QPlainTextEdit: page %.2f and %.2f, typed %.2f and %.2f (10 000 and 1 000 000 lines)\n",
                ours[0].page / peer[0].page, ours[1].page / peer[1].page, ours[0].typed / peer[0].typed,
                ours[1].typed / peer[1].typed);
    return 0;
}
