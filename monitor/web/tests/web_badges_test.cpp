// Badges for wiki pages: only the public applications', well-formed SVG
// (as xmllint reads it), with the state and the uptime the API gives.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "monitor/web/badges.h"
#include "tests/support/temp_dir.h"

namespace tolvar::web {
namespace {

// A fixed clock for the desk, so what a badge shows never depends on when the test runs.
constexpr std::int64_t kNow = 1765600000;

// Whether xmllint takes the text as XML; skipped where xmllint is missing.
bool wellFormed(const std::string& svg) {
    // Writes the SVG to a temporary file and runs xmllint with --noout, so only its exit status
    // counts: 0 means the text parsed as XML. Binary mode keeps the UTF-8 bytes as they are, and
    // stderr is discarded.
    testing::TempDir dir;
    const auto file = dir.file("badge.svg");
    std::ofstream(file, std::ios::binary) << svg;
    return std::system(("xmllint --noout '" + file + "' 2>/dev/null").c_str()) == 0;
}

// command -v exits nonzero when xmllint cannot be found, which lets the badge test skip rather
// than fail.
bool haveXmllint() { return std::system("command -v xmllint >/dev/null 2>&1") == 0; }

AppStatus app(const std::string& id, const std::string& name, channel::EngineRunState state) {
    AppStatus status{id, name, channel::EngineStatus{}, {}};
    status.engine->state = state;
    return status;
}

TEST(BadgeTest, PathsNameAnApplicationAndABadge) {
    // The application may be named by its number or by its full id:
    // "/badge/TOLVARAPP0003/uptime.svg" gives 3, just as "/badge/3/..." would.
    EXPECT_EQ(parseBadgePath("/badge/2/status.svg"), (BadgeRequest{2, BadgeRequest::Kind::Status}));
    EXPECT_EQ(parseBadgePath("/badge/TOLVARAPP0003/uptime.svg"), (BadgeRequest{3, BadgeRequest::Kind::Uptime}));
    // Each of these is refused: a wrong extension, no badge name, an empty id, an id that is not a
    // number, a trailing slash, and a wrong prefix.
    for (const char* path : {"/badge/2/status.png", "/badge/2", "/badge//status.svg", "/badge/x/status.svg",
                             "/badge/2/status.svg/", "/badges/2/status.svg"})
        EXPECT_FALSE(parseBadgePath(path)) << path;
    // Spaces, the stray word and the empty entry between two commas add nothing to the result,
    // while 1, the full id of 4, and 7 are kept.
    EXPECT_EQ(publicApplications(" 1,TOLVARAPP0004  nonsense,,7"), (std::set<std::int32_t>{1, 4, 7}));
}

TEST(BadgeTest, OnlyPublicApplicationsHaveBadgesWithTheirStateAndUptime) {
    if (!haveXmllint()) GTEST_SKIP() << "xmllint missing (libxml2-utils)";
    // The first name holds markup characters to test escaping, and the third application is left
    // out of the public set {1, 2}.
    const std::vector<AppStatus> apps{app("TOLVARAPP0001", "受注 <web>", channel::EngineRunState::Watching),
                                      app("TOLVARAPP0002", "在庫", channel::EngineRunState::Hung),
                                      app("TOLVARAPP0003", "secret", channel::EngineRunState::Watching)};
    bool historyReadable = true;
    const BadgeDesk desk(
        {1, 2},
        [&](std::int32_t id, std::int64_t) -> std::optional<ApplicationHistory> {
            if (!historyReadable) return std::nullopt;
            return ApplicationHistory{std::nullopt, id == 1 ? 0.99996 : 0.9, 0.995, 0.96};
        },
        [] { return kNow; });
    const HttpAnswer watching = desk.answer(apps, {1, BadgeRequest::Kind::Status}, std::nullopt);
    EXPECT_EQ(watching.status, 200);
    EXPECT_EQ(watching.contentType, kSvgContentType);
    EXPECT_TRUE(wellFormed(watching.body)) << watching.body;
    EXPECT_NE(watching.body.find("受注 &lt;web&gt;: 監視中"), std::string::npos) << watching.body;
    EXPECT_NE(watching.body.find("#4c1"), std::string::npos);
    const HttpAnswer hung = desk.answer(apps, {2, BadgeRequest::Kind::Status}, std::nullopt);
    EXPECT_TRUE(wellFormed(hung.body));
    EXPECT_NE(hung.body.find("#e05d44"), std::string::npos) << hung.body;

    const std::vector<std::tuple<std::int32_t, std::optional<std::string>, std::string>> uptimes = {
        {1, std::nullopt, "99.99%"}, {1, "24h", "99.99%"}, {1, "7d", "99.50%"}, {2, "30d", "96.00%"}, {2, "24h", "90.00%"}};
    for (const auto& [id, period, shown] : uptimes) {
        const HttpAnswer uptime = desk.answer(apps, {id, BadgeRequest::Kind::Uptime}, period);
        EXPECT_EQ(uptime.status, 200);
        EXPECT_TRUE(wellFormed(uptime.body)) << uptime.body;
        // The value is searched between > and < so that it must be a whole text node of the SVG.
        EXPECT_NE(uptime.body.find(">" + shown + "<"), std::string::npos) << shown << "\n" << uptime.body;
    }
    // A period the desk does not know is a bad request, not a missing badge.
    EXPECT_EQ(desk.answer(apps, {1, BadgeRequest::Kind::Uptime}, "1y").status, 400);
    historyReadable = false;
    // Without a readable history the uptime badge is still drawn, with the unknown text in place
    // of a percentage.
    EXPECT_NE(desk.answer(apps, {1, BadgeRequest::Kind::Uptime}, std::nullopt).body.find(">不明<"), std::string::npos);
    // Not public, and not there at all: the same answer.
    EXPECT_EQ(desk.answer(apps, {3, BadgeRequest::Kind::Status}, std::nullopt), notFound());
    // The application list is empty, so the public id 1 names nothing.
    EXPECT_EQ(desk.answer({}, {1, BadgeRequest::Kind::Status}, std::nullopt), notFound());
}

}  // namespace
}  // namespace tolvar::web
