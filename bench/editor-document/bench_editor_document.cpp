// Usage: bench_editor_document [megabytes]   (default 100)
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/aim.h"
#include "editor/core/editor_core.h"
#include "platform/codepage.h"
#include "platform/registry.h"

using namespace tolvar::quillo;
using tolvar::bench::judgeAim;
using Clock = std::chrono::steady_clock;

namespace {

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// glibc's mallinfo2 counts uordblks, the bytes handed out from the heap's arenas, and hblkhd, the
// bytes in blocks mapped on their own, so the sum covers both small and large allocations.
std::size_t heapInUse() { return mallinfo2().uordblks + mallinfo2().hblkhd; }

// A field of /proc/self/status in bytes (VmRSS now, VmHWM the peak).
std::size_t statusBytes(const std::string& field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        // The kernel gives these fields in kB, hence the factor of 1024; a field that is not found
        // yields 0.
        if (line.rfind(field + ":", 0) == 0) return std::strtoull(line.c_str() + field.size() + 1, nullptr, 10) * 1024;
    }
    return 0;
}

// Starts a new peak from the memory in use now.
void resetPeak() {
    // Handing freed heap memory back to the kernel first keeps the "before" figure low, so it does
    // not hide growth in memory that was free but not yet returned.
    malloc_trim(0);
    // Writing "5" to clear_refs resets VmHWM to the current VmRSS, so a later VmHWM reading
    // measures the peak from this point on.
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Japanese prose with kana, kanji, full- and half-width forms; lines of varied
// length so that mode 1 wraps some of them.
std::string sampleLines() {
    const char* const utf8[] = {
        "吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。",
        "ＡＢＣ全角英字とｶﾀｶﾅ半角、そして ASCII text with words that wrap at the margin nicely.",
        "「東京都千代田区」の天気は晴れ、気温は２５度です。",
        "",
        "\t字下げされた行\tタブを含む行です。記号：！？（）【】〔〕",
        "短い行",
        "長い行長い行長い行長い行長い行長い行長い行長い行長い行長い行長い行長い行長い行長い行長い行長い行長い行長い行",
    };
    std::string out;
    // Each line is converted to CP932 and ended with CRLF, so the file is Shift-JIS text with
    // Windows line ends; the empty entry yields a blank line.
    for (const char* line : utf8) out += tolvar::utf8ToCp932(line) + "\r\n";
    return out;
}

std::string makeFile(const std::filesystem::path& dir, std::size_t bytes) {
    const std::string path = (dir / "sample-sjis.txt").string();
    const std::string block = sampleLines();
    std::ofstream out(path, std::ios::binary);
    // Only whole blocks are written, so the file can exceed `bytes` by up to one block less a
    // byte; main therefore reads the real size back.
    for (std::size_t written = 0; written < bytes; written += block.size()) out << block;
    return path;
}

// A host whose beeps and message boxes do nothing and whose clipboard is always empty, so the
// measured run never waits on a user interface.
struct NullHost : EditorHost {
    void beep() override {}
    void messageBox(const std::string&, const std::string&, Icon) override {}
    bool putClipboard(const ClipboardText&) override { return true; }
    std::optional<ClipboardText> clipboard() override { return std::nullopt; }
    bool clipboardHasText() override { return false; }
};

struct Load {
    double seconds = 0;
    std::uint32_t error = 0;
};

Load measureLoad(const std::string& path, LineWrap wrapMode, std::size_t fileSize, tolvar::Registry& registry) {
    EditorSettings settings;
    settings.wrapMode = wrapMode;
    NullHost host;
    Load result;
    {
        // The core lives only in this block, so its document is released before the next wrap mode
        // is measured.
        EditorCore core(settings, host, registry);
        resetPeak();
        const std::size_t rssBefore = statusBytes("VmRSS");
        const std::size_t heapBefore = heapInUse();
        const auto start = Clock::now();
        result.error = core.LoadFile(path);
        result.seconds = secondsSince(start);
        // Growth of the peak resident set during the load, e.g. a peak 140 MB above the starting
        // RSS for a 100 MB file gives 1.40, within the aim of 1.5.
        const std::size_t peak = statusBytes("VmHWM") - rssBefore;
        // The heap still in use after the load, which is what the open document keeps.
        const std::size_t held = heapInUse() - heapBefore;
        const double peakPerFile = static_cast<double>(peak) / static_cast<double>(fileSize);
        std::printf("LoadFile, wrap mode %d: %.2f s, %zu lines, %zu rows; peak memory growth %.1f MB = %.2f x file "
                    "(aim: at most 1.5), held after loading %.1f MB = %.2f x file\n",
                    static_cast<int>(wrapMode), result.seconds, core.document().lineCount(),
                    core.rows().viewLineCount(), peak / 1e6, peakPerFile, held / 1e6,
                    static_cast<double>(held) / static_cast<double>(fileSize));
        if (result.error != 0) std::printf("  error %08X\n", result.error);
        // A load that failed early holds little: its memory proves nothing.
        judgeAim(result.error == 0 && peakPerFile <= 1.5,
                 "LoadFile, wrap mode %d: peak memory growth %.2f x file <= 1.5%s", static_cast<int>(wrapMode),
                 peakPerFile, result.error != 0 ? " (LoadFile failed)" : "");
    }
    return result;
}

// Microseconds per typed byte, typing `keys` over and over in the middle line
// of a document of `lines` lines.
double typingMicroseconds(std::size_t lines, std::string_view keys, int count, tolvar::Registry& registry) {
    EditorSettings settings;
    settings.wrapMode = LineWrap::Columns;
    NullHost host;
    // The line is CP932 like the loaded file; with the CRLF added, each line takes line.size() + 2
    // bytes, which the reserve below uses.
    const std::string line = tolvar::utf8ToCp932("ある行のテキスト、some text on the line");
    std::string text;
    text.reserve(lines * (line.size() + 2));
    for (std::size_t i = 0; i < lines; ++i) text += line + "\r\n";
    EditorCore core(settings, host, registry);
    // The text is put in directly rather than loaded from a file, and this happens before the
    // clock starts, so only typing is timed.
    core.document().replaceAllText(text);
    core.moveCaret({lines / 2, 6});
    const auto start = Clock::now();
    // Keys repeat in a cycle: 2000 presses of the 20-key sequence are 100 rounds of ten letters
    // and then ten '\b', which leaves the line as it was.
    for (int i = 0; i < count; ++i) core.typeByte(static_cast<unsigned char>(keys[i % keys.size()]));
    // Total seconds divided by the presses, in microseconds, e.g. 0.002 s for 2000 presses gives 1
    // us.
    return secondsSince(start) / count * 1e6;
}

// Typing in 10 000 and in 1 000 000 lines, the two taken in turn a few times
// and the best of each kept, so that a busy moment of the machine weighs on
// neither alone.
void compareTyping(const char* what, std::string_view keys, int count, double aim, tolvar::Registry& registry) {
    double small = 0, large = 0;
    for (int run = 0; run < 5; ++run) {
        const double s = typingMicroseconds(10'000, keys, count, registry);
        const double l = typingMicroseconds(1'000'000, keys, count, registry);
        // The first run sets each best time and later runs keep the smaller one.
        small = run == 0 ? s : std::min(small, s);
        large = run == 0 ? l : std::min(large, l);
    }
    // e.g. 0.40 us at 10 000 lines and 0.70 us at 1 000 000 gives 1.75, which passes an aim of 2.
    const double ratio = large / small;
    std::printf("%s: %.2f us at 10 000 lines, %.2f us at 1 000 000 lines = %.2f x (aim: at most %.1f)\n", what, small,
                large, ratio, aim);
    judgeAim(ratio <= aim, "%s: %.2f x at 1 000 000 lines against 10 000 <= %.1f", what, ratio, aim);
}

}  // namespace

int main(int argc, char** argv) {
    // With no argument the file is 100 MB; the value is in units of 1 000 000 bytes.
    const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100;
    // The process id keeps the directories of runs going on at the same time apart.
    const auto dir = std::filesystem::temp_directory_path() / ("bench-editor-document-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = makeFile(dir, megabytes * 1'000'000);
    const std::size_t size = std::filesystem::file_size(path);
    std::printf("file: %.1f MB Shift-JIS\n", size / 1e6);

    auto start = Clock::now();
    // iconv converts the same file and discards the output, so its time is what the loads are
    // compared with; its exit status counts as a pass only when it is 0.
    const std::string command = "iconv -f SHIFT_JIS -t UTF-8 '" + path + "' > /dev/null";
    const int rc = std::system(command.c_str());
    const double iconvSeconds = secondsSince(start);
    std::printf("peer iconv -f SHIFT_JIS -t UTF-8: %.2f s (exit %d)\n", iconvSeconds, rc);

    // The registry file lives in the temporary directory, so remove_all at the end removes it too.
    tolvar::Registry registry((dir / "hkcu.db").string());
    for (LineWrap mode : {LineWrap::None, LineWrap::Columns}) {
        const Load loaded = measureLoad(path, mode, size, registry);
        // e.g. a load of 1.8 s against 2.0 s for iconv gives 0.90, which passes.
        const double ratio = loaded.seconds / iconvSeconds;
        std::printf("  = %.2f x iconv (aim: at most 1)\n", ratio);
        judgeAim(loaded.error == 0 && rc == 0 && ratio <= 1, "LoadFile, wrap mode %d: %.2f x iconv's time <= 1%s%s",
                 static_cast<int>(mode), ratio, loaded.error != 0 ? " (LoadFile failed)" : "",
                 rc != 0 ? " (iconv failed)" : "");
    }

    // Each typed letter is later undone by a Backspace, so the document does not grow during the
    // run; the time per byte may be at most twice as long in the large document.
    compareTyping("one typed character (ten typed, ten Backspaces)", "abcdefghij\b\b\b\b\b\b\b\b\b\b", 2000, 2,
                  registry);
    compareTyping("one typed line break", "\r", 2000, 1.2, registry);
    std::filesystem::remove_all(dir);
    return 0;
}
