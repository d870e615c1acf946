#include <gtest/gtest.h>

#include <cstdio>

#include "platform/tests/temp_dir.h"

using tolvar::testing::readBytes;
using tolvar::testing::TempDir;
using tolvar::testing::writeBytes;

namespace {

struct Run {
    int status;
    std::string out;
};

Run run(const std::string& arguments) {
    const std::string command = std::string(TARNXML_TOOL) + " " + arguments + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    while (const auto got = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, got);
    const int status = ::pclose(pipe);
    return {WEXITSTATUS(status), out};
}

}  // namespace

TEST(TarnxmlTool, CopyAndShow) {
    TempDir dir;
    const auto in = dir.file("in.xml");
    const auto out = dir.file("out.xml");
    writeBytes(in, "<?xml version=\"1.0\"?>\r\n<Setup a=\"1\"  b=\"&quot;\">\r\n<Windows>\x95\x5C\r\nx\t&amp;</Windows>\r\n</Setup>\r\n");
    ASSERT_EQ(run("copy " + in + " " + out).status, 0);
    EXPECT_EQ(readBytes(out),
              "<?xml version=\"1.0\"?>\r\n<Setup a = \"1\"  b = \"&quot;\" >\r\n<Windows>\x95\x5C" "x\t&amp;\r\n</Windows>\r\n</Setup>\r\n");

    const auto shown = run("show " + in);
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(shown.out, "<?xml version=\"1.0\" ?>\nSetup a=\"1\" b=\"\\\"\"\n  Windows text=\"表x\\t&\"\n");
}

TEST(TarnxmlTool, FailuresPrintNumberSourceAndDescription) {
    TempDir dir;
    const auto missing = dir.file("none.xml");
    const auto result = run("show " + missing);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "9999 ReadDoc: File Error. " + missing + "is not exist.\n");
    EXPECT_EQ(run("frobnicate").status, 2);
}
