#pragma once
// The MIME structure of a received message, line by line: header fields,
// multipart levels, part headers and decoded part contents, as events.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mail/core/MultiPart.h"
#include "mail/core/Stack.h"
#include "mail/core/mime_decoding.h"
#include "mail/core/text_decoder.h"

namespace tolvar::mail {

// A Content-Type (or Content-Disposition) value: the type before the first
// ";" and the parameters after it, names in upper case, values without their
// quotes and escapes; RFC 2231 pieces and charsets are joined and decoded.
struct ParameterizedValue {
    std::string value;
    std::vector<std::pair<std::string, std::string>> parameters;
    std::string parameter(std::string_view upperName) const;
};
ParameterizedValue parseParameterizedValue(std::string_view text);

// The host's side of the parser. `id` is the message number the parser was
// started with; Data of MimeDataNext is UTF-8 text when the host asked for
// text, the decoded bytes otherwise.
class MimeEvents {
public:
    virtual ~MimeEvents() = default;
    virtual void MailHeadFirst(std::int16_t id) = 0;
    virtual void MailHeadNext(std::int16_t id, const std::string& FieldName, const std::string& FieldValue) = 0;
    virtual void MailHeadDone(std::int16_t id) = 0;
    virtual void MimeHeadFirst(std::int16_t id, std::int32_t Part) = 0;
    virtual void MimeHeadNext(std::int16_t id, std::int32_t Part, const std::string& FieldName, const std::string& FieldValue) = 0;
    virtual void MimeHeadDone(std::int16_t id, std::int32_t Part) = 0;
    virtual void MultiPartOpen(std::int16_t id, std::int32_t ParentPart, const std::string& ContentType,
                               const std::string& ContentName, const std::string& ContentCharset,
                               const std::string& TransferEncoding, std::string& Tag) = 0;
    virtual void MultiPartClose(std::int16_t id, const std::string& Tag) = 0;
    virtual void MimeDataFirst(std::int16_t id, std::int32_t NewPart, const std::string& ContentType,
                               const std::string& ContentName, const std::string& ContentCharset,
                               const std::string& TransferEncoding, bool& IsText) = 0;
    virtual void MimeDataNext(std::int16_t id, std::int32_t Part, const std::string& Data) = 0;
    virtual void MimeDataDone(std::int16_t id, std::int32_t Part) = 0;
};

class MimeParser {
public:
    explicit MimeParser(MimeEvents& events) : events_(events) {}

    // Starts a message afresh and raises MailHeadFirst. With
    // `decodeEveryLine`, encoded words in content lines are decoded too.
    void start(std::int16_t id, bool decodeEveryLine);
    // One line of the message, without its line end.
    void line(std::string_view bytes);
    // Lines of a stored message, each ending with LF or CR LF.
    void lines(std::string_view text);
    // The message is complete: the last part's content ends.
    void endContent();
    // Closes every multipart level still open, innermost first.
    void closeOpenLevels();

    // Set when the message is beyond the bounds below; the rest is ignored.
    const std::string& error() const { return error_; }

    static constexpr std::size_t kMaxLineBytes = 4 * 1024 * 1024;
    static constexpr std::size_t kMaxFieldBytes = 1024 * 1024;
    static constexpr std::size_t kMaxDepth = 100;

private:
    enum class State { MailHeader, Preamble, PartHeader, PartData, SingleBody, SingleBodyData, Epilogue, Failed };
    enum class Delimiter { None, Next, Close };

    void headerLine(std::string_view bytes);
    void completeField();
    void endHeader();
    void openLevel(const std::string& type, const std::string& name, const std::string& charset,
                   const std::string& encoding, const std::string& boundary);
    void closeLevel();
    void startPart();
    void startData();
    bool handleDelimiter(std::string_view bytes);
    void content(std::string_view bytes);
    void deliver(std::string_view bytes);
    void endPart(bool atBoundary);
    void fail(std::string text);

    MimeEvents& events_;
    std::int16_t id_ = 0;
    bool decodeEveryLine_ = false;
    State state_ = State::Epilogue;
    bool firstLine_ = false;
    std::string error_;

    std::string field_;  // the header field being collected, unfolded
    std::string contentType_, charset_, boundary_, name_, encoding_, mimeVersion_;
    bool isText_ = true;
    bool inData_ = false;
    std::int32_t part_ = 0;

    std::shared_ptr<MultiPart> current_;
    Stack<std::shared_ptr<MultiPart>> enclosing_;
    std::vector<std::string> openBoundaries_;  // of the open levels, outermost first

    Base64Decoder base64_;
    TextDecoder text_;
    std::string held_;  // the last content line, held until we know whether a boundary follows
    bool heldLineEnd_ = false;
};

}  // namespace tolvar::mail
