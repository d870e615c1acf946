#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/process.h"
#include "platform/registry.h"
#include "platform/tests/temp_dir.h"

namespace tolvar {
namespace {

using namespace std::chrono_literals;

class RegToolTest : public ::testing::Test {
protected:
    RegToolTest() { ::setenv("TOLVAR_REGISTRY_DIR", dir.path().c_str(), 1); }
    ~RegToolTest() override { ::unsetenv("TOLVAR_REGISTRY_DIR"); }

    static ProcessResult reg(std::vector<std::string> args) {
        args.insert(args.begin(), TOLVAR_REG_PROGRAM);
        return runProcess(args, 10s);
    }

    testing::TempDir dir;
};

TEST_F(RegToolTest, SetsListsGetsAndDeletesTypedValues) {
    EXPECT_EQ(reg({"set", "HKLM\\SOFTWARE\\TARN\\TOLVAR", "SmtpIp", "192.0.2.1"}).exitStatus, 0);
    EXPECT_EQ(reg({"set", "HKEY_LOCAL_MACHINE\\software\\tarn\\tolvar", "SmtpPort", "0x19", "--type", "dword"}).exitStatus, 0);
    EXPECT_EQ(reg({"set", "hklm\\SOFTWARE\\TARN\\TOLVAR", "Blob", "00 ff 10", "--type", "binary"}).exitStatus, 0);
    EXPECT_EQ(reg({"list", "HKLM\\SOFTWARE\\TARN\\TOLVAR"}).output,
              "SmtpIp\tREG_SZ\t192.0.2.1\nSmtpPort\tREG_DWORD\t25\nBlob\tREG_BINARY\t00ff10\n");
    EXPECT_EQ(reg({"get", "HKLM\\SOFTWARE\\TARN\\TOLVAR", "smtpip"}).output, "192.0.2.1\n");
    EXPECT_EQ(Registry((dir.path() / "HKLM.db").string()).getDWord("SOFTWARE\\TARN\\TOLVAR", "SmtpPort"), 25u);

    EXPECT_EQ(reg({"get", "HKLM\\SOFTWARE\\TARN\\TOLVAR", "Missing"}).exitStatus, 1);
    EXPECT_EQ(reg({"get", "HKCU\\SOFTWARE\\TARN\\TOLVAR", "SmtpIp"}).exitStatus, 1) << "HKCU is another store";
    EXPECT_EQ(reg({"delete", "HKLM\\SOFTWARE\\TARN\\TOLVAR", "SmtpIp"}).exitStatus, 0);
    EXPECT_EQ(reg({"delete", "HKLM\\SOFTWARE\\TARN\\TOLVAR", "SmtpIp"}).exitStatus, 1);
    EXPECT_EQ(reg({"delete", "HKLM\\SOFTWARE\\TARN"}).exitStatus, 0);
    EXPECT_EQ(reg({"list", "HKLM\\SOFTWARE\\TARN\\TOLVAR"}).exitStatus, 1);
}

TEST_F(RegToolTest, RefusesBadInput) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"get", "SOFTWARE\\TARN", "x"},
             {"set", "HKLM\\K", "n", "12x", "--type", "dword"},
             {"set", "HKLM\\K", "n", "4294967296", "--type", "dword"},
             {"set", "HKLM\\K", "n", "-1", "--type", "dword"},
             {"set", "HKLM\\K", "n", "abc", "--type", "binary"},
             {"set", "HKLM\\K", "n", "x", "--type", "multi"},
             {"frob", "HKLM\\K"},
             {}}) {
        EXPECT_EQ(reg(args).exitStatus, 2) << (args.empty() ? "(none)" : args[0] + " " + args.back());
    }
}

}  // namespace
}  // namespace tolvar
