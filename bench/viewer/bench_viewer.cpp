// Opens a generated log of about 1 GB (ten million lines as the monitoring
// engine writes them, Japanese content included) and measures, each in a
// process of its own so that peak memory is the process's own:
//   core    indexing the file and supplying its first rows (no window);
//   window  the viewer window shown offscreen with its first rows painted;
//   iconv   `iconv -f CP932 -t UTF-8 FILE > /dev/null`, the whole conversion.
// Then the time to scroll the window to rows across the file, beside the same
// for a small file, and the window on two files of one 20 MB line each (text
// without a TAB, and TABs only). The generated files live in the temporary
// folder (TMPDIR, else /tmp) and are deleted at the end.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QTableView>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/program_version.h"
#include "viewer/core/log_records.h"
#include "viewer/core/row_supply.h"
#include "viewer/ui/LogFileOpener.h"
#include "viewer/ui/frmLogView.h"

// Passed to posix_spawnp so the children inherit this environment.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace tolvar::kelvo;

constexpr std::uint64_t kBigFileBytes = 1'000'000'000;
constexpr std::uint64_t kSmallFileBytes = 1'000'000;
constexpr std::uint64_t kLongLineBytes = 20'000'000;
constexpr int kFirstRows = 40;

constexpr const char* kUsage =
    "usage: bench_viewer [--rounds N] [--keep]\n"
    "Generates a 1 GB log, a 1 MB log and two logs of one 20 MB line in the\n"
    "temporary folder and measures opening them beside iconv; --keep leaves\n"
    "the files there.\n";

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// ---- the log file -------------------------------------------------------

void generateLog(const std::string& path, std::uint64_t targetBytes) {
    // Converted to CP932 once below. Templates without %d simply ignore the number snprintf
    // passes; the one with TABs adds fields to its lines.
    const char* const contents[] = {
        "アプリケーションが応答しません。IISを再起動します。",
        "監視を開始しました。ﾀｲﾑｱｳﾄ=30秒",
        "GET /shop/default.asp 応答時間 %d ms",
        "通知メールを送信しました。宛先: admin@example.jp",
        "詳細\tコード=%d\t再試行します。",
        "ｾｯｼｮﾝが切断されました。",
    };
    std::vector<std::string> templates;
    for (const char* content : contents) templates.push_back(tolvar::utf8ToCp932(content));

    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) throw std::runtime_error("cannot write " + path);
    // A 1 MiB stdio buffer for the output. It is released only after fclose, which it must
    // outlive.
    std::vector<char> buffer(1 << 20);
    std::setvbuf(out, buffer.data(), _IOFBF, buffer.size());
    std::uint64_t written = 0;
    char line[512];
    char content[256];
    // Whole lines are written until `written` reaches the target, so the file exceeds it by less
    // than one line.
    for (std::uint64_t i = 0; written < targetBytes; ++i) {
        // Three lines share each timestamp second: i = 10000 gives 3333 s, day 1 at 00:55:33.
        const unsigned seconds = static_cast<unsigned>(i / 3);
        // The templates are used in turn, each given i % 9973.
        std::snprintf(content, sizeof content, templates[i % templates.size()].c_str(), static_cast<int>(i % 9973));
        // Fields: date and time, application and object, two hex words, a flag set to 1 on every
        // eleventh line, then the content, ending in CRLF. `n` is the length written.
        const int n = std::snprintf(line, sizeof line, "2026/12/%02u %02u:%02u:%02u\tAPP%04u-OBJ%06u\t%08X%08X\t%d\t%s\r\n",
                                    1 + seconds / 86400 % 28, seconds / 3600 % 24, seconds / 60 % 60, seconds % 60,
                                    static_cast<unsigned>(i % 17), static_cast<unsigned>(i % 999983),
                                    static_cast<unsigned>(i * 2654435761u), static_cast<unsigned>(i),
                                    i % 11 == 0 ? 1 : 0, content);
        std::fwrite(line, 1, static_cast<std::size_t>(n), out);
        written += static_cast<std::uint64_t>(n);
    }
    std::fclose(out);
}

