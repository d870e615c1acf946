#include "viewer/core/log_fields.h"

namespace tolvar::kelvo {

std::vector<std::string_view> splitLogFields(std::string_view line) {
    std::vector<std::string_view> fields;
    if (line.empty()) return fields;
    while (fields.size() + 1 < kMaxFields) {
        const std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos) break;
        fields.push_back(line.substr(0, tab));
        line.remove_prefix(tab + 1);
    }
    fields.push_back(line);
    return fields;
}

LogCells cellsOfLine(std::string_view utf8Line) {
    const auto fields = splitLogFields(utf8Line);
    LogCells cells;
    for (std::size_t i = 0; i < fields.size() && i < 3; ++i) cells.text[i] = std::string(fields[i]);
    cells.marked = fields.size() > 3 && fields[3] == "1";
    if (fields.size() > 4) cells.text[3] = std::string(fields[4]);
    return cells;
}

}  // namespace tolvar::kelvo
