/*
 * Runs the check command against the settings file: parses or shows an application's check and
 * stores it through storeCheck, which reads the whole document, finds the application by Id and
 * writes back only when the check changed. checkCommand parses the arguments before touching the
 * file, so bad usage (exit 2) never reads or writes it; other failures give exit 1 with a message
 * on err.
 */
#include "settings/check_command.h"

#include <filesystem>
#include <stdexcept>

#include "settings/application_check.h"
#include "settings/check_arguments.h"
#include "settings/notify_id.h"
#include "settings/settings_values.h"
#include "xmldoc/TarnXmlDoc.h"

namespace tolvar::settings {

// Linear search of the direct children; the first with a matching Id wins, and nullptr is returned
// when none matches.
tolvar::xml::ElementRef findApplication(const tolvar::xml::ElementRef& applications, std::int32_t id) {
    for (const auto& application : applications->children())
        if (applicationId(application) == id) return application;
    return nullptr;
}

CheckStored storeCheck(const std::string& settingsFile, std::int32_t id,
                       const std::function<ApplicationCheck(const ApplicationCheck& stored)>& make) {
    tolvar::xml::TarnXmlDoc document;
    document.ReadDoc(settingsFile, tolvar::xml::ByFile);
    const auto application = findApplication(requireChild(document.Root(), "Applications"), id);
    if (!application) return CheckStored::NoApplication;
    const ApplicationCheck stored = ReadCheck(application);
    // make is called exactly once, with the stored check, and only after the application was
    // found.
    const ApplicationCheck wanted = make(stored);
    // Returning before SaveDoc leaves the file untouched when nothing changed.
    if (wanted == stored) return CheckStored::Unchanged;
    WriteCheck(application, wanted);
    document.SaveDoc(tolvar::xml::ByFile);
    return CheckStored::Written;
}

int checkCommand(const std::string& settingsFile, std::int32_t id, const std::vector<std::string>& args,
                 std::ostream& out, std::ostream& err) {
    // "show" counts only as the one word; "show" with more words goes to parseCheckArguments and
    // is refused there as an unknown kind.
    const bool show = args.size() == 1 && args[0] == "show";
    ApplicationCheck wanted;
    if (!show) {
        try {
            wanted = parseCheckArguments(args);
        } catch (const std::invalid_argument& error) {
            err << "tolvar-notify: " << error.what() << '\n';
            return 2;
        }
    }
    // The error_code form does not throw; an error in the test reads as a missing file.
    std::error_code missing;
    if (!std::filesystem::exists(settingsFile, missing)) {
        err << "tolvar-notify: there is no settings file " << settingsFile
            << " (the console makes it when it first starts)\n";
        return 1;
    }
    try {
        ApplicationCheck stored;
        // For show, make returns the stored check unchanged, so storeCheck reports Unchanged and
        // never writes; the lambda also copies out the stored check to print.
        const CheckStored done = storeCheck(settingsFile, id, [&](const ApplicationCheck& current) {
            stored = current;
            return show ? current : wanted;
        });
        if (done == CheckStored::NoApplication) {
            err << "tolvar-notify: " << settingsFile << " has no application " << GetNotifyId(id) << '\n';
            return 1;
        }
        if (show) out << shellLine(checkArgumentsOf(stored)) << '\n';
        return 0;
    } catch (const std::exception& error) {
        err << "tolvar-notify: " << error.what() << '\n';
        return 1;
    }
}

}  // namespace tolvar::settings
