/*
 * Runs the tolvar-reg program against a temporary registry folder and checks its standard output,
 * its error messages and its exit codes. The fixture points TOLVAR_REGISTRY_DIR at a fresh folder
 * for each test, so the program's store files such as HKLM.db are made there. The reg helper puts
 * the program path in front of the arguments and runs it with a ten-second limit. The exit codes
 * exercised are 0 for success, 1 for a missing key or value, 2 for bad usage and 3 for a damaged
 * store.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/process.h"
#include "platform/registry.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace tolvar {
namespace {

using namespace std::chrono_literals;

class RegToolTest : public ::testing::Test {
protected:
    // Set before any run so every child started later inherits the temporary folder; the 1
    // overwrites any value already present.
    RegToolTest() { ::setenv("TOLVAR_REGISTRY_DIR", dir.path().c_str(), 1); }
    // Unsetting it keeps this test's folder from reaching later tests in the same process.
    ~RegToolTest() override { ::unsetenv("TOLVAR_REGISTRY_DIR"); }

    // The arguments are taken by value, so putting the program path in front does not touch the
    // caller's vector.
    static ProcessResult reg(std::vector<std::string> args) {
        args.insert(args.begin(), TOLVAR_REG_PROGRAM);
        return runProcess(args, 10s);
    }

    testing::TempDir dir;
};

TEST_F(RegToolTest, SetsListsGetsAndDeletesTypedValues) {
    // Root names match however they are spelled: HKLM, HKEY_LOCAL_MACHINE and lower-case forms all
    // reach the same store and key.
    EXPECT_EQ(reg({"set", "HKLM\\SOFTWARE\\TARN\\TOLVAR", "SmtpIp", "192.0.2.1"}).exitStatus, 0);
    // 0x19 is read as hexadecimal 25, which list then prints in decimal.
    EXPECT_EQ(reg({"set", "HKEY_LOCAL_MACHINE\\software\\tarn\\tolvar", "SmtpPort", "0x19", "--type", "dword"}).exitStatus, 0);
    // Hex bytes separated by blanks are stored as three bytes and listed back as hex without
    // blanks.
    EXPECT_EQ(reg({"set", "hklm\\SOFTWARE\\TARN\\TOLVAR", "Blob", "00 ff 10", "--type", "binary"}).exitStatus, 0);
    EXPECT_EQ(reg({"list", "HKLM\\SOFTWARE\\TARN\\TOLVAR"}).output,
              "SmtpIp\tREG_SZ\t192.0.2.1\nSmtpPort\tREG_DWORD\t25\nBlob\tREG_BINARY\t00ff10\n");
    // The value name is matched without regard to case.
    EXPECT_EQ(reg({"get", "HKLM\\SOFTWARE\\TARN\\TOLVAR", "smtpip"}).output, "192.0.2.1\n");
    // Reading HKLM.db directly through Registry shows the program wrote that file in the named
    // folder, with the value stored as a DWORD.
    EXPECT_EQ(Registry((dir.path() / "HKLM.db").string()).getDWord("SOFTWARE\\TARN\\TOLVAR", "SmtpPort"), 25u);
    EXPECT_EQ(reg({"set", "HKLM\\SOFTWARE\\TARN\\TOLVAR", "Decimal", "010", "--type", "dword"}).exitStatus, 0);
    // "010" is decimal 10, not octal 8.
    EXPECT_EQ(reg({"get", "HKLM\\SOFTWARE\\TARN\\TOLVAR", "Decimal"}).output, "10\n") << "a leading zero is no octal";
    EXPECT_EQ(reg({"delete", "HKLM\\SOFTWARE\\TARN\\TOLVAR", "Decimal"}).exitStatus, 0);

    EXPECT_EQ(reg({"get", "HKLM\\SOFTWARE\\TARN\\TOLVAR", "Missing"}).exitStatus, 1);
    EXPECT_EQ(reg({"get", "HKCU\\SOFTWARE\\TARN\\TOLVAR", "SmtpIp"}).exitStatus, 1) << "HKCU is another store";
    EXPECT_EQ(reg({"delete", "HKLM\\SOFTWARE\\TARN\\TOLVAR", "SmtpIp"}).exitStatus, 0);
    // Deleting a value that is already gone exits 1.
    EXPECT_EQ(reg({"delete", "HKLM\\SOFTWARE\\TARN\\TOLVAR", "SmtpIp"}).exitStatus, 1);
    // With no value name, delete removes the whole key TARN with its subkey TOLVAR, so listing
    // TOLVAR afterwards exits 1.
    EXPECT_EQ(reg({"delete", "HKLM\\SOFTWARE\\TARN"}).exitStatus, 0);
    EXPECT_EQ(reg({"list", "HKLM\\SOFTWARE\\TARN\\TOLVAR"}).exitStatus, 1);
}

// For scripts: one JSON array, a number for a REG_DWORD, text escaped
// whatever it holds; --json before or after the key.
TEST_F(RegToolTest, ListsAsJson) {
    const std::string key = "HKLM\\SOFTWARE\\TARN\\TOLVAR";
    // The name and data hold a quote, a backslash, a tab and non-ASCII text. The expected JSON
    // escapes the first three and keeps the non-ASCII text as is.
    EXPECT_EQ(reg({"set", key, "Path\"Name", "C:\\x\ty\"z 受注"}).exitStatus, 0);
    EXPECT_EQ(reg({"set", key, "SmtpPort", "25", "--type", "dword"}).exitStatus, 0);
    EXPECT_EQ(reg({"set", key, "Blob", "00ff", "--type", "binary"}).exitStatus, 0);
    const std::string expected =
        "[{\"name\":\"Path\\\"Name\",\"type\":\"REG_SZ\",\"data\":\"C:\\\\x\\ty\\\"z 受注\"},"
        "{\"name\":\"SmtpPort\",\"type\":\"REG_DWORD\",\"data\":25},"
        "{\"name\":\"Blob\",\"type\":\"REG_BINARY\",\"data\":\"00ff\"}]\n";
    EXPECT_EQ(reg({"list", "--json", key}).output, expected);
    // The --json option may come before or after the key, with the same result.
    EXPECT_EQ(reg({"list", key, "--json"}).output, expected);
    EXPECT_EQ(reg({"delete", key}).exitStatus, 0);
    // Setting and then deleting the only value leaves an empty key, which lists as [] with exit 0,
    // while a key that does not exist exits 1.
    EXPECT_EQ(reg({"set", key + "\\Empty", "x", "1"}).exitStatus, 0);
    EXPECT_EQ(reg({"delete", key + "\\Empty", "x"}).exitStatus, 0);
    EXPECT_EQ(reg({"list", "--json", key + "\\Empty"}).output, "[]\n");
    EXPECT_EQ(reg({"list", "--json", key + "\\Missing"}).exitStatus, 1);
    // The --json option is only accepted by list; with get it is a usage error, exit 2.
    EXPECT_EQ(reg({"get", "--json", key, "x"}).exitStatus, 2);
}

TEST_F(RegToolTest, SaysWhatIsMissing) {
    // ASSERT, because every case below depends on this key existing.
    ASSERT_EQ(reg({"set", "HKLM\\SOFTWARE\\TARN", "Name", "x"}).exitStatus, 0);
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    for (const auto& c : std::vector<Case>{
             {{"get", "HKLM\\SOFTWARE\\TARN", "Missing"}, "get: the key HKLM\\SOFTWARE\\TARN has no value named Missing\n"},
             {{"get", "HKLM\\SOFTWARE\\NONE", "Name"}, "get: no such key: HKLM\\SOFTWARE\\NONE\n"},
             {{"delete", "HKLM\\SOFTWARE\\TARN", "Missing"}, "delete: the key HKLM\\SOFTWARE\\TARN has no value named Missing\n"},
             {{"delete", "HKLM\\SOFTWARE\\NONE", "Name"}, "delete: no such key: HKLM\\SOFTWARE\\NONE\n"},
             {{"delete", "HKLM\\SOFTWARE\\NONE"}, "delete: no such key: HKLM\\SOFTWARE\\NONE\n"},
             {{"delete", "HKLM"}, "delete: the root of a store cannot be deleted: HKLM\n"},
             {{"list", "HKCU\\SOFTWARE\\TARN"}, "list: no such key: HKCU\\SOFTWARE\\TARN\n"},
         }) {
        // runTool returns standard error separately, so the exact message with its program-name
        // prefix can be compared.
        auto result = testing::runTool(TOLVAR_REG_PROGRAM, c.args);
        EXPECT_EQ(result.exitStatus, 1) << c.err;
        EXPECT_EQ(result.err, "tolvar-reg: " + c.err);
    }
}

TEST_F(RegToolTest, NamesTheDamagedStore) {
    std::string store = (dir.path() / "HKLM.db").string();
    // 8192 bytes of the letter x cannot be a registry database.
    testing::writeBytes(store, std::string(8192, 'x'));
    auto result = testing::runTool(TOLVAR_REG_PROGRAM, {"get", "HKLM\\SOFTWARE", "x"});
    EXPECT_EQ(result.exitStatus, 3);
    // The message must name the store's full path.
    EXPECT_NE(result.err.find(store + ": the store is damaged or is not a registry database"), std::string::npos)
        << result.err;
    // Reading the damaged store must not rewrite or replace it.
    EXPECT_EQ(testing::readBytes(store), std::string(8192, 'x')) << "the damaged file is left as it was";
}

TEST_F(RegToolTest, HelpAndVersionGoToStandardOutput) {
    auto help = testing::runTool(TOLVAR_REG_PROGRAM, {"--help"});
    EXPECT_EQ(help.exitStatus, 0);
    // Help goes to standard output with exit 0, and neither help nor version writes to standard
    // error.
    EXPECT_TRUE(help.out.starts_with("usage: tolvar-reg list [--json] KEY\n")) << help.out;
    auto version = testing::runTool(TOLVAR_REG_PROGRAM, {"--version"});
    EXPECT_EQ(version.exitStatus, 0);
    EXPECT_TRUE(version.out.starts_with("tolvar-reg (Tolvar) ")) << version.out;
    EXPECT_EQ(help.err + version.err, "");
}

TEST_F(RegToolTest, RefusesBadInput) {
    // Each of these is a usage error with exit 2: a key without a root, and DWORD text that is not
    // plain unsigned number within 32 bits (trailing letters, 2^32, a sign, a leading blank). Also
    // binary text that is not hex, an unknown type, an unknown command, and no arguments at all.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"get", "SOFTWARE\\TARN", "x"},
             {"set", "HKLM\\K", "n", "12x", "--type", "dword"},
             {"set", "HKLM\\K", "n", "4294967296", "--type", "dword"},
             {"set", "HKLM\\K", "n", "-1", "--type", "dword"},
             {"set", "HKLM\\K", "n", "+1", "--type", "dword"},
             {"set", "HKLM\\K", "n", " 1", "--type", "dword"},
             {"set", "HKLM\\K", "n", "abc", "--type", "binary"},
             {"set", "HKLM\\K", "n", "x", "--type", "multi"},
             {"frob", "HKLM\\K"},
             {}}) {
        EXPECT_EQ(reg(args).exitStatus, 2) << (args.empty() ? "(none)" : args[0] + " " + args.back());
    }
}

}  // namespace
}  // namespace tolvar
