#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>

#include "platform/tests/temp_dir.h"

namespace {

using tolvar::testing::readBytes;
using tolvar::testing::TempDir;
using tolvar::testing::writeBytes;

// quillo-conv is built beside the test program.
std::string tool() {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "quillo-conv").string();
}

struct Outcome {
    int status;
    std::string out, err;
};

Outcome conv(const TempDir& dir, const std::string& args) {
    std::string err = dir.file("stderr");
    FILE* pipe = ::popen((tool() + " " + args + " 2>" + err).c_str(), "r");
    std::string out;
    std::array<char, 256> buffer;
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), n);
    int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out, readBytes(err)};
}

class ConvTool : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(tool())) GTEST_SKIP() << "quillo-conv is not built";
    }
    TempDir dir;
    std::string in = dir.file("in"), out = dir.file("out");
};

TEST_F(ConvTool, DetectsAndConverts) {
    writeBytes(in, "abc\r\n\xb4\xc1\x8e\xb1\r\n");  // EUC
    Outcome r = conv(dir, "--detect --kanji-write=0 " + in + " " + out);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "2\n");
    EXPECT_EQ(readBytes(out), "abc\r\n\x8a\xbf\xb1\r\n");

    r = conv(dir, "--kanji-read=0 --kanji-write=1 --seven-bit=0 --kanji-in=@ --kanji-out=J " + out + " " + in);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(readBytes(in), "abc\r\n\x1b$@4A\x1b(J\xb1\r\n");
}

TEST_F(ConvTool, LineEndsAndTabs) {
    writeBytes(in, "a\tb\r\nc\rd\ne");
    EXPECT_EQ(conv(dir, "--save-crlf=3 --tab-to-space --tab-space=4 " + in + " " + out).status, 0);
    EXPECT_EQ(readBytes(out), "a   b\nc\nd\ne");
}

TEST_F(ConvTool, FailuresAndUsage) {
    Outcome r = conv(dir, dir.file("missing") + " " + out);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "800A0035\n");
    writeBytes(in, "x");
    r = conv(dir, in + " " + dir.file("no/folder/out"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "800A004B\n");
    EXPECT_EQ(conv(dir, "--kanji-read=x " + in + " " + out).status, 2);
    EXPECT_EQ(conv(dir, in).status, 2);
}

TEST_F(ConvTool, EmptyInputRemovesTheOutput) {
    writeBytes(in, "");
    writeBytes(out, "old");
    EXPECT_EQ(conv(dir, in + " " + out).status, 0);
    EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
