/*
 * Runs the built tarnxml program through a shell and checks its exit status and combined output.
 * The cases cover copying and showing a file, the numbered error for a missing file, every kind of
 * output target and bad argument, and a 60 000-level tree. Every case goes through run(), which
 * merges standard error into the captured text.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "tests/support/temp_dir.h"

using tolvar::testing::readBytes;
using tolvar::testing::TempDir;
using tolvar::testing::writeBytes;

namespace {

// Holds the program's exit code and everything it wrote to standard output and standard error.
struct Run {
    int status;
    std::string out;
};

Run run(const std::string& arguments) {
    // The braces group the whole command, so 2>&1 also covers redirections inside the arguments
    // such as ">/dev/full". The arguments pass through the shell unquoted, so "''" reaches the
    // program as an empty argument.
    const std::string command = "{ " + std::string(TARNXML_TOOL) + " " + arguments + "; } 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    while (const auto got = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, got);
    // pclose gives a wait status; WEXITSTATUS takes the program's exit code out of it.
    const int status = ::pclose(pipe);
    return {WEXITSTATUS(status), out};
}

}  // namespace

TEST(TarnxmlTool, CopyAndShow) {
    TempDir dir;
    const auto in = dir.file("in.xml");
    const auto out = dir.file("out.xml");
    // The input has CR LF lines, two spaces between attributes, entities, a tab, and a two-byte
    // sequence whose second byte is 0x5C, the backslash code.
    writeBytes(in, "<?xml version=\"1.0\"?>\r\n<Setup a=\"1\"  b=\"&quot;\">\r\n<Windows>\x95\x5C\r\nx\t&amp;</Windows>\r\n</Setup>\r\n");
    ASSERT_EQ(run("copy " + in + " " + out).status, 0);
    // The copy rewrites attributes as name = "value" with a space before ">" and keeps entities as
    // entities. It joins the text's two lines without the break and puts the end tag on a line of
    // its own.
    EXPECT_EQ(readBytes(out),
              "<?xml version=\"1.0\"?>\r\n<Setup a = \"1\"  b = \"&quot;\" >\r\n<Windows>\x95\x5C" "x\t&amp;\r\n</Windows>\r\n</Setup>\r\n");

    const auto shown = run("show " + in);
    EXPECT_EQ(shown.status, 0);
    // The show output decodes entities and then escapes for display: &quot; becomes \" and the tab
    // becomes \t. The two-byte sequence is shown as one character, not as an escaped backslash.
    EXPECT_EQ(shown.out, "<?xml version=\"1.0\" ?>\nSetup a=\"1\" b=\"\\\"\"\n  Windows text=\"表x\\t&\"\n");
}

TEST(TarnxmlTool, FailuresPrintNumberSourceAndDescription) {
    TempDir dir;
    const auto missing = dir.file("none.xml");
    const auto result = run("show " + missing);
    EXPECT_EQ(result.status, 1);
    // Expects the library's number, source and text exactly as given, with exit status 1. A
    // command that is not known exits with status 2.
    EXPECT_EQ(result.out, "9999 ReadDoc: File Error. " + missing + "is not exist.\n");
    EXPECT_EQ(run("frobnicate").status, 2);
}

// What the output names decides what happens to it; every failure names the
// file and the reason and exits non-zero.
TEST(TarnxmlTool, TreatsEachKindOfOutputSafely) {
    TempDir dir;
    const auto in = dir.file("in.xml");
    writeBytes(in, "<a>x</a>\r\n");
    const auto folder = dir.file("folder");
    std::filesystem::create_directory(folder);
    // says is compared as a prefix, because messages may continue with a reason from the system.
    struct Case {
        std::string arguments;
        int status;
        std::string says;  // the start of the output ("" for none)
    };
    const Case cases[] = {
        {"copy " + in + " " + folder, 1, "75 clxXml->SaveDoc: Path/File access error: " + folder + " (Is a directory)"},
        {"copy " + in + " ''", 2, "tarnxml: the output file name is empty"},
        {"copy " + in + " " + dir.file("no/where.xml"), 1, "76 clxXml->SaveDoc: Path not found: " + dir.file("no/where.xml")},
        {"copy " + in + " /dev/full", 1, "75 clxXml->SaveDoc: Path/File access error: /dev/full"},
        {"copy " + in + " /dev/null", 0, ""},
        {"show " + in + " >/dev/full", 1, "tarnxml: cannot write the tree to standard output"},
        {"show", 2, "tarnxml: wrong number of files for show"},
        {"", 2, "tarnxml: no command given"},
        {"frobnicate", 2, "tarnxml: unknown command \"frobnicate\""},
        {"--version", 0, "tarnxml (Tolvar) "},
        {"--help", 0, "usage: tarnxml copy IN OUT"},
    };
    for (const Case& c : cases) {
        const auto r = run(c.arguments);
        EXPECT_EQ(r.status, c.status) << c.arguments;
        EXPECT_EQ(r.out.substr(0, c.says.size()), c.says) << c.arguments << ": " << r.out;
        if (c.says.empty()) {
            EXPECT_EQ(r.out, "") << c.arguments;
        }
    }
    // After every case, the directory and /dev/full must still be what they were and the input
    // must be unchanged.
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
    EXPECT_EQ(readBytes(in), "<a>x</a>\r\n");
}

// 60 000 nested elements, closed or not: the output grows with the input,
// not with the square of the depth.
TEST(TarnxmlTool, ShowsADeepTreeWithBoundedIndentation) {
    // The <e> tags are never closed, all sit on one line, and each nests in the one before.
    constexpr std::size_t kDepth = 60000;
    TempDir dir;
    const auto deep = dir.file("deep.xml");
    std::string xml;
    for (std::size_t i = 0; i < kDepth; ++i) xml += "<e>";
    writeBytes(deep, xml + "\r\n");
    const auto r = run("show " + deep);
    ASSERT_EQ(r.status, 0);
    // Eighty bytes per element is the bound. Two spaces for each of 60 000 levels would far exceed
    // it.
    EXPECT_LT(r.out.size(), kDepth * 80);
    // Indentation stops at 64 spaces, and deeper lines carry their depth in brackets; the last
    // element has depth 59999, counting the root as 0.
    EXPECT_NE(r.out.find("\n" + std::string(64, ' ') + "[59999] e\n"), std::string::npos);
    EXPECT_NE(r.out.find("\n" + std::string(62, ' ') + "e\n"), std::string::npos);  // level 31
}