// One line of bytes: Japanese text without a TAB, or TABs only.
void generateLongLine(const std::string& path, std::uint64_t bytes, bool tabs) {
    // Either blocks of 4096 TABs or a CP932 phrase.
    const std::string text = tabs ? std::string(4096, '\t')
                                  : tolvar::utf8ToCp932("監視ログ monitoring ｾｯｼｮﾝ 0123456789 ");
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) throw std::runtime_error("cannot write " + path);
    // Whole blocks are written until at least `bytes`, so the size rounds up to a multiple of the
    // block. The single CRLF then ends the file's only line.
    for (std::uint64_t written = 0; written < bytes; written += text.size()) std::fwrite(text.data(), 1, text.size(), out);
    std::fwrite("\r\n", 1, 2, out);
    std::fclose(out);
}

// Reads and discards the whole file so that every measured process finds it in the page cache.
void readThrough(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    std::vector<char> buffer(1 << 20);
    while (::read(fd, buffer.data(), buffer.size()) > 0) {
    }
    ::close(fd);
}

// ---- the measured children ----------------------------------------------

// Tells the parent that the first rows can be shown; its clock stops here.
void reportReady() {
    // The parent takes the first bytes on the pipe as this moment, so nothing may reach stdout
    // earlier.
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
}

int runCore(const std::string& path) {
    auto records = LogRecords::readFile(path);
    RowSupply supply(&*records);
    std::size_t cells = 0;
    // The first 40 rows; summing a cell's length makes each answer used. A missing cell counts as
    // empty.
    for (int row = 0; row < kFirstRows; ++row) {
        supply.setPosition(row);
        cells += supply.answer(RowRequest::Position).cells.text[3].value_or("").size();
    }
    reportReady();

    // A row anywhere in the file: the same scattered rows every run.
    constexpr int kScattered = 20000;
    // A fixed seed for the xorshift steps below gives the same sequence of rows every run.
    std::uint64_t next = 88172645463325252ull;
    const auto start = Clock::now();
    for (int i = 0; i < kScattered; ++i) {
        next ^= next << 13, next ^= next >> 7, next ^= next << 17;
        // The pseudo-random value is reduced modulo the line count to give a row anywhere in the
        // file.
        supply.setPosition(static_cast<std::int64_t>(next % records->size()));
        cells += supply.answer(RowRequest::Position).cells.text[0].value_or("").size();
    }
    // Average microseconds per scattered row.
    const double microseconds = secondsSince(start) * 1e6 / kScattered;
    // Printed after "ready"; the parent keeps it as the run's output for its report.
    std::printf("lines %zu, index %.2f bytes a line, a row anywhere %.1f us (%zu bytes of cells)\n", records->size(),
                static_cast<double>(records->indexBytes()) / static_cast<double>(records->size()), microseconds,
                cells);
    return 0;
}

int runWindow(const std::string& path) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps references to argc and argv, which live as long as it does.
    int argc = 1;
    char name[] = "bench_viewer";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    // Messages meant for a box go to stderr instead, so nothing waits for a click.
    struct Silent : MessageBoxes {
        void show(const QString& text, Icon) override { std::fprintf(stderr, "%s\n", text.toUtf8().constData()); }
    } messages;
    LogFileOpener opener(QCoreApplication::applicationDirPath() + QStringLiteral("/"), messages);
    // As Kelvo: the reading's status window closing before the viewer shows ends nothing.
    QApplication::setQuitOnLastWindowClosed(false);
    // A loop of its own: the application's quit would close (and so delete) the viewer.
    QEventLoop reading;
    // The local loop ends when the opener reports it has finished.
    QObject::connect(&opener, &LogFileOpener::finished, &reading, &QEventLoop::quit);
    opener.openAll({QString::fromStdString(path)});
    reading.exec();  // until the file is read and its window shown
    frmLogView* view = opener.views().empty() ? nullptr : opener.views().front().data();
    // No view means the file was not opened. The exit status 1 makes the parent's measure throw.
    if (!view) return 1;
    view->grab();  // lays out and paints the first rows
    reportReady();

    // Scrolling: the row at several places of the file, each painted.
    QTableView* grid = view->grid();
    const int rows = grid->model()->rowCount();
    std::printf("rows %d; scroll and paint:", rows);
    // The positions jump back and forth so each scroll moves far. With 10,000,000 rows, 0.999
    // gives row 9,990,000, and 1.0 gives 10,000,000, clamped to 9,999,999.
    for (double at : {0.5, 0.999, 0.1, 1.0, 0.25}) {
        const int row = std::min(rows - 1, static_cast<int>(rows * at));
        const auto start = Clock::now();
        grid->scrollTo(grid->model()->index(row, 0), QAbstractItemView::PositionAtTop);
        view->grab();
        std::printf(" %g%% %.2f ms", at * 100, secondsSince(start) * 1000);
    }
    std::printf("\n");
    return 0;
}

