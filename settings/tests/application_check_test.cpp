// The check of an application as stored: read back as written, absent for
// files before it, and hand-edited values never stop the watching.
#include "settings/application_check.h"

#include <gtest/gtest.h>

#include "xmldoc/TarnXmlElement.h"

namespace tolvar::settings {
namespace {

using tolvar::xml::ElementRef;
using tolvar::xml::TarnXmlElement;

// Wraps checkXml in an Application with Id 1 and a Basic name; an empty checkXml gives an
// application with no Check element.
ElementRef applicationOf(const std::string& checkXml) {
    auto application = TarnXmlElement::Create();
    application->SetValue("<Application Id=\"1\"><Basic><Name>n</Name></Basic>" + checkXml + "</Application>");
    return application;
}

// Spaces around codes and parts are dropped from the canonical text, and a range stays written as
// a range.
TEST(ExpectedStatusTest, ParsesCodesAndRangesAndRefusesTheRest) {
    struct Case {
        const char* text;
        const char* canonical;  // nullptr: refused
    } cases[] = {
        {"200", "200"},
        {" 200-299 , 301", "200-299,301"},
        {"100-599", "100-599"},
        {"", nullptr},
        {"2xx", nullptr},
        {"200-", nullptr},
        {"299-200", nullptr},
        {"099", nullptr},
        {"600", nullptr},
        {"200,,301", nullptr},
        {"2000", nullptr},
        {"-200", nullptr},
    };
    // Accepted texts must print their canonical form. "200,,301" and "-200" fail because an empty
    // part or empty first code is no code, and "2000" fails because it is not three digits.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = ExpectedStatus::parse(c.text);
        ASSERT_EQ(parsed.has_value(), c.canonical != nullptr);
        if (parsed) {
            EXPECT_EQ(parsed->text(), c.canonical);
        }
    }
    std::string many = "200";
    // Forty-one valid parts, refused for passing the 32-range limit.
    for (int i = 0; i < 40; ++i) many += ",200";
    EXPECT_FALSE(ExpectedStatus::parse(many)) << "a list without bound";
}

TEST(ExpectedStatusTest, AcceptsWhatItsRangesHold) {
    const auto expected = ExpectedStatus::parse("200-204,301");
    ASSERT_TRUE(expected);
    for (long code : {200L, 204L, 301L}) EXPECT_TRUE(expected->accepts(code)) << code;
    // 205 and 302 sit just outside the given ranges.
    for (long code : {199L, 205L, 302L, 502L, 0L}) EXPECT_FALSE(expected->accepts(code)) << code;
    EXPECT_TRUE(ExpectedStatus().accepts(302)) << "redirects count as answers by default";
    EXPECT_FALSE(ExpectedStatus().accepts(404));
}

// The HTTP check's URL holds &, < and >, which XML must escape, and its keyword is Japanese text.
TEST(ApplicationCheckTest, ReadsBackAsWritten) {
    ApplicationCheck http;
    http.kind = CheckKind::Http;
    http.url = "https://shop.example.com/health?full=1&x=<y>";
    http.method = CheckMethod::Head;
    http.expectedStatus = *ExpectedStatus::parse("200,204");
    http.keyword = "在庫 OK";
    http.keywordAbsent = true;
    http.followRedirects = false;
    http.verifyCertificate = false;
    http.caFile = "/etc/tolvar/ca.pem";
    http.certificateWarningDays = 30;
    http.timeoutSeconds = 5;
    http.intervalSeconds = 30;
    http.unstableSeconds = 95;
    http.restart = true;
    http.restartDelaySeconds = 20;
    ApplicationCheck tcp;
    tcp.kind = CheckKind::Tcp;
    tcp.host = "db.internal";
    tcp.port = 5432;
    for (const ApplicationCheck& check : {http, tcp}) {
        // Each check goes into a fresh application with no Check.
        const auto application = applicationOf("");
        WriteCheck(application, check);
        WriteCheck(application, check);  // replaced, not added
        EXPECT_EQ(ReadCheck(application), check);
        // Both kinds write the same 17 children under Check, and the second write leaves no
        // duplicate.
        EXPECT_EQ(application->GetChildren("Check")->children().size(), 17U);
    }
}

// Writing the default check after a TCP one must remove the Check element, leaving the
// application's text exactly as before.
TEST(ApplicationCheckTest, NoneLeavesTheApplicationAsOlderConsolesWroteIt) {
    const auto application = applicationOf("");
    const std::string before = application->value();
    // An application without Check reads as a check that is not enabled.
    EXPECT_FALSE(ReadCheck(application).enabled());
    ApplicationCheck tcp;
    tcp.kind = CheckKind::Tcp;
    WriteCheck(application, tcp);
    WriteCheck(application, ApplicationCheck());
    EXPECT_EQ(application->value(), before);
}

TEST(ApplicationCheckTest, HandEditedValuesReadAsTheirDefaults) {
    const ApplicationCheck defaults;
    const auto check = ReadCheck(applicationOf(
        "<Check><Kind>1</Kind><Url>http://a/</Url><Method>7</Method><Status>ok</Status><Timeout>-3</Timeout>"
        "<Interval>x</Interval><Port>70000</Port><CertificateWarningDays></CertificateWarningDays></Check>"));
    // Kind 1 reads as Http. Method 7, Status "ok", a negative Timeout, Interval "x" and an empty
    // CertificateWarningDays each fall back to their defaults, and Port 70000, beyond a port's
    // range, reads as 0.
    EXPECT_EQ(check.kind, CheckKind::Http);
    EXPECT_EQ(check.method, CheckMethod::Get);
    EXPECT_EQ(check.expectedStatus, ExpectedStatus());
    EXPECT_EQ(check.timeoutSeconds, defaults.timeoutSeconds);
    EXPECT_EQ(check.intervalSeconds, defaults.intervalSeconds);
    EXPECT_EQ(check.port, 0);
    EXPECT_EQ(check.certificateWarningDays, defaults.certificateWarningDays);
    EXPECT_FALSE(ReadCheck(applicationOf("<Check><Kind>9</Kind></Check>")).enabled()) << "a kind from a later console";
}

TEST(ApplicationCheckTest, TheTimeOutNeverOutlastsTheInterval) {
    ApplicationCheck check;
    check.timeoutSeconds = 10;
    check.intervalSeconds = 1;
    // The effective time-out is the smaller of the two: 10 s against a 1 s interval gives 1, and
    // against 60 s it stays 10.
    EXPECT_EQ(check.effectiveTimeoutSeconds(), 1);
    check.intervalSeconds = 60;
    EXPECT_EQ(check.effectiveTimeoutSeconds(), 10);
}

TEST(ApplicationCheckTest, SaysWhyACheckCannotBeMade) {
    ApplicationCheck check;
    // A default check can be made; an ftp URL cannot, and an https one can.
    EXPECT_FALSE(CheckProblem(check));
    check.kind = CheckKind::Http;
    check.url = "ftp://x/";
    EXPECT_TRUE(CheckProblem(check));
    check.url = "https://x/";
    EXPECT_FALSE(CheckProblem(check));
    check.kind = CheckKind::Tcp;
    check.host = "db";
    EXPECT_TRUE(CheckProblem(check)) << "no port";
    check.port = 5432;
    EXPECT_FALSE(CheckProblem(check));
}

}  // namespace
}  // namespace tolvar::settings
