/*
 * Runs the quillo-conv program as a child process through a shell and checks its exit status,
 * standard output, standard error and the files it leaves behind. conv builds the command line,
 * sends standard error to a file in the test folder and reads standard output through the pipe.
 * The tests cover detection and conversion between codes, line-end and tab options, refusing bad
 * options with exit 2, help and version, each kind of output path, characters that have no code in
 * the target, and empty input. Every test is skipped when the program is not found beside the test
 * binary.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/temp_dir.h"

namespace {

using tolvar::testing::readBytes;
using tolvar::testing::TempDir;
using tolvar::testing::writeBytes;

// quillo-conv is built beside the test program.
std::string tool() {
    // /proc/self/exe names the running test binary on Linux, so the tool is looked for in the same
    // folder.
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "quillo-conv").string();
}

struct Outcome {
    // This holds the exit code, or -1 when the child did not exit normally, for example when a
    // signal ended it.
    int status;
    std::string out, err;
};

Outcome conv(const TempDir& dir, const std::string& args) {
    std::string err = dir.file("stderr");
    // The arguments are passed to the shell as they are, so cases can use quoting and $(...);
    // standard error goes to a file because popen only reads standard output.
    FILE* pipe = ::popen((tool() + " " + args + " 2>" + err).c_str(), "r");
    std::string out;
    std::array<char, 256> buffer;
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), n);
    // pclose waits for the child and returns its wait status, which WIFEXITED and WEXITSTATUS
    // decode.
    int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out, readBytes(err)};
}

class ConvTool : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(tool())) GTEST_SKIP() << "quillo-conv is not built";
    }
    TempDir dir;
    // Both names point into the test's own temporary folder, which is ready by now because dir is
    // declared first.
    std::string in = dir.file("in"), out = dir.file("out");
};

TEST_F(ConvTool, DetectsAndConverts) {
    writeBytes(in, "abc\r\n\xb4\xc1\x8e\xb1\r\n");  // EUC
    // --detect prints the code it found on standard output, here 2, while the file is also
    // converted for writing.
    Outcome r = conv(dir, "--detect --kanji-write=0 " + in + " " + out);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "2\n");
    EXPECT_EQ(readBytes(out), "abc\r\n\x8a\xbf\xb1\r\n");

    // This converts back the other way, reading the previous output and writing over in, with the
    // escape letters given on the command line.
    r = conv(dir, "--kanji-read=0 --kanji-write=1 --seven-bit=0 --kanji-in=@ --kanji-out=J " + out + " " + in);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(readBytes(in), "abc\r\n\x1b$@4A\x1b(J\xb1\r\n");
}

TEST_F(ConvTool, LineEndsAndTabs) {
    writeBytes(in, "a\tb\r\nc\rd\ne");
    // CR+LF, lone CR and LF all become LF, and tabs become spaces up to 4-column stops: "a" plus
    // three spaces reaches column 4. The final "e" gets no line end.
    EXPECT_EQ(conv(dir, "--save-crlf=3 --tab-to-space --tab-space=4 " + in + " " + out).status, 0);
    EXPECT_EQ(readBytes(out), "a   b\nc\nd\ne");
}

// Bad usage: exit 2, the reason and the allowed range on standard error,
// nothing written.
TEST_F(ConvTool, RefusesOptionsOutOfRange) {
    // The input exists and has content, so each failure below comes from the options.
    writeBytes(in, "x");
    struct Case {
        const char* option;
        const char* says;
    };
    const Case cases[] = {
        {"--kanji-read=99", "--kanji-read takes a whole number from 0 to 3, not \"99\""},
        {"--kanji-write=-5", "--kanji-write takes a whole number from 0 to 3"},
        {"--seven-bit=5", "--seven-bit takes a whole number from 0 to 1"},
        {"--save-crlf=9", "--save-crlf takes a whole number from 0 to 3"},
        {"--tab-space=17", "--tab-space takes a whole number from 1 to 16"},
        {"--tab-space=0", "--tab-space takes a whole number from 1 to 16"},
        {"--kanji-read=x", "not \"x\""},
        {"--kanji-read=", "not \"\""},
        {"--kanji-read", "--kanji-read takes a whole number"},
        {"\"$(printf -- '--kanji-in=\\001')\"", "--kanji-in takes one printable ASCII character"},
        {"'--kanji-out= '", "--kanji-out takes one printable ASCII character"},
        {"--kanji-in=BB", "--kanji-in takes one printable ASCII character"},
        {"--detect=1", "--detect takes no value"},
        {"--frobnicate", "unknown option \"--frobnicate\""},
    };
    // Each case must give exit 2, both its reason and the usage text on standard error, and no
    // output file.
    for (const Case& c : cases) {
        const Outcome r = conv(dir, std::string(c.option) + " " + in + " " + out);
        EXPECT_EQ(r.status, 2) << c.option;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.option << ": " << r.err;
        EXPECT_NE(r.err.find("usage: quillo-conv"), std::string::npos) << c.option;
        EXPECT_FALSE(std::filesystem::exists(out)) << c.option;
    }
    // A single path is not enough to run, and the input is left as it was.
    EXPECT_EQ(conv(dir, in).status, 2);
    EXPECT_EQ(conv(dir, in + " ''").status, 2);  // an empty output name, not the input rewritten
    EXPECT_EQ(readBytes(in), "x");
}

TEST_F(ConvTool, AnswersHelpAndVersion) {
    Outcome r = conv(dir, "--help");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("usage: quillo-conv"), std::string::npos);
    EXPECT_EQ(r.err, "");
    r = conv(dir, "--version");
    EXPECT_EQ(r.status, 0);
    // rfind at position 0 checks only the start of the output.
    EXPECT_EQ(r.out.rfind("quillo-conv (Tolvar) ", 0), 0u) << r.out;
}

// What the output names decides what happens to it: a file is replaced, a
// folder is refused (and stays), a device or FIFO is written into in place.
TEST_F(ConvTool, TreatsEachKindOfOutputSafely) {
    writeBytes(in, "abc");
    const std::string emptyIn = dir.file("empty");
    writeBytes(emptyIn, "");
    const std::string folder = dir.file("folder");
    std::filesystem::create_directory(folder);

    struct Case {
        std::string args;
        int status;
        std::string says;  // on standard error
    };
    // Each error line starts with "quillo-conv: " and the reason, which is checked as a prefix
    // below.
    const Case cases[] = {
        {dir.file("missing") + " " + out, 1, "cannot read " + dir.file("missing") + ": no such file"},
        {in + " " + dir.file("no/folder/out"), 1, "cannot write " + dir.file("no/folder/out") + ": Path not found"},
        {in + " " + folder, 1, "cannot write " + folder + ": "},
        {emptyIn + " " + folder, 1, "cannot write " + folder + ": not a file that can be removed"},
        {in + " /dev/full", 1, "cannot write /dev/full: "},
        {in + " /dev/null", 0, ""},
        {emptyIn + " /dev/null", 0, ""},
    };
    for (const Case& c : cases) {
        const Outcome r = conv(dir, c.args);
        EXPECT_EQ(r.status, c.status) << c.args;
        if (c.says.empty()) {
            EXPECT_EQ(r.err, "") << c.args;
        } else {
            EXPECT_EQ(r.err.rfind("quillo-conv: " + c.says, 0), 0u) << c.args << ": " << r.err;
        }
    }
    // The folder and both devices are still what they were, so output to them was refused or
    // written in place rather than replacing them.
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));

    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string piped;
    // Opening a FIFO for writing blocks until a reader opens it, so the reader runs on its own
    // thread before the tool starts.
    std::thread reader([&] { piped = readBytes(fifo); });
    EXPECT_EQ(conv(dir, "--kanji-write=0 " + in + " " + fifo).status, 0);
    reader.join();
    EXPECT_EQ(piped, "abc");
    // The FIFO was written into and not replaced by a regular file.
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
}

// Rows F0-FC of Shift-JIS (user-defined characters and the extensions) have
// no code in JIS or EUC: the conversion fails and keeps the old file, unless
// --replace asks for the geta mark.
TEST_F(ConvTool, ACharacterWithoutACodeFailsUnlessReplaced) {
    const std::string sjis = "a\x88\x9f\xf0\x40" "b\r\n\xfa\x40\r\n";  // 亜, user-defined, ⅰ
    writeBytes(in, sjis);
    // For both target codes the conversion exits 1, names the line, and leaves the old output file
    // as it was.
    for (const char* write : {"1", "2"}) {
        writeBytes(out, "old");
        const Outcome r = conv(dir, std::string("--kanji-read=0 --kanji-write=") + write + " " + in + " " + out);
        EXPECT_EQ(r.status, 1) << write;
        EXPECT_NE(r.err.find("line 1 holds a character that has no code"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("(800A000D)"), std::string::npos) << r.err;
        EXPECT_EQ(readBytes(out), "old");
    }
    // With --replace both characters that have no code are written as the same mark, and the
    // conversion succeeds.
    EXPECT_EQ(conv(dir, "--replace --kanji-read=0 --kanji-write=2 " + in + " " + out).status, 0);
    EXPECT_EQ(readBytes(out), "a\xb0\xa1\xa2\xae" "b\r\n\xa2\xae\r\n");
    EXPECT_EQ(conv(dir, "--replace --kanji-read=0 --kanji-write=1 " + in + " " + out).status, 0);
    EXPECT_EQ(readBytes(out), "a\x1b$B0!\".\x1b(Bb\r\n\x1b$B\".\x1b(B\r\n");
    // Writing in code 0 gives back the input byte for byte, with no failure.
    EXPECT_EQ(conv(dir, "--kanji-read=0 --kanji-write=0 " + in + " " + out).status, 0);
    EXPECT_EQ(readBytes(out), sjis);
}

TEST_F(ConvTool, EmptyInputRemovesTheOutput) {
    writeBytes(in, "");
    writeBytes(out, "old");
    // An empty input exits 0 and removes the existing output rather than leaving it empty.
    EXPECT_EQ(conv(dir, in + " " + out).status, 0);
    EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
