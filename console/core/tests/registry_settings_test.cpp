/*
 * Tests clsProCommFun's fixed names and mail-server values, and clsRegist's calls that read,
 * write, delete and list registry entries. A FreshContext registry backs each test. hklm() plants
 * values or reads them back directly, so each check compares the wrapper with what the registry
 * actually holds.
 */
#include <gtest/gtest.h>

#include "console/core/clsProCommFun.h"
#include "console/core/clsRegist.h"
#include "tests/support/console_test_context.h"
#include "platform/numbered_error.h"
#include "settings/registry_names.h"

namespace tolvar::console {
namespace {

using Settings = testing::FreshContext;

TEST_F(Settings, FixedNames) {
    clsProCommFun fun(console.registry);
    EXPECT_EQ(fun.RegKey, "SOFTWARE\\TARN\\TOLVAR");
    EXPECT_EQ(fun.DbFileName(), "SYSTEM201");
    EXPECT_EQ(fun.BatServiceName(), "TOLVRBAT_SCHEDULE");
    EXPECT_EQ(fun.TolvarNotifyName(), "TOLVAR_Notify");
    EXPECT_EQ(fun.TolvarMessageName(), "TOLVAR_MESSAGE");
    EXPECT_EQ(fun.TolvarMessageSize(), 1024);
    // GetNotifyId pads to at least four digits and never cuts: 12 becomes TOLVARAPP0012, and 12345
    // keeps all five digits.
    for (auto [id, expected] : std::vector<std::pair<int, std::string>>{
             {0, "TOLVARAPP0000"}, {3, "TOLVARAPP0003"}, {12, "TOLVARAPP0012"}, {9999, "TOLVARAPP9999"},
             {12345, "TOLVARAPP12345"}, {2147483647, "TOLVARAPP2147483647"}}) {
        EXPECT_EQ(fun.GetNotifyId(id), expected);
    }
}

TEST_F(Settings, MailServerValuesLiveUnderTheConsoleKey) {
    clsProCommFun fun(console.registry);
    EXPECT_EQ(fun.SmtpIp(), "");
    EXPECT_EQ(fun.AdminMail(), "");
    fun.SmtpIp("192.0.2.25");
    fun.SmtpPort("25");
    fun.AdminMail("管理者@example.jp");
    EXPECT_EQ(fun.SmtpIp(), "192.0.2.25");
    EXPECT_EQ(fun.SmtpPort(), "25");
    EXPECT_EQ(fun.AdminMail(), "管理者@example.jp");
    // SmtpPort is stored as a String value under the console key, not as a number.
    auto stored = hklm().value("SOFTWARE\\TARN\\TOLVAR", "SmtpPort");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->type, RegistryType::String);
    EXPECT_EQ(stored->data, "25");
}

TEST_F(Settings, GetRegReadsWhatFitsTheBufferUpToTheFirstNul) {
    clsRegist reg(console.registry);
    // 1023 bytes plus the closing NUL fill a 1024-byte buffer exactly. The 1024-byte value does
    // not fit and reads back as empty.
    hklm().setString("K", "fits", std::string(1023, 'a'));
    hklm().setString("K", "full", std::string(1024, 'a'));
    // 511 full-width characters are 1022 bytes; 512 need 1024 and the NUL no longer fits.
    std::string wide511;
    for (int i = 0; i < 511; ++i) wide511 += "漢";
    hklm().setString("K", "wide511", wide511);
    hklm().setString("K", "wide512", wide511 + "漢");
    // Reading stops at the first embedded NUL.
    hklm().setString("K", "nul", std::string("ab\0cd", 5));
    // 0x00004241 is stored in little-endian order as the bytes 0x41 0x42, which read as "AB". The
    // lookup with differently cased key and value names shows that names are matched regardless of
    // case.
    hklm().setDWord("K", "number", 0x00004241);

    EXPECT_EQ(reg.GetReg(HKEY_LOCAL_MACHINE, "K", "fits").size(), 1023u);
    EXPECT_EQ(reg.GetReg(HKEY_LOCAL_MACHINE, "K", "full"), "");
    EXPECT_EQ(reg.GetReg(HKEY_LOCAL_MACHINE, "K", "wide511"), wide511);
    EXPECT_EQ(reg.GetReg(HKEY_LOCAL_MACHINE, "K", "wide512"), "");
    EXPECT_EQ(reg.GetReg(HKEY_LOCAL_MACHINE, "K", "nul"), "ab");
    EXPECT_EQ(reg.GetReg(HKEY_LOCAL_MACHINE, "k", "NUMBER"), "AB");
    // A missing value, a missing key and the other root all read as empty, with no error raised.
    EXPECT_EQ(reg.GetReg(HKEY_LOCAL_MACHINE, "K", "missing"), "");
    EXPECT_EQ(reg.GetReg(HKEY_LOCAL_MACHINE, "NoKey", "fits"), "");
    EXPECT_EQ(reg.GetReg(HKEY_CURRENT_USER, "K", "fits"), "") << "the roots are apart";
}

TEST_F(Settings, MailServerValueThatCannotBeWrittenIsAnError) {
    // A registry folder below a plain file cannot be made.
    tolvar::testing::writeBytes(dir.file("plain"), "x");
    // The registry folder would sit under a plain file, so creating it fails.
    RegistryRoots unusable(dir.file("plain/registry"));
    clsProCommFun fun(unusable);
    try {
        fun.SmtpPort("25");
        ADD_FAILURE() << "stored nowhere without an error";
    } catch (const NumberedError& error) {
        // The failure surfaces as a PermissionDenied numbered error.
        EXPECT_EQ(error.number(), error_number::PermissionDenied);
    }
}

TEST_F(Settings, SetRegWritesEachTypeAsItsKind) {
    clsRegist reg(console.registry);
    EXPECT_TRUE(reg.SetReg(HKEY_LOCAL_MACHINE, "A\\B", "text", "値", REG_SZ));
    // REG_BINARY stores the text's CP932 bytes plus a NUL. The half-width kana is the single byte
    // 0xB1, so "ｱ1" becomes three bytes.
    EXPECT_TRUE(reg.SetReg(HKEY_LOCAL_MACHINE, "A\\B", "bytes", "ｱ1", REG_BINARY));
    EXPECT_TRUE(reg.SetReg(HKEY_LOCAL_MACHINE, "A\\B", "number", "80", REG_DWORD));
    // Non-numeric text for REG_DWORD, and the unknown type 7, are both refused with false.
    EXPECT_FALSE(reg.SetReg(HKEY_LOCAL_MACHINE, "A\\B", "number", "eighty", REG_DWORD));
    EXPECT_FALSE(reg.SetReg(HKEY_LOCAL_MACHINE, "A\\B", "odd", "x", 7));

    EXPECT_EQ(hklm().getString("A\\B", "text"), "値");
    EXPECT_EQ(hklm().getBinary("A\\B", "bytes"), std::string("\xb1" "1\0", 3));
    EXPECT_EQ(hklm().getDWord("A\\B", "number"), 80u);
    // GetReg turns the binary value back into the same text.
    EXPECT_EQ(reg.GetReg(HKEY_LOCAL_MACHINE, "A\\B", "bytes"), "ｱ1");
}

TEST_F(Settings, DeleteRegOnlyDeletesALeafKey) {
    clsRegist reg(console.registry);
    hklm().setString("A\\B\\C", "v", "1");
    // A key that still has a subkey is not deleted. The path is matched regardless of case.
    EXPECT_FALSE(reg.DeleteReg(HKEY_LOCAL_MACHINE, "A\\B"));
    EXPECT_TRUE(reg.DeleteReg(HKEY_LOCAL_MACHINE, "a\\b\\c"));
    EXPECT_FALSE(hklm().keyExists("A\\B\\C"));
    EXPECT_TRUE(reg.DeleteReg(HKEY_LOCAL_MACHINE, "A\\B"));
    // Deleting a key that is already gone returns false.
    EXPECT_FALSE(reg.DeleteReg(HKEY_LOCAL_MACHINE, "A\\B"));
}

TEST_F(Settings, GetRegKeyListEnumeratesEveryValueInOrder) {
    clsRegist reg(console.registry);
    // A missing key gives nullopt, while an existing empty key gives an empty list.
    EXPECT_EQ(reg.GetRegKeyList(HKEY_LOCAL_MACHINE, "SYSTEM\\Missing"), std::nullopt);
    const std::string roots = settings::kVirtualRootsKey;
    hklm().createKey(roots);
    ASSERT_TRUE(reg.GetRegKeyList(HKEY_LOCAL_MACHINE, roots).has_value());
    EXPECT_TRUE(reg.GetRegKeyList(HKEY_LOCAL_MACHINE, roots)->empty());

    hklm().setString(roots, "/", "/var/www,,201");
    // Trailing NULs are dropped from the listed value.
    hklm().setString(roots, "/app", std::string("/srv/app\0\0", 10));
    // A 2000-byte value is too big for the buffer; it is listed by name with empty data.
    hklm().setString(roots, "/big", std::string(2000, 'x'));
    auto list = reg.GetRegKeyList(HKEY_LOCAL_MACHINE, roots);
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(*list, (RegValueList{{"/", "/var/www,,201"}, {"/app", "/srv/app"}, {"/big", ""}}));
}

}  // namespace
}  // namespace tolvar::console
