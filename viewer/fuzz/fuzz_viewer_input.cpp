// Command lines and log file contents from the outside world: neither may
// crash the viewer or give more than ten paths, and the lines and cells read
// in pieces must be those of the whole file converted and split at once.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/codepage.h"
#include "viewer/core/command_line.h"
#include "viewer/core/row_supply.h"

namespace {

using namespace tolvar::kelvo;

// Reference split that the pieced reader must match: it drops every leading and trailing CRLF
// pair, then cuts at each remaining pair, so a lone CR or LF stays inside its line. For example,
// "\r\na\r\n\r\nb\r\n" is trimmed to "a\r\n\r\nb" and gives "a", "", "b".
std::vector<std::string_view> plainLines(std::string_view text) {
    while (text.starts_with("\r\n")) text.remove_prefix(2);
    while (text.ends_with("\r\n")) text.remove_suffix(2);
    std::vector<std::string_view> lines;
    // Text made only of CRLF pairs, or no text at all, gives no line rather than one empty line.
    if (text.empty()) return lines;
    for (;;) {
        const std::size_t end = text.find("\r\n");
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos) return lines;
        text.remove_prefix(end + 2);
    }
}

// Reference cells for one line. The whole line is converted with bad bytes replaced and then split
// at TABs. Fields 0 to 2 fill the first three cells, field 3 sets the marker only when it is
// exactly "1", and field 4 fills the fourth cell.
LogCells plainCells(std::string_view cp932Line) {
    const std::string text = tolvar::cp932ToUtf8(cp932Line, tolvar::OnInvalid::Replace);
    std::vector<std::string_view> fields;
    std::string_view rest = text;
    // An empty line gives no field. Once a field exists, the loop goes on after a final TAB, so
    // "a\t" gives "a" and then "".
    while (!rest.empty() || !fields.empty()) {
        // When the next field would be field kMaxFields, the TAB search stops, so the last field
        // takes the rest of the line with its TABs.
        const std::size_t tab = fields.size() + 1 < kMaxFields ? rest.find('\t') : std::string_view::npos;
        fields.push_back(rest.substr(0, tab));
        if (tab == std::string_view::npos) break;
        rest.remove_prefix(tab + 1);
    }
    LogCells cells;
    for (std::size_t i = 0; i < fields.size() && i < 3; ++i) cells.text[i] = std::string(fields[i]);
    cells.marked = fields.size() > 3 && fields[3] == "1";
    if (fields.size() > 4) cells.text[3] = std::string(fields[4]);
    return cells;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (splitCommandLine(input).size() > kMaxPaths) std::abort();
    if (pathsFromArguments({std::string(input), std::string(input)}).size() > kMaxPaths) std::abort();

    // The first byte picks a piece size from 1 to 8, so CR/LF pairs fall across piece joins in
    // many different ways. Empty input reads in pieces of 1.
    const std::size_t piece = size == 0 ? 1 : 1 + data[0] % 8;
    const auto records = LogRecords::fromBytes(input, piece);
    const auto lines = plainLines(input);
    if (records.size() != lines.size()) std::abort();
    // The record count is compared in full, but cells are compared only for the first 64 lines.
    for (std::size_t i = 0; i < lines.size() && i < 64; ++i) {
        const LogCells cells = records.cellsOf(i);
        // Lines longer than kMaxShownCharacters bytes are skipped, because the reader cuts
        // overlong fields and the reference does not.
        if (lines[i].size() <= kMaxShownCharacters) {
            const LogCells expected = plainCells(lines[i]);
            if (cells.text != expected.text || cells.marked != expected.marked) std::abort();
        }
    }

    RowSupply supply(&records);
    // Positions run from -1 to one past lastIndex, so both refused ends are asked as well. With no
    // records, lastIndex is -1 and only -1 and 0 are tried.
    for (std::int64_t position = -1; position <= records.lastIndex() + 1 && position < 64; ++position) {
        supply.setPosition(position);
        supply.answer(RowRequest::Current);
        supply.answer(RowRequest::Next);
    }
    return 0;
}
