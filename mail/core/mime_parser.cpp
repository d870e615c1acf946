/*
 * Parses a mail message fed one line at a time into a stream of events: the mail header fields,
 * then each MIME part's header fields and decoded content, with multipart levels opened and closed
 * around them. A state machine in state_ routes each line to header parsing, delimiter detection
 * or content decoding. Nested levels live on the enclosing_ stack, and openBoundaries_ grows and
 * shrinks alongside it. start comes before the first line; after the last one, endContent and
 * closeOpenLevels finish off. A failure records error_ and switches to Failed, and every later
 * line is ignored.
 */
#include "mail/core/mime_parser.h"

#include <algorithm>
#include <map>

#include "platform/ascii_case.h"

namespace tolvar::mail {
namespace {

// Uppercases ASCII letters only, so names compare against constants like "CHARSET" whatever their
// case; bytes above 127 are left alone.
std::string upperName(std::string_view name) {
    std::string upper(name);
    for (char& c : upper) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    return upper;
}

// "Name:" with a name of visible characters: anything else in a header is
// the body that came without an empty line before it.
bool isFieldStart(std::string_view line) {
    // The colon must come before any space, control or non-ASCII byte: "Subject: x" qualifies,
    // while "Dear Bob: hi" does not.
    for (char c : line) {
        if (c == ':') return true;
        if (c <= ' ' || c > '~') return false;
    }
    return false;
}

// Counts control bytes, space and DEL as white space; bytes above 127 survive because of the
// unsigned cast.
bool isTrimmed(char c) { return static_cast<unsigned char>(c) <= ' ' || c == 0x7F; }

std::string_view trim(std::string_view text) {
    while (!text.empty() && isTrimmed(text.front())) text.remove_prefix(1);
    while (!text.empty() && isTrimmed(text.back())) text.remove_suffix(1);
    return text;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equalsIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

// Splits at ";" outside double quotes; a backslash escapes the next character.
std::vector<std::string_view> splitParameters(std::string_view text) {
    std::vector<std::string_view> pieces;
    bool quoted = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash skips the next character, so an escaped quote or semicolon neither toggles
        // quoting nor splits.
        if (text[i] == '\\') ++i;
        else if (text[i] == '"') quoted = !quoted;
        else if (text[i] == ';' && !quoted) {
            pieces.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    // The last piece is always added, so even empty text yields one piece, which lets
    // parseParameterizedValue read front().
    pieces.push_back(text.substr(start));
    return pieces;
}

std::string unquote(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash keeps the next character literally, and bare double quotes are dropped; a
        // backslash at the very end is kept.
        if (text[i] == '\\' && i + 1 < text.size()) out += text[++i];
        else if (text[i] != '"') out += text[i];
    }
    return out;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = asciiLower(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

std::string percentDecode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // "%" needs two hex digits to be decoded; "%zz" stays literal.
        if (text[i] == '%' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 && hexDigit(text[i + 2]) >= 0) {
            out += static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The pieces of one RFC 2231 parameter ("NAME*0*", "NAME*1", ...) by number.
struct SplitParameter {
    // std::map keeps the pieces sorted by number, so joinRfc2231 joins them in order whatever
    // order they arrived in; a repeated number keeps the last value.
    std::map<int, std::pair<bool, std::string>> pieces;  // number → (extended, raw value)
};

std::string joinRfc2231(const SplitParameter& split) {
    std::string bytes, charset;
    bool first = true;
    for (const auto& [number, piece] : split.pieces) {
        const auto& [extended, raw] = piece;
        std::string_view value = raw;
        // Only the first piece, when it is extended, carries charset'language'value:
        // "utf-8''report.pdf" sets the charset to utf-8 and leaves "report.pdf".
        if (extended && first) {
            // charset'language'value
            const std::size_t q1 = value.find('\''), q2 = q1 == std::string_view::npos ? q1 : value.find('\'', q1 + 1);
            // Without both quotes, the whole value is taken as data and the charset stays empty.
            if (q2 != std::string_view::npos) {
                charset = std::string(value.substr(0, q1));
                value = value.substr(q2 + 1);
            }
        }
        bytes += extended ? percentDecode(value) : std::string(value);
        first = false;
    }
    // All pieces are joined as bytes before decoding, so a multibyte character split across pieces
    // still decodes.
    TextDecoder decoder(charset);
    return decoder.decode(bytes) + decoder.finish();
}

}  // namespace

// The first parameter with this name wins; a missing one gives the same empty string as an empty
// value.
std::string ParameterizedValue::parameter(std::string_view upperName) const {
    for (const auto& [name, text] : parameters)
        if (name == upperName) return text;
    return {};
}

ParameterizedValue parseParameterizedValue(std::string_view text) {
    ParameterizedValue result;
    const auto pieces = splitParameters(text);
    result.value = std::string(trim(pieces.front()));
    std::vector<std::pair<std::string, SplitParameter>> split;
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        const std::string_view piece = pieces[i];
        const std::size_t equals = piece.find('=');
        // A piece without "=" is ignored.
        if (equals == std::string_view::npos) continue;
        std::string name = upperName(trim(piece.substr(0, equals)));
        std::string value = unquote(trim(piece.substr(equals + 1)));
        const std::size_t star = name.find('*');
        if (star == std::string::npos) {
            // Plain values may hold RFC 2047 encoded words, which are decoded here.
            result.parameters.emplace_back(std::move(name), decodeHeaderText(value));
            continue;
        }
        // "NAME*" (encoded), "NAME*n" (piece n), "NAME*n*" (encoded piece n)
        const std::string base = name.substr(0, star);
        std::string_view rest = std::string_view(name).substr(star + 1);
        // A bare "NAME*" is extended piece 0, "NAME*2" is plain piece 2, and "NAME*2*" is extended
        // piece 2.
        const bool extended = rest.empty() || rest.back() == '*';
        if (!rest.empty() && rest.back() == '*') rest.remove_suffix(1);
        int number = 0;
        if (!rest.empty()) {
            // Five digits at most keeps stoi within int range; any non-digit drops the piece.
            if (rest.size() > 5 || !std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
            number = std::stoi(std::string(rest));
        }
        auto found = std::find_if(split.begin(), split.end(), [&](const auto& entry) { return entry.first == base; });
        // A vector in first-seen order, so the parameters appended below keep the order they had
        // in the message.
        if (found == split.end()) found = split.insert(split.end(), {base, {}});
        found->second.pieces[number] = {extended, std::move(value)};
    }
    for (const auto& entry : split) {
        // An encoded parameter stands in for a plain one of the same name.
        const std::string& name = entry.first;
        auto plain = std::find_if(result.parameters.begin(), result.parameters.end(), [&](const auto& p) { return p.first == name; });
        // So "filename" and "filename*" together give one FILENAME parameter, holding the RFC 2231
        // value.
        if (plain != result.parameters.end()) plain->second = joinRfc2231(entry.second);
        else result.parameters.emplace_back(name, joinRfc2231(entry.second));
    }
    return result;
}

// Resets all per-message state, so one parser can serve message after message, and announces the
// message before any line arrives. text/plain and 7bit apply when the header never names a type or
// encoding.
void MimeParser::start(std::int16_t id, bool decodeEveryLine) {
    id_ = id;
    decodeEveryLine_ = decodeEveryLine;
    state_ = State::MailHeader;
    firstLine_ = true;
    error_.clear();
    field_.clear();
    contentType_ = "text/plain";
    encoding_ = "7bit";
    charset_.clear();
    boundary_.clear();
    name_.clear();
    mimeVersion_.clear();
    isText_ = true;
    inData_ = false;
    part_ = 0;
    current_ = std::make_shared<MultiPart>();
    enclosing_.Clear();
    openBoundaries_.clear();
    held_.clear();
    events_.MailHeadFirst(id_);
}

void MimeParser::fail(std::string text) {
    error_ = std::move(text);
    state_ = State::Failed;
    field_.clear();
    held_.clear();
}

void MimeParser::line(std::string_view bytes) {
    if (state_ == State::Failed) return;
    // Checked before dispatch, so an overlong line fails the message in whatever state it arrives.
    if (bytes.size() > kMaxLineBytes)
        return fail("Message " + std::to_string(id_) + " has a line longer than " + std::to_string(kMaxLineBytes) + " bytes");
    switch (state_) {
        case State::MailHeader:
            return headerLine(bytes);
        case State::PartHeader:
            if (handleDelimiter(bytes)) return;
            return headerLine(bytes);
        case State::Preamble:
        case State::PartData:
            if (handleDelimiter(bytes)) return;
            // Preamble lines before the first delimiter are dropped.
            if (state_ == State::PartData) content(bytes);
            return;
        case State::SingleBody:
            // The first line after the header of a non-multipart message opens its single part,
            // then is decoded as content.
            startPart();
            startData();
            state_ = State::SingleBodyData;
            return content(bytes);
        case State::SingleBodyData:
            return content(bytes);
        case State::Epilogue:
        case State::Failed:
            return;
    }
}

void MimeParser::lines(std::string_view text) {
    // Splits on LF and drops one CR before it, stopping once the parse fails. A final line without
    // LF is still passed on, while text ending in LF adds no empty line after it.
    for (std::size_t at = 0; at < text.size() && state_ != State::Failed;) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view one = text.substr(at, end - at);
        if (!one.empty() && one.back() == '\r') one.remove_suffix(1);
        line(one);
        at = end + 1;
    }
}

void MimeParser::headerLine(std::string_view bytes) {
    // Only the first header line is checked for the mailbox separator.
    if (firstLine_ && bytes.substr(0, 5) == "From ") {
        firstLine_ = false;
        return;  // the separator line of a mailbox file, not a field
    }
    firstLine_ = false;
    const auto tooLong = [this] {
        fail("Message " + std::to_string(id_) + " has a header field longer than " + std::to_string(kMaxFieldBytes) + " bytes");
    };
    if (!bytes.empty() && (bytes.front() == ' ' || bytes.front() == '\t')) {
        // Unfolding drops the line break and keeps the white space after it.
        if (field_.size() + bytes.size() > kMaxFieldBytes) return tooLong();
        field_.append(bytes);
        return;
    }
    // A line that is not a continuation means the previous field is complete, so that field is
    // handled before this line.
    completeField();
    if (bytes.empty()) return endHeader();
    if (!isFieldStart(bytes)) {
        // A header that runs into its body without the empty line: the line is body text.
        endHeader();
        // Dispatched again through line(), so the state endHeader left (SingleBody, PartData,
        // Preamble or Failed) handles it.
        return line(bytes);
    }
    if (bytes.size() > kMaxFieldBytes) return tooLong();
    field_.assign(bytes);
}

void MimeParser::completeField() {
    if (field_.empty()) return;
    // field_ is emptied before the value is handled, so the later completeField calls from
    // handleDelimiter and endContent do not repeat a field.
    const std::string field = std::move(field_);
    field_.clear();
    const std::size_t colon = field.find(':');
    const std::string name(trim(std::string_view(field).substr(0, colon)));
    const std::string_view rawValue = colon == std::string::npos ? std::string_view() : trim(std::string_view(field).substr(colon + 1));
    const std::string value = decodeHeaderText(rawValue);
    const std::string upper = upperName(name);
    if (upper == "MIME-VERSION") {
        mimeVersion_ = value;
    } else if (upper == "CONTENT-TYPE") {
        // Parsed from the raw value, not the decoded one, so quotes and RFC 2231 pieces reach the
        // parameter parser intact; a type without "/" keeps the previous type.
        const ParameterizedValue type = parseParameterizedValue(rawValue);
        if (type.value.find('/') != std::string::npos) contentType_ = type.value;
        for (const auto& [parameter, parameterValue] : type.parameters) {
            if (parameter == "CHARSET") charset_ = parameterValue;
            else if (parameter == "BOUNDARY") boundary_ = parameterValue;
            else if (parameter == "NAME") name_ = parameterValue;
        }
    } else if (upper == "CONTENT-TRANSFER-ENCODING") {
        encoding_ = value;
    }
    // Every field, known or not, is reported with its decoded value; mail header fields and part
    // header fields go to different events.
    if (state_ == State::MailHeader) events_.MailHeadNext(id_, name, value);
    else events_.MimeHeadNext(id_, part_, name, value);
}

void MimeParser::endHeader() {
    // A multipart type without a boundary parameter is treated as a single body.
    const bool multipart = startsWithIgnoringCase(contentType_, "multipart/") && !boundary_.empty();
    if (state_ == State::MailHeader) {
        events_.MailHeadDone(id_);
        if (multipart) {
            openLevel(contentType_, name_, charset_, encoding_, boundary_);
        } else {
            // A non-multipart message gets a multipart/mixed level with an empty boundary, so its
            // one body is reported as a part like any other; handleDelimiter never matches an
            // empty boundary.
            openLevel("multipart/mixed", "", "", "7bit", "");
            // openLevel leaves Preamble; SingleBody replaces it unless openLevel failed.
            if (state_ != State::Failed) state_ = State::SingleBody;
        }
        return;
    }
    events_.MimeHeadDone(id_, part_);
    if (multipart) {
        openLevel(contentType_, name_, charset_, encoding_, boundary_);
    } else {
        startData();
        state_ = State::PartData;
    }
}

void MimeParser::openLevel(const std::string& type, const std::string& name, const std::string& charset,
                           const std::string& encoding, const std::string& boundary) {
    // Nesting beyond kMaxDepth fails the whole message.
    if (enclosing_.Count() >= kMaxDepth)
        return fail("Message " + std::to_string(id_) + " nests more than " + std::to_string(kMaxDepth) + " multipart levels");
    std::string tag;
    // The handler may return a tag, which is stored on the enclosing container and passed back
    // with MultiPartClose for this level.
    events_.MultiPartOpen(id_, current_->Part, type, name, charset, encoding, tag);
    current_->Tag = std::move(tag);
    enclosing_.Push(current_);
    // current_ was pushed first, so closeLevel can restore it; the new container holds this
    // level's boundary and its parts.
    current_ = std::make_shared<MultiPart>();
    current_->Boundary = boundary;
    openBoundaries_.push_back(boundary);
    state_ = State::Preamble;
}

void MimeParser::closeLevel() {
    // Restores the enclosing container and its part number, so later events refer to the part that
    // held this multipart. Closing the outermost level leaves Epilogue, where every further line
    // is ignored.
    current_ = enclosing_.pop();
    openBoundaries_.pop_back();
    part_ = current_->Part;
    events_.MultiPartClose(id_, current_->Tag);
    state_ = enclosing_.Count() == 0 ? State::Epilogue : State::Preamble;
}

void MimeParser::startPart() {
    part_ = current_->NextPart();
    events_.MimeHeadFirst(id_, part_);
    // The mail header already described this body, so its part header is opened and closed at
    // once, and the caller starts the data.
    if (current_->Boundary.empty()) {
        // The body of a message that is not multipart: the mail header describes it.
        events_.MimeHeadDone(id_, part_);
        return;
    }
    // Per-part defaults come back, so a part without its own Content-Type or encoding does not
    // inherit the previous part's.
    contentType_ = "text/plain";
    encoding_ = "7bit";
    charset_.clear();
    name_.clear();
    boundary_.clear();
    state_ = State::PartHeader;
}

void MimeParser::startData() {
    isText_ = true;
    // isText_ is set before MimeDataFirst sees it; while it stays true, deliver and endPart run
    // the content through text_, otherwise the decoded bytes pass on as they are.
    events_.MimeDataFirst(id_, part_, contentType_, name_, charset_, encoding_, isText_);
    inData_ = true;
    // Fresh base64 bits and a decoder for this part's charset, so nothing carries over from the
    // previous part.
    base64_.reset();
    text_ = TextDecoder(charset_);
    held_.clear();
    heldLineEnd_ = false;
}

bool MimeParser::handleDelimiter(std::string_view bytes) {
    // Every delimiter line starts with "--"; any other line is never a delimiter.
    if (bytes.size() < 2 || bytes[0] != '-' || bytes[1] != '-') return false;
    const std::string_view rest = bytes.substr(2);
    // The innermost level first; a delimiter of an enclosing level also ends
    // the levels inside it that never saw their closing line.
    for (std::size_t level = openBoundaries_.size(); level-- > 0;) {
        const std::string& boundary = openBoundaries_[level];
        if (boundary.empty() || rest.substr(0, boundary.size()) != boundary) continue;
        std::string_view tail = rest.substr(boundary.size());
        Delimiter kind = Delimiter::Next;
        if (tail.substr(0, 2) == "--") {
            kind = Delimiter::Close;
            tail.remove_prefix(2);
        }
        // Only white space may follow the boundary and its closing "--": "--b-x" is not a
        // delimiter of boundary "b".
        if (tail.find_first_not_of(" \t") != std::string_view::npos) continue;
        // A delimiter right after a part header: the part has no content, but it is still opened
        // and closed as an empty data part.
        if (state_ == State::PartHeader) {
            completeField();
            events_.MimeHeadDone(id_, part_);
            startData();
        }
        if (inData_) endPart(true);
        while (openBoundaries_.size() > level + 1) closeLevel();
        if (kind == Delimiter::Close) closeLevel();
        else startPart();
        return true;
    }
    return false;
}

void MimeParser::content(std::string_view bytes) {
    std::string decodedWords;
    // Encoded words become raw bytes before transfer decoding; decodedWords owns the storage that
    // bytes then points into.
    if (decodeEveryLine_ && bytes.find("=?") != std::string_view::npos) {
        decodedWords = decodeEncodedWordsToBytes(bytes);
        bytes = decodedWords;
    }
    // Each line is delivered one line late, so that if the next line is a delimiter, endPart can
    // still strip the CR LF that belongs to it.
    if (!held_.empty()) deliver(held_);
    const std::string encoding = asciiLower(trim(encoding_));
    if (encoding == "base64") {
        held_ = base64_.decodeLine(bytes);
        // Base64 output has no line breaks of its own, so a delimiter strips nothing from it.
        heldLineEnd_ = false;
    } else if (encoding == "quoted-printable") {
        held_ = quotedPrintableDecodeLine(bytes);
        // Only a hard line break counts; a soft-broken line ends without CR LF and nothing is
        // stripped.
        heldLineEnd_ = held_.size() >= 2 && held_.compare(held_.size() - 2, 2, "\r\n") == 0;
    } else {
        // Any other encoding passes the bytes through and restores the CR LF that lines() removed.
        held_.assign(bytes);
        held_ += "\r\n";
        heldLineEnd_ = true;
    }
}

void MimeParser::deliver(std::string_view bytes) {
    if (bytes.empty()) return;
    if (!isText_) return events_.MimeDataNext(id_, part_, std::string(bytes));
    // Only non-empty decoded text is reported; endPart calls text_.finish for whatever the decoder
    // gives at the end.
    const std::string text = text_.decode(bytes);
    if (!text.empty()) events_.MimeDataNext(id_, part_, text);
}

// The line break before a boundary belongs to the boundary (RFC 2046 5.1.1).
void MimeParser::endPart(bool atBoundary) {
    std::string_view last = held_;
    // Example: "abc\r\n" held before a delimiter is delivered as "abc"; at the end of the content
    // (atBoundary false) it keeps its CR LF.
    if (atBoundary && heldLineEnd_) last.remove_suffix(2);
    deliver(last);
    held_.clear();
    if (isText_)
        if (const std::string rest = text_.finish(); !rest.empty()) events_.MimeDataNext(id_, part_, rest);
    inData_ = false;
    events_.MimeDataDone(id_, part_);
}

void MimeParser::endContent() {
    if (state_ == State::Failed) return;
    // A message that ends inside a header still completes its last field and ends the header,
    // which may leave SingleBody or PartData.
    if (state_ == State::MailHeader || state_ == State::PartHeader) {
        completeField();
        endHeader();
    }
    if (state_ == State::SingleBody) {
        // A message without a body still has its one, empty, part.
        startPart();
        startData();
        state_ = State::SingleBodyData;
    }
    // Data cut off by the end of the content keeps its final line break.
    if (inData_) endPart(false);
}

// Sends MultiPartClose for each level still open, innermost first, and ends in Epilogue.
void MimeParser::closeOpenLevels() {
    while (enclosing_.Count() > 0) closeLevel();
}

}  // namespace tolvar::mail
