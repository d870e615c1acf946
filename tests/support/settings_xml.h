/*
 * Builds a whole settings document by string concatenation. Each AppSpec becomes an Application
 * element with a fixed name, three Call entries, its recipients as Admins, optional Webhooks, and
 * any Check and Destinations text the test supplies. Values go in unescaped, so callers must pass
 * text that is already valid XML.
 */
#pragma once
// Settings files for the engine's tests and benchmark: applications with
// their recipients, webhooks, BatchPath and log folder, in the console's schema.
#include <string>
#include <vector>

namespace tolvar::monitor::testing {

struct RecipientSpec {
    std::string address;
    std::string kinds;  // "100": SendMail children 1 to 3
};

struct AppSpec {
    int id = 1;
    std::string subject = "[トルバー] 応答なし";
    std::string batchPath;
    std::string logFolder;
    std::vector<RecipientSpec> recipients;
    // Only the first call uses this. Above 0 turns its log on with that many lines; 0 or less
    // writes Enable 0 with MaxLine 50.
    int logLines = 20;
    std::vector<std::string> webhooks{};
    std::string checkXml{};  // the element "Check", as stored
    std::string destinationsXml{};  // the element "Destinations", as stored
};

inline std::string settingsXml(const std::vector<AppSpec>& apps) {
    std::string xml = "<?xml version=\"1.0\"?>\r\n<Tolvar><Setup/><Applications MaxIndex=\"99\">";
    for (const AppSpec& app : apps) {
        auto call = [&](const std::string& subject, const std::string& body, int lines) {
            return "<Call><Name>n</Name><MailSubject>" + subject + "</MailSubject><MailBody>" + body +
                   "</MailBody><Log><Enable>" + (lines > 0 ? "1" : "0") + "</Enable><MaxLine>" +
                   std::to_string(lines > 0 ? lines : 50) + "</MaxLine></Log><Options><I>1</I></Options></Call>";
        };
        // The calls keep this order: the app's own subject first, then two fixed ones with logging
        // off.
        xml += "<Application Id=\"" + std::to_string(app.id) + "\"><Basic><Name>受注</Name><BatchPath>" +
               app.batchPath + "</BatchPath></Basic><Jounal><FileSaveEnable>1</FileSaveEnable>" +
               "<FileSaveType>0</FileSaveType><SaveInterVal>0</SaveInterVal><FileDir>" + app.logFolder +
               "</FileDir></Jounal><Calls>" + call(app.subject, "応答がありません。", app.logLines) +
               call("[トルバー] 再起動しました", "再起動後の応答を確認しました。", 0) +
               call("[トルバー] 定時", "定時です。", 0) + "</Calls><Admins>";
        for (const RecipientSpec& r : app.recipients) {
            xml += "<Admin><Name>名</Name><MailAddress>" + r.address + "</MailAddress><SendMail>";
            // Each character of kinds is its own Call, so "100" writes
            // <Call>1</Call><Call>0</Call><Call>0</Call>.
            for (char k : r.kinds) xml += std::string("<Call>") + k + "</Call>";
            xml += "</SendMail></Admin>";
        }
        xml += "</Admins>";
        // An empty list leaves out the Webhooks element entirely.
        if (!app.webhooks.empty()) {
            xml += "<Webhooks>";
            for (const std::string& url : app.webhooks) xml += "<Url>" + url + "</Url>";
            xml += "</Webhooks>";
        }
        // Both strings are inserted verbatim and are empty by default.
        xml += app.checkXml + app.destinationsXml + "</Application>";
    }
    return xml + "</Applications><SystemDef/><Initialize/></Tolvar>\r\n";
}

}  // namespace tolvar::monitor::testing
