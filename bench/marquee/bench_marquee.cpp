// Runs itself once per case under callgrind, collecting only the measured
// loop, and prints instructions per operation. Without valgrind it prints
// wall-clock times only.
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <valgrind/callgrind.h>

#include "marquee/ui/QXMarquee.h"

namespace {

// Timed runs per case; the warm-up runs below happen before timing and collection start.
constexpr int kRepeats = 200;
constexpr int kWarmUp = 20;

struct Case {
    const char* name;
    const char* what;
};

// The names are matched in `prepare`; any name it does not recognise falls through to the drawText
// operation.
const Case kCases[] = {
    {"tick", "one tick (offset and invalidate)"},
    {"tick+paint", "one tick and the paint it causes (ours)"},
    {"rebuild+paint", "rendering the content again and painting"},
    {"drawText", "peer: drawing the whole text on every tick"},
};

// The piece is repeated, then cut to exactly 2000 QString units.
QString longText() {
    // 2 000 characters of mixed Japanese and Latin text with format codes.
    const QString piece = QStringLiteral("<COLOR R200>監視<COLOR>中のアプリケーション Tolvar marquee ｱｲｳｴｵ ");
    QString text;
    while (text.size() < 2000) text += piece;
    text.truncate(2000);
    return text;
}

// Sets up a marquee painting into `canvas` and returns the operation of the case.
std::function<void()> prepare(const QString& name, tolvar::marquee::QXMarquee& marquee, QImage& canvas) {
    // One render happens before any operation, so the first warm-up does not carry the initial
    // layout alone.
    marquee.resize(canvas.size());
    marquee.setTickIncrement(1);
    marquee.setText(longText());
    marquee.render(&canvas);
    // Every lambda captures `marquee` and `canvas` by reference; both are locals of `measure` that
    // outlive the returned function.
    if (name == QLatin1String("tick")) return [&] { marquee.advanceTick(); };
    if (name == QLatin1String("tick+paint")) return [&] {
        marquee.advanceTick();
        marquee.render(&canvas);
    };
    if (name == QLatin1String("rebuild+paint")) return [&] {
        marquee.setRedraw(true);
        marquee.render(&canvas);
    };
    // The peer keeps its own copy of the text and moves it one pixel left per call (`--offset`),
    // matching a tick increment of 1; baseline 28 lies inside the 40-pixel canvas.
    return [&, text = longText(), offset = 0]() mutable {
        QPainter painter(&canvas);
        painter.fillRect(canvas.rect(), Qt::white);
        painter.setFont(marquee.font());
        painter.drawText(--offset, 28, text);
    };
}

int measure(const QString& name, int argc, char** argv) {
    // Must be set before QApplication is built so no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    tolvar::marquee::QXMarquee marquee;
    QImage canvas(400, 40, QImage::Format_RGB32);
    const std::function<void()> operation = prepare(name, marquee, canvas);
    for (int i = 0; i < kWarmUp; ++i) operation();
    const auto start = std::chrono::steady_clock::now();
    // With --collect-atstart=no, callgrind counts only what runs between the two toggles, the
    // timed loop. Without valgrind the macros do nothing.
    CALLGRIND_TOGGLE_COLLECT;
    for (int i = 0; i < kRepeats; ++i) operation();
    CALLGRIND_TOGGLE_COLLECT;
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Microseconds per operation, read back by wallClockMicros.
    std::printf("%.1f\n", std::chrono::duration<double, std::micro>(elapsed).count() / kRepeats);
    return 0;
}

// Runs this program in measure mode under callgrind and takes the first number after the colon of
// the totals or summary line. It returns -1 when valgrind runs past 10 minutes, exits non-zero,
// leaves no readable file or no such line.
long long callgrindInstructions(const QString& self, const QString& name, const QString& outFile) {
    QProcess valgrind;
    valgrind.start(QStringLiteral("valgrind"),
                   {QStringLiteral("--tool=callgrind"), QStringLiteral("--collect-atstart=no"),
                    QStringLiteral("--callgrind-out-file=") + outFile, QStringLiteral("--quiet"), self,
                    QStringLiteral("--measure"), name});
    if (!valgrind.waitForFinished(600000) || valgrind.exitCode() != 0) return -1;
    QFile out(outFile);
    if (!out.open(QIODevice::ReadOnly)) return -1;
    while (!out.atEnd()) {
        const QByteArray line = out.readLine().trimmed();
        if (line.startsWith("totals:") || line.startsWith("summary:"))
            return line.mid(line.indexOf(':') + 1).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// A separate run without valgrind, whose times are not slowed by it; -1 if it takes over 2
// minutes.
double wallClockMicros(const QString& self, const QString& name) {
    QProcess run;
    run.start(self, {QStringLiteral("--measure"), name});
    if (!run.waitForFinished(120000)) return -1;
    return run.readAllStandardOutput().trimmed().toDouble();
}

}  // namespace

int main(int argc, char** argv) {
    // Child mode. argc 1 keeps the measure arguments away from QApplication.
    if (argc == 3 && std::strcmp(argv[1], "--measure") == 0) return measure(QString::fromLocal8Bit(argv[2]), 1, argv);

    QCoreApplication app(argc, argv);
    const QString self = QCoreApplication::applicationFilePath();
    const bool haveValgrind = !QStandardPaths::findExecutable(QStringLiteral("valgrind")).isEmpty();
    QTemporaryDir dir;
    std::printf("QXMarquee, 2000-character text, 400 x 40 control, %d repetitions per case\n", kRepeats);
    std::printf("%-14s %16s %12s  %s\n", "case", "instructions/op", "us/op", "what");
    for (const Case& c : kCases) {
        const QString name = QString::fromLatin1(c.name);
        const long long instructions =
            haveValgrind ? callgrindInstructions(self, name, dir.filePath(name + QStringLiteral(".out"))) : -1;
        const double micros = wallClockMicros(self, name);
        // Total instructions of the 200 runs divided into a per-operation count.
        if (instructions >= 0)
            std::printf("%-14s %16lld %12.1f  %s\n", c.name, instructions / kRepeats, micros, c.what);
        else
            std::printf("%-14s %16s %12.1f  %s\n", c.name, "n/a", micros, c.what);
        // Each row appears as soon as its case finishes.
        std::fflush(stdout);
    }
    return 0;
}
