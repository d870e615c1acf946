#pragma once
// The editor's commands as the keyboard page lists them: the categories in
// order, each command's name and its longer description.
#include <QString>
#include <span>

namespace tolvar::quillo {

struct CommandCategory {
    QString name;
    std::span<const int> commands;
};

std::span<const CommandCategory> commandCategories();

// Empty for an identifier the editor does not know.
QString commandName(int command);
QString commandDescription(int command);

}  // namespace tolvar::quillo
