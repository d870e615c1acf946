#pragma once
// The console's one settings document: the file "SYSTEM201" in the settings
// folder (settings_folder.h), created from "org201.xml" beside the program
// when missing, and its four top-level elements, held for the whole run.
#include <string>

#include "xmldoc/TarnXmlDoc.h"

namespace tolvar::console {

class SettingsDocument {
public:
    // appPath ends in "/". Raises a NumberedError when the file cannot be
    // made or read, or when a top-level element is missing.
    // Reads SYSTEM201 from settingsFolder (ending in "/"), made from the
    // template beside the program (appPath) when missing.
    void Load(const std::string& appPath, const std::string& settingsFolder);
    void Load(const std::string& appPath) { Load(appPath, appPath); }  // settings beside the program
    // Replaces the file it was read from, atomically.
    void Save();

    const std::string& AppPath() const { return appPath_; }
    tolvar::xml::TarnXmlDoc& Document() { return document_; }

    tolvar::xml::ElementRef SetupElement;
    tolvar::xml::ElementRef ApplicationsElement;
    tolvar::xml::ElementRef SystemDefElement;
    tolvar::xml::ElementRef InitializeElement;

    static constexpr const char* kTemplateFileName = "org201.xml";

private:
    std::string appPath_;
    tolvar::xml::TarnXmlDoc document_;
};

// The program folder of a path to the program, ending in "/".
std::string appPathOf(const std::string& programPath);

}  // namespace tolvar::console
