#include "monitor/core/engine_settings.h"

#include <algorithm>

#include "console/core/application_elements.h"
#include "console/core/clsProCommFun.h"
#include "console/core/notification_settings.h"
#include "console/core/settings_values.h"
#include "platform/numbered_error.h"
#include "xmldoc/TarnXmlDoc.h"

namespace tolvar::monitor {

namespace {

int lineCount(const console::NotificationSettings& call) {
    if (!call.logEnabled) return 0;
    try {
        return std::clamp(console::toInteger(call.maxLine), 0, static_cast<int>(EngineLog::kRecentLines));
    } catch (const NumberedError&) {
        return 0;
    }
}

int integerOr(const std::string& text, int fallback) {
    try {
        return console::toInteger(text);
    } catch (const NumberedError&) {
        return fallback;
    }
}

AppSettings readApplication(const tolvar::xml::ElementRef& application, std::int32_t id) {
    AppSettings app;
    app.id = id;
    app.notifyId = console::clsProCommFun::GetNotifyId(id);
    app.name = console::childText(application, {"Basic", "Name"});
    app.batchPath = console::childText(application, {"Basic", "BatchPath"});
    app.journal.enabled = console::childText(application, {"Jounal", "FileSaveEnable"}) == "1";
    app.journal.errorsOnly = console::childText(application, {"Jounal", "FileSaveType"}) == "1";
    app.journal.interval = integerOr(console::childText(application, {"Jounal", "SaveInterVal"}), 0);
    app.journal.folder = console::childText(application, {"Jounal", "FileDir"});
    const auto calls = console::requireChild(application, "Calls");
    for (int k = 0; k < 3; ++k) {
        const console::NotificationSettings call = console::ReadNotification(console::requireChild(calls, k + 1));
        app.calls[k] = {call.subject, call.body, lineCount(call), std::clamp(call.interval, 1, 60)};
    }
    for (const auto& row : console::ReadAdmins(application)) {
        if (row.address.empty()) continue;
        Recipient recipient{row.name, row.address, {}};
        for (int k = 0; k < 3; ++k) recipient.kinds[k] = row.sendMail[k] == "1";
        app.recipients.push_back(std::move(recipient));
    }
    return app;
}

}  // namespace

bool AppSettings::hasRecipients(CallKind kind) const {
    return std::any_of(recipients.begin(), recipients.end(), [kind](const Recipient& r) { return r.receives(kind); });
}

AppSettings loadApplication(const std::string& settingsFile, std::int32_t id) {
    try {
        tolvar::xml::TarnXmlDoc document;
        document.ReadDoc(settingsFile, tolvar::xml::ByFile);
        const auto applications = console::requireChild(document.Root(), "Applications");
        for (const auto& application : applications->children()) {
            if (console::applicationId(application) == id) return readApplication(application, id);
        }
    } catch (const NumberedError& error) {
        throw SettingsError(settingsFile + ": " + error.description());
    }
    throw SettingsError(settingsFile + ": no application with Id " + std::to_string(id));
}

ServerSettings loadServerSettings(const Registry& localMachine) {
    const std::string key = console::clsProCommFun::kDefaultRegKey;
    auto text = [&](const char* name) { return localMachine.getString(key, name).value_or(""); };
    ServerSettings server{text("SmtpIp"), text("SmtpPort"), text("AdminMail"), text(kRestartCommandValue)};
    if (server.smtpPort.empty()) server.smtpPort = "25";
    return server;
}

}  // namespace tolvar::monitor
