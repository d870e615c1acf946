// qxmarq-demo: hosts one marquee in a window, or with --shot renders it
// offscreen, advances it a number of ticks and writes its picture.
#include <QApplication>
#include <QCommandLineParser>
#include <QTextStream>
#include <cstring>
#include <iostream>

#include "marquee/ui/QXMarquee.h"
#include "platform/program_version.h"

namespace {

bool hasOption(int argc, char** argv, const char* name) {
    const std::size_t length = std::strlen(name);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], name, length) == 0 && (argv[i][length] == '\0' || argv[i][length] == '=')) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (hasOption(argc, argv, "--version")) {
        tolvar::printVersion(std::cout, "qxmarq-demo");
        return 0;
    }
    // Neither a picture nor the usage needs a display.
    if (hasOption(argc, argv, "--shot") || hasOption(argc, argv, "--help") || hasOption(argc, argv, "-h")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("qxmarq-demo"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Shows TEXT scrolling in a marquee."));
    parser.addHelpOption();
    parser.addOption(QCommandLineOption(QStringLiteral("version"), QStringLiteral("Print the version and end.")));
    const QCommandLineOption width(QStringLiteral("width"), QStringLiteral("Width in pixels."), QStringLiteral("W"),
                                   QStringLiteral("300"));
    const QCommandLineOption height(QStringLiteral("height"), QStringLiteral("Height in pixels."),
                                    QStringLiteral("H"), QStringLiteral("40"));
    const QCommandLineOption direction(QStringLiteral("direction"), QStringLiteral("Direction 0-3."),
                                       QStringLiteral("N"));
    const QCommandLineOption frame(QStringLiteral("frame"), QStringLiteral("Frame 0-5."), QStringLiteral("N"));
    const QCommandLineOption justification(QStringLiteral("justification"), QStringLiteral("Justification 0-2."),
                                           QStringLiteral("N"));
    const QCommandLineOption increment(QStringLiteral("tick-increment"), QStringLiteral("Pixels per tick."),
                                       QStringLiteral("N"));
    const QCommandLineOption ticks(QStringLiteral("ticks"), QStringLiteral("Ticks to advance before the shot."),
                                   QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption shot(QStringLiteral("shot"), QStringLiteral("Write the picture to FILE.png and end."),
                                  QStringLiteral("FILE.png"));
    parser.addOptions({width, height, direction, frame, justification, increment, ticks, shot});
    parser.addPositionalArgument(QStringLiteral("TEXT"), QStringLiteral("Text with format codes."));
    parser.process(app);

    QTextStream err(stderr);
    bool allNumbers = true;
    auto number = [&](const QCommandLineOption& option) {
        bool ok = false;
        const int value = parser.value(option).toInt(&ok);
        if (!ok) {
            err << "qxmarq-demo: --" << option.names().first() << " needs a number\n";
            allNumbers = false;
        }
        return value;
    };

    tolvar::marquee::QXMarquee marquee;
    marquee.setWindowTitle(QStringLiteral("qxmarq-demo"));
    marquee.resize(number(width), number(height));
    if (parser.isSet(direction)) marquee.setDirection(number(direction));
    if (parser.isSet(frame)) marquee.setFrame(number(frame));
    if (parser.isSet(justification)) marquee.setJustification(number(justification));
    if (parser.isSet(increment)) marquee.setTickIncrement(number(increment));
    const int tickCount = number(ticks);
    if (!parser.positionalArguments().isEmpty()) marquee.setText(parser.positionalArguments().join(QLatin1Char(' ')));
    if (!allNumbers || marquee.width() <= 0 || marquee.height() <= 0) {
        if (allNumbers) err << "qxmarq-demo: the size must be positive\n";
        return 2;
    }

    if (!parser.isSet(shot)) {
        marquee.show();
        return QApplication::exec();
    }
    marquee.grab();  // lays the content out, so that ticks know its size
    for (int i = 0; i < tickCount; ++i) marquee.advanceTick();
    const QString file = parser.value(shot);
    if (!marquee.grab().save(file, "PNG")) {
        err << "qxmarq-demo: cannot write " << file << "\n";
        return 1;
    }
    return 0;
}