// ---- the parent ---------------------------------------------------------

struct Run {
    double seconds = 0;     // until "ready", or until the end for iconv
    double peakMegabytes = 0;
    std::string output;
};

// Starts argv[0] from the search path and times it from just before the spawn. Its stdout goes to
// /dev/null (iconv) or to a pipe whose first bytes mark "ready". Peak memory comes from the
// child's own rusage.
Run measure(std::vector<std::string> argv, bool toDevNull) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (toDevNull)
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    else
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    // The child keeps only the descriptor 1 set up above. The parent's close of the write end lets
    // read see end of file when the child exits.
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
    std::vector<char*> args;
    for (auto& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);

    Run run;
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0)
        throw std::runtime_error("cannot start " + argv[0]);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);

    char buffer[4096];
    ssize_t n = 0;
    // Runs to /dev/null have no ready line and are timed to their end after wait4 instead.
    bool ready = toDevNull;
    // The first successful read stops the clock, since reportReady writes the child's first
    // output.
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) {
        if (!ready) {
            run.seconds = secondsSince(start);
            ready = true;
        }
        run.output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    if (toDevNull) run.seconds = secondsSince(start);
    // A non-zero exit or death by a signal aborts the whole benchmark.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(argv[0] + " failed");
    run.peakMegabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;
    // Removes the ready marker and trailing newlines, leaving the child's report lines.
    const auto readyLine = run.output.find("ready\n");
    if (readyLine != std::string::npos) run.output.erase(readyLine, 6);
    while (!run.output.empty() && run.output.back() == '\n') run.output.pop_back();
    return run;
}

