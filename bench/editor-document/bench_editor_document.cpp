// Usage: bench_editor_document [megabytes]   (default 100)
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "editor/core/editor_core.h"
#include "platform/codepage.h"
#include "platform/registry.h"

using namespace tolvar::quillo;
using Clock = std::chrono::steady_clock;

namespace {

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::size_t heapInUse() { return mallinfo2().uordblks + mallinfo2().hblkhd; }

// A field of /proc/self/status in bytes (VmRSS now, VmHWM the peak).
std::size_t statusBytes(const std::string& field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field + ":", 0) == 0) return std::strtoull(line.c_str() + field.size() + 1, nullptr, 10) * 1024;
    }
    return 0;
}

// Starts a new peak from the memory in use now.
void resetPeak() {
    malloc_trim(0);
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
    for (const char* line : utf8) out += tolvar::utf8ToCp932(line) + "\r\n";
    return out;
}

std::string makeFile(const std::filesystem::path& dir, std::size_t bytes) {
    const std::string path = (dir / "sample-sjis.txt").string();
    const std::string block = sampleLines();
    std::ofstream out(path, std::ios::binary);
    for (std::size_t written = 0; written < bytes; written += block.size()) out << block;
    return path;
}

struct NullHost : EditorHost {
    void beep() override {}
    void messageBox(const std::string&, const std::string&, Icon) override {}
    bool putClipboard(const ClipboardText&) override { return true; }
    std::optional<ClipboardText> clipboard() override { return std::nullopt; }
    bool clipboardHasText() override { return false; }
};

double loadSeconds(const std::string& path, LineWrap wrapMode, std::size_t fileSize, tolvar::Registry& registry) {
    EditorSettings settings;
    settings.wrapMode = wrapMode;
    NullHost host;
    double seconds = 0;
    {
        EditorCore core(settings, host, registry);
        resetPeak();
        const std::size_t rssBefore = statusBytes("VmRSS");
        const std::size_t heapBefore = heapInUse();
        const auto start = Clock::now();
        const std::uint32_t error = core.LoadFile(path);
        seconds = secondsSince(start);
        const std::size_t peak = statusBytes("VmHWM") - rssBefore;
        const std::size_t held = heapInUse() - heapBefore;
        std::printf("LoadFile, wrap mode %d: %.2f s, %zu lines, %zu rows; peak memory growth %.1f MB = %.2f x file "
                    "(aim: at most 1.5), held after loading %.1f MB = %.2f x file\n",
                    static_cast<int>(wrapMode), seconds, core.document().lineCount(), core.rows().viewLineCount(),
                    peak / 1e6, static_cast<double>(peak) / static_cast<double>(fileSize), held / 1e6,
                    static_cast<double>(held) / static_cast<double>(fileSize));
        if (error != 0) std::printf("  error %08X\n", error);
    }
    return seconds;
}

// Microseconds per typed byte, typing `keys` over and over in the middle line;
// the best of a few runs, so that one busy moment of the machine does not count.
double typingMicroseconds(std::size_t lines, std::string_view keys, int count, tolvar::Registry& registry) {
    EditorSettings settings;
    settings.wrapMode = LineWrap::Columns;
    NullHost host;
    const std::string line = tolvar::utf8ToCp932("ある行のテキスト、some text on the line");
    std::string text;
    text.reserve(lines * (line.size() + 2));
    for (std::size_t i = 0; i < lines; ++i) text += line + "\r\n";
    double best = 0;
    for (int run = 0; run < 5; ++run) {
        EditorCore core(settings, host, registry);
        core.document().replaceAllText(text);
        core.moveCaret({lines / 2, 6});
        const auto start = Clock::now();
        for (int i = 0; i < count; ++i) core.typeByte(static_cast<unsigned char>(keys[i % keys.size()]));
        const double us = secondsSince(start) / count * 1e6;
        if (run == 0 || us < best) best = us;
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100;
    const auto dir = std::filesystem::temp_directory_path() / ("bench-editor-document-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = makeFile(dir, megabytes * 1'000'000);
    const std::size_t size = std::filesystem::file_size(path);
    std::printf("file: %.1f MB Shift-JIS\n", size / 1e6);

    auto start = Clock::now();
    const std::string command = "iconv -f SHIFT_JIS -t UTF-8 '" + path + "' > /dev/null";
    const int rc = std::system(command.c_str());
    const double iconvSeconds = secondsSince(start);
    std::printf("peer iconv -f SHIFT_JIS -t UTF-8: %.2f s (exit %d)\n", iconvSeconds, rc);

    tolvar::Registry registry((dir / "hkcu.db").string());
    for (LineWrap mode : {LineWrap::None, LineWrap::Columns}) {
        const double s = loadSeconds(path, mode, size, registry);
        std::printf("  = %.2f x iconv (aim: at most 1)\n", s / iconvSeconds);
    }

    const double small = typingMicroseconds(10'000, "abcdefghij\b\b\b\b\b\b\b\b\b\b", 2000, registry);
    const double large = typingMicroseconds(1'000'000, "abcdefghij\b\b\b\b\b\b\b\b\b\b", 2000, registry);
    std::printf("one typed character (ten typed, ten Backspaces): %.2f us at 10 000 lines, %.2f us at 1 000 000 lines = %.2f x (aim: at most 2)\n",
                small, large, large / small);
    const double smallEnter = typingMicroseconds(10'000, "\r", 2000, registry);
    const double largeEnter = typingMicroseconds(1'000'000, "\r", 2000, registry);
    std::printf("one typed line break: %.2f us at 10 000 lines, %.2f us at 1 000 000 lines = %.2f x (aim: at most 1.2)\n", smallEnter,
                largeEnter, largeEnter / smallEnter);
    std::filesystem::remove_all(dir);
    return 0;
}
