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

// Runs before any parser exists. It matches the exact argument or name=value; for example,
// "--version" and "--version=x" match but "--versions" does not.
bool hasOption(int argc, char** argv, const char* name) {
    const std::size_t length = std::strlen(name);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], name, length) == 0 && (argv[i][length] == '\0' || argv[i][length] == '=')) return true;
    return false;
}

// Status 2 marks a usage error, distinct from the 1 returned when the picture cannot be written.
int usageError(const QString& why) {
    QTextStream(stderr) << "qxmarq-demo: " << why << "\nUsage: qxmarq-demo [options] TEXT\n"
                        << "Try 'qxmarq-demo --help' for more.\n";
    return 2;
}

QStringList argumentsOf(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

}  // namespace

int main(int argc, char** argv) {
    // Answered before QApplication exists, so printing the version needs no display.
    if (hasOption(argc, argv, "--version")) {
        tolvar::printVersion(std::cout, "qxmarq-demo");
        return 0;
    }
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Shows TEXT scrolling in a marquee."));
    const QCommandLineOption help = parser.addHelpOption();
    // Registered only so the parsers accept it and help lists it; it has already been handled
    // above.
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

    // Neither a picture, the usage nor a usage error needs a display. What
    // does not parse here may still be Qt's own options (-platform), which
    // the application takes out before the second parse.
    const bool parsedBeforeQt = parser.parse(argumentsOf(argc, argv));
    // The offscreen platform is forced only when the first parse fails or --shot or --help is
    // given; otherwise Qt keeps its usual platform.
    if (!parsedBeforeQt || parser.isSet(shot) || parser.isSet(help)) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("qxmarq-demo"));
    // QApplication::arguments() no longer holds Qt's own options, so a failure here is a real
    // usage error.
    if (!parser.parse(QApplication::arguments())) return usageError(parser.errorText());
    // showHelp prints the help and exits the process with status 0.
    if (parser.isSet(help)) parser.showHelp(0);

    QStringList notNumbers;
    // A value that does not parse adds the option's name to notNumbers and yields 0. The check
    // comes after all options are read, so every bad option is reported in one message.
    auto number = [&](const QCommandLineOption& option) {
        bool ok = false;
        const int value = parser.value(option).toInt(&ok);
        if (!ok) notNumbers << QStringLiteral("--") + option.names().first();
        return value;
    };

    tolvar::marquee::QXMarquee marquee;
    marquee.setWindowTitle(QStringLiteral("qxmarq-demo"));
    // A bad width or height resizes to 0 here, but the number error is reported before the size
    // check.
    marquee.resize(number(width), number(height));
    if (parser.isSet(direction)) marquee.setDirection(number(direction));
    if (parser.isSet(frame)) marquee.setFrame(number(frame));
    if (parser.isSet(justification)) marquee.setJustification(number(justification));
    if (parser.isSet(increment)) marquee.setTickIncrement(number(increment));
    const int tickCount = number(ticks);
    // Several positional arguments are joined with single spaces into one text.
    if (!parser.positionalArguments().isEmpty()) marquee.setText(parser.positionalArguments().join(QLatin1Char(' ')));
    if (!notNumbers.isEmpty()) {
        return usageError(notNumbers.join(QStringLiteral(", ")) + QStringLiteral(" needs a number"));
    }
    // Catches zero or negative sizes that did parse as numbers.
    if (marquee.width() <= 0 || marquee.height() <= 0) return usageError(QStringLiteral("the size must be positive"));

    if (!parser.isSet(shot)) {
        marquee.show();
        return QApplication::exec();
    }
    marquee.grab();  // lays the content out, so that ticks know its size
    // Ticks are advanced directly rather than by the timer, so the shot depends only on the tick
    // count.
    for (int i = 0; i < tickCount; ++i) marquee.advanceTick();
    const QString file = parser.value(shot);
    // A file that cannot be written ends with status 1.
    if (!marquee.grab().save(file, "PNG")) {
        QTextStream(stderr) << "qxmarq-demo: cannot write " << file << "\n";
        return 1;
    }
    return 0;
}