// The middle value after sorting; with an even count the upper middle. `values` must not be empty,
// which rounds ≥ 1 ensures.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int runBenchmark(const std::string& self, int rounds, bool keep) {
    // temp_directory_path follows TMPDIR, else /tmp.
    const auto folder = std::filesystem::temp_directory_path();
    const std::string big = folder / "kelvo-bench-1g.log";
    const std::string small = folder / "kelvo-bench-1m.log";
    const std::string longLine = folder / "kelvo-bench-line.log";
    const std::string longTabs = folder / "kelvo-bench-tabs.log";
    auto start = Clock::now();
    generateLog(big, kBigFileBytes);
    generateLog(small, kSmallFileBytes);
    generateLongLine(longLine, kLongLineBytes, false);
    generateLongLine(longTabs, kLongLineBytes, true);
    const double megabytes = static_cast<double>(std::filesystem::file_size(big)) / 1e6;
    std::printf("generated %s: %.0f MB in %.1f s\n", big.c_str(), megabytes, secondsSince(start));
    readThrough(big);  // every contender starts from a warm page cache

    std::vector<double> iconvSeconds, coreSeconds, windowSeconds, iconvPeak, corePeak, windowPeak;
    std::vector<double> lineSeconds, linePeak, tabsSeconds, tabsPeak;
    Run core, window;
    // Each round measures every contender. `core` and `window` keep the last round's output for
    // the report.
    for (int round = 1; round <= rounds; ++round) {
        const Run iconv = measure({"iconv", "-f", "CP932", "-t", "UTF-8", big}, true);
        core = measure({self, "--core", big}, false);
        window = measure({self, "--window", big}, false);
        std::printf("round %d: iconv %.2f s %.0f MB | core %.2f s %.0f MB | window %.2f s %.0f MB\n", round,
                    iconv.seconds, iconv.peakMegabytes, core.seconds, core.peakMegabytes, window.seconds,
                    window.peakMegabytes);
        iconvSeconds.push_back(iconv.seconds);
        iconvPeak.push_back(iconv.peakMegabytes);
        coreSeconds.push_back(core.seconds);
        corePeak.push_back(core.peakMegabytes);
        windowSeconds.push_back(window.seconds);
        windowPeak.push_back(window.peakMegabytes);
        const Run line = measure({self, "--window", longLine}, false);
        const Run tabs = measure({self, "--window", longTabs}, false);
        std::printf("         20 MB line %.2f s %.0f MB | 20 MB of TABs %.2f s %.0f MB\n", line.seconds,
                    line.peakMegabytes, tabs.seconds, tabs.peakMegabytes);
        lineSeconds.push_back(line.seconds);
        linePeak.push_back(line.peakMegabytes);
        tabsSeconds.push_back(tabs.seconds);
        tabsPeak.push_back(tabs.peakMegabytes);
    }
    // The small file is opened once, outside the rounds.
    const Run smallWindow = measure({self, "--window", small}, false);

    // The iconv median is the unit of the "x iconv" column; "x file" is peak memory divided by the
    // file's size in MB.
    const double peer = median(iconvSeconds);
    std::printf("\nfile: %.0f MB, %s\n", megabytes, core.output.c_str());
    std::printf("%-44s %9s %9s %12s %11s\n", ("median of " + std::to_string(rounds) + " rounds").c_str(), "seconds", "x iconv",
                "peak MB", "x file");
    auto row = [&](const char* what, double seconds, double peak) {
        std::printf("%-44s %9.2f %9.2f %12.0f %11.2f\n", what, seconds, seconds / peer, peak, peak / megabytes);
    };
    row("iconv -f CP932 -t UTF-8 > /dev/null (peer)", peer, median(iconvPeak));
    row("Kelvo core: read, index, first rows", median(coreSeconds), median(corePeak));
    row("Kelvo window: first rows painted", median(windowSeconds), median(windowPeak));
    std::printf("%-44s %9.2f %9s %12.0f\n", "Kelvo window: one 20 MB line (no TAB)", median(lineSeconds), "",
                median(linePeak));
    std::printf("%-44s %9.2f %9s %12.0f\n", "Kelvo window: one line of 20 MB of TABs", median(tabsSeconds), "",
                median(tabsPeak));
    std::printf("\n1 GB file, %s\n1 MB file, %s\n", window.output.c_str(), smallWindow.output.c_str());
    // The parent's own peak memory, reached while generating and measuring.
    std::printf("generator's own peak: %.0f MB\n", [] {
        struct rusage usage {};
        ::getrusage(RUSAGE_SELF, &usage);
        return static_cast<double>(usage.ru_maxrss) / 1024.0;
    }());

    if (!keep) {
        for (const auto& path : {big, small, longLine, longTabs}) std::filesystem::remove(path);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const std::vector<std::string> args(argv + 1, argv + argc);
        // The child modes are checked first, so these exact forms never reach the help or option
        // parsing.
        if (args.size() == 2 && args[0] == "--core") return runCore(args[1]);
        if (args.size() == 2 && args[0] == "--window") return runWindow(args[1]);
        if (tolvar::answeredHelpOrVersion(args, "bench_viewer", kUsage, std::cout)) return 0;
        int rounds = 3;
        bool keep = false;
        for (std::size_t i = 0; i < args.size(); ++i) {
            // --rounds takes only a positive integer; anything unknown or malformed prints the
            // usage and exits with 2.
            if (args[i] == "--rounds" && i + 1 < args.size() && std::atoi(args[i + 1].c_str()) > 0)
                rounds = std::atoi(args[++i].c_str());
            else if (args[i] == "--keep")
                keep = true;
            else {
                std::fputs(kUsage, stderr);
                return 2;
            }
        }
        // The children are started from /proc/self/exe, the very binary running, whatever argv[0]
        // says.
        return runBenchmark(std::filesystem::read_symlink("/proc/self/exe").string(), rounds, keep);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_viewer: %s\n", error.what());
        return 1;
    }
}
