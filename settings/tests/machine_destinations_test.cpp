// The machine's destinations in the registry, the file of earlier versions
// behind them, and the status page's address the alerts link to.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/destinations.h"
#include "settings/registry_names.h"
#include "settings/server_values.h"
#include "tests/support/temp_dir.h"

namespace tolvar::settings {
namespace {

// A Discord destination with only a webhook address, no other text fields, and every route kind,
// enough to tell one list from another by name.
Destination chat(const std::string& name) {
    return {DestinationFormat::Discord, name, "https://discord.example/api/webhooks/1", "", "", "", "", kAllRouteKinds};
}

TEST(MachineDestinations, TheRegistrysListComesBeforeTheFileEvenWhenEmpty) {
    testing::TempDir dir;
    Registry machine(dir.file("HKLM.db"));
    const std::string settingsFile = dir.file("SYSTEM201");
    const std::vector<Destination> inFile{chat("from the file")};
    // The capitalised WriteMachineDestinations writes the older file beside the settings file. The
    // registry is still untouched at this point.
    WriteMachineDestinations(machineDestinationsPath(settingsFile), inFile);

    // With no registry value at all, stored is empty, and machineDestinationsOf falls back to the
    // file.
    EXPECT_FALSE(readMachineDestinations(machine).stored);
    EXPECT_EQ(machineDestinationsOf(readMachineDestinations(machine), settingsFile), inFile);

    // Quotes, angle brackets, ampersands, a newline and Japanese text in the fields check that
    // storing and reading give back every character. The route kinds start at 0 so that only the
    // two given below are set.
    Destination full{DestinationFormat::Template, "チケット <&\"'>", "https://tickets.example/new?a=1&b=2", "ops",
                     "/etc/tolvar/secrets/ticket", "application/json",
                     "{\"title\": \"{{subject}}\",\n  \"note\": \"<b>&amp;</b>\"}", 0};
    full.give(RouteKind::NoResponse);
    full.give(RouteKind::RestartDone);
    const std::vector<Destination> stored{full, chat("ops")};
    writeMachineDestinations(machine, stored);
    // Once the registry holds a list, that list is read back unchanged and is used in place of the
    // file.
    EXPECT_EQ(readMachineDestinations(machine).stored, stored);
    EXPECT_EQ(machineDestinationsOf(readMachineDestinations(machine), settingsFile), stored);

    // Writing an empty list still stores a value. The read below sees it as present and empty, so
    // the file is no longer consulted.
    writeMachineDestinations(machine, {});
    const MachineDestinations none = readMachineDestinations(machine);
    ASSERT_TRUE(none.stored) << "an emptied list is the administrator's";
    EXPECT_TRUE(none.stored->empty());
    EXPECT_TRUE(machineDestinationsOf(none, settingsFile).empty());
}

// Each unusable text fails to parse. Read from the registry, it still gives a stored but empty
// list, so the file is never used in its place, and a message naming the value.
TEST(MachineDestinations, AValueThatIsNoListWithinItsBoundsGivesNoneAndSaysWhy) {
    std::string many = "<Destinations>";
    // The bound `n <= kMaxMachineDestinations` makes one entry more than the maximum.
    for (std::size_t n = 0; n <= kMaxMachineDestinations; ++n) many += "<Destination Format=\"ntfy\" Name=\"n\"/>";
    many += "</Destinations>";
    std::string longText = "<Destinations><Destination Format=\"template\">";
    // The body alone is kMaxDestinationsText characters, so the markup around it puts the whole
    // text over the limit.
    longText += std::string(kMaxDestinationsText, 'x') + "</Destination></Destinations>";
    // The last two texts differ from the rest in being well-formed, wrapped lists that only break
    // the bounds. The other four are empty, not XML, a bare entry with no wrapper, or a list under
    // another root.
    const std::string unusable[] = {"", "not xml", "<Destination Format=\"ntfy\"/>", "<Machine><Destinations/></Machine>", many, longText};
    testing::TempDir dir;
    Registry machine(dir.file("HKLM.db"));
    for (const std::string& text : unusable) {
        EXPECT_FALSE(parseDestinationsText(text)) << text.substr(0, 80);
        machine.setString(kRegKey, kDestinationsValue, text);
        const MachineDestinations read = readMachineDestinations(machine);
        ASSERT_TRUE(read.stored);
        EXPECT_TRUE(read.stored->empty());
        EXPECT_NE(read.unusable.find(kDestinationsValue), std::string::npos) << read.unusable;
    }
    // As many as the bounds allow, and formats a newer console knows, still read.
    many.replace(many.find("<Destination "), many.find("/>") + 2 - many.find("<Destination "), "");
    EXPECT_EQ(parseDestinationsText(many).value_or(std::vector<Destination>{}).size(), kMaxMachineDestinations);
    // An unknown format is dropped from the list, which then parses as an empty list instead of
    // failing.
    EXPECT_EQ(parseDestinationsText("<Destinations><Destination Format=\"pigeon\"/></Destinations>"),
              std::vector<Destination>{});
}

// An empty problem text means usable. The empty address counts as usable and simply gives no link.
// Otherwise the address needs an http or https scheme in any case, a host, no fragment, no space
// or control character, and a length within kMaxWebPublicUrl.
TEST(WebPublicUrl, OnlyAnHttpAddressWithoutAFragmentLinksTheAlerts) {
    const struct {
        std::string url;
        bool usable;
    } cases[] = {
        {"", true},
        {"https://status.example/", true},
        {"HTTP://10.0.0.5:8090", true},
        {"https://status.example/tolvar/?view=all", true},
        {"ftp://status.example/", false},
        {"https://", false},
        {"https:///path", false},
        {"https://status.example/#top", false},
        {"https://status example/", false},
        {"https://status.example/\n", false},
        {"status.example", false},
        {"https://s.example/" + std::string(kMaxWebPublicUrl, 'a'), false},
    };
    for (const auto& c : cases) EXPECT_EQ(webPublicUrlProblem(c.url).empty(), c.usable) << c.url;

    testing::TempDir dir;
    Registry machine(dir.file("HKLM.db"));
    EXPECT_EQ(readWebPublicUrl(machine).url, "");
    writeWebPublicUrl(machine, "https://status.example/");
    EXPECT_EQ(readWebPublicUrl(machine).url, "https://status.example/");
    // The link is the stored address with "#app-" and the application's identifier appended.
    EXPECT_EQ(applicationLink(readWebPublicUrl(machine).url, "TOLVARAPP0007"), "https://status.example/#app-TOLVARAPP0007");
    EXPECT_EQ(applicationLink("", "TOLVARAPP0007"), "");
    // Writing the text directly, past the writer, stores an address the rules refuse. Reading it
    // then gives no address, and a message that quotes the text in 「」.
    machine.setString(kRegKey, kWebPublicUrlValue, "status.example");
    const WebPublicUrlRead unusable = readWebPublicUrl(machine);
    EXPECT_EQ(unusable.url, "");
    EXPECT_NE(unusable.unusable.find("「status.example」"), std::string::npos) << unusable.unusable;
    writeWebPublicUrl(machine, "");
    // Writing an empty address removes the value instead of storing empty text.
    EXPECT_FALSE(machine.getString(kRegKey, kWebPublicUrlValue));
}

}  // namespace
}  // namespace tolvar::settings
