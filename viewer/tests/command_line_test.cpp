/*
 * Checks how a command line becomes paths. A table of lines, each with the paths it must give,
 * covers blanks, quoting, empty quotes, an unclosed quote and the ten-path limit. Two plain tests
 * then check pathsFromArguments, which splits only arguments that start with a quote and takes
 * every other argument whole.
 */
#include "viewer/core/command_line.h"

#include <gtest/gtest.h>

namespace tolvar::kelvo {
namespace {

using Paths = std::vector<std::string>;

// One table row: name becomes the test's name through the lambda at the end of the instantiation.
struct LineCase {
    const char* name;
    std::string line;
    Paths expected;
};

class SplitCommandLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(SplitCommandLine, GivesThePaths) {
    EXPECT_EQ(splitCommandLine(GetParam().line), GetParam().expected);
}

// An empty quoted pair gives no path, and a quote left open still gives the text after it. An
// eleventh path is dropped whether quoted or not.
INSTANTIATE_TEST_SUITE_P(
    Forms, SplitCommandLine,
    ::testing::Values(
        LineCase{"Empty", "", {}},
        LineCase{"OnlyBlanks", " \t ", {}},
        LineCase{"OneQuoted", "\"/var/log/tolvar/a.log\"", {"/var/log/tolvar/a.log"}},
        LineCase{"QuotedWithSpaces", "  \"/logs/my app/a.log\" ", {"/logs/my app/a.log"}},
        LineCase{"TwoQuoted", "\"/l/a.log\" \"/l/b c.log\"", {"/l/a.log", "/l/b c.log"}},
        LineCase{"QuotedEmptyDropped", "\"\" \"/l/a.log\"", {"/l/a.log"}},
        LineCase{"LoneQuote", "\"", {}},
        LineCase{"MissingClosingQuoteKeepsLastCharacter", "\"/l/a.log", {"/l/a.log"}},
        LineCase{"UnquotedSpacesAndTabs", "a.log\t b.log   c.log", {"a.log", "b.log", "c.log"}},
        LineCase{"ElevenUnquotedGiveTen", "1 2 3 4 5 6 7 8 9 10 11",
                 {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
        LineCase{"ElevenQuotedGiveTen", "\"1\" \"2\" \"3\" \"4\" \"5\" \"6\" \"7\" \"8\" \"9\" \"10\" \"11\"",
                 {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

TEST(PathsFromArguments, QuotedArgumentsAreSplitOthersTakenWhole) {
    // The unquoted "/l/with space.log" stays one path with its space, and the paths keep the order
    // of the arguments.
    EXPECT_EQ(pathsFromArguments({"\"/l/a.log\" \"/l/b.log\"", "/l/with space.log", "\"/l/c.log\""}),
              (Paths{"/l/a.log", "/l/b.log", "/l/with space.log", "/l/c.log"}));
}

TEST(PathsFromArguments, EmptyArgumentsGiveNoPathAndTenAtMost) {
    EXPECT_TRUE(pathsFromArguments({}).empty());
    EXPECT_TRUE(pathsFromArguments({"", "\"\""}).empty());
    Paths eleven;
    // Eleven arguments keep the first ten in order, so the last path kept is f10.log and f11.log
    // is dropped.
    for (int i = 1; i <= 11; ++i) eleven.push_back("f" + std::to_string(i) + ".log");
    const Paths paths = pathsFromArguments(eleven);
    ASSERT_EQ(paths.size(), 10u);
    EXPECT_EQ(paths.back(), "f10.log");
}

}  // namespace
}  // namespace tolvar::kelvo
