/*
 * Reads one application's settings from a settings file without building the whole document.
 * ReadApplicationOfFile loads the raw bytes. FindApplicationText scans the tags line by line for
 * the first child of "Applications" with the wanted Id, and elementOf builds only that text, as
 * the document's tree builder would. Whenever the shortcut cannot be sure, it reads the whole
 * document instead. That covers a non-regular file, an Id that needs decoding, a build error, or
 * an Id mismatch, so both paths give the same answer.
 */
#include "settings/application_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/codepage.h"
#include "platform/line_ends.h"
#include "platform/numbered_error.h"
#include "platform/unique_fd.h"
#include "settings/settings_values.h"
#include "xmldoc/TarnXmlDoc.h"
#include "xmldoc/clsTagString.h"
#include "xmldoc/tokenized_text.h"
#include "xmldoc/tree_builder.h"

namespace tolvar::settings {

namespace {

using tolvar::xml::clsTagString;

// The bytes of a regular file; nullopt for anything else, which the document reads (and refuses) itself.
std::optional<std::string> regularFileBytes(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting on a FIFO or device; such files then fail S_ISREG and
    // are left to the document.
    const tolvar::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat status {};
    if (fd.get() < 0 || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(status.st_size), '\0');
    std::size_t got = 0;
    for (;;) {
        // The buffer starts at st_size and grows by 4096 whenever it fills, so a file that grew
        // after fstat is still read to its end.
        if (got == bytes.size()) bytes.resize(got + 4096);  // grown since the look at its size
        const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
        // An interrupted read is retried rather than treated as a failure.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

// The Id of a tag as applicationId reads it; nullopt when that needs more than the raw text.
std::optional<std::int32_t> rawId(const clsTagString& tag) {
    const auto* value = tag.TagAttr.find("Id");
    // An "&" means an entity reference that only the full parser decodes, so the raw text cannot
    // decide the Id.
    if (value && value->find('&') != std::string_view::npos) return std::nullopt;
    try {
        // A tag without an Id attribute is treated as Id "0".
        return toInteger(value ? *value : std::string_view("0"));
    } catch (const NumberedError&) {
        return std::nullopt;
    }
}

// The element of the text alone, as the document builds it.
tolvar::xml::ElementRef elementOf(std::string_view cp932) {
    // The declaration's attributes go into a throwaway map; only the element is kept.
    tolvar::xml::AttributeMap declaration;
    tolvar::xml::TreeBuilder builder(declaration);
    // The text is converted from code page 932 to UTF-8 before tokenizing, as the document does.
    const tolvar::xml::TokenizedText text(cp932ToUtf8(cp932));
    builder.build(text);
    return tolvar::xml::singleTopLevelElement(builder);
}

std::optional<ApplicationSettings> readWholeDocument(const std::string& path, std::int32_t id) {
    tolvar::xml::TarnXmlDoc document;
    document.ReadDoc(path, tolvar::xml::ByFile);
    for (const auto& application : requireChild(document.Root(), "Applications")->children())
        if (applicationId(application) == id) return ReadApplication(application);
    return std::nullopt;
}

}  // namespace

std::optional<std::string_view> FindApplicationText(std::string_view fileText, std::int32_t id) {
    // Followed as the builder follows them: a tag never spans lines, and an
    // end tag that does not close the current element is ignored.
    constexpr std::size_t kRoot = 1, kApplications = 2;
    std::vector<std::string_view> open;
    // applicationsSeen marks the first root-level "Applications", and later ones are ignored;
    // inApplications holds while inside it.
    bool applicationsSeen = false, inApplications = false;
    std::size_t begin = std::string_view::npos;
    clsTagString tag;
    for (std::size_t start = 0; start < fileText.size();) {
        const auto end = tolvar::findLineEnd(fileText, start, tolvar::LoneCr::IsText);
        // `rest` is the line without its terminator; a lone CR counts as text, not as a line end.
        std::string_view rest = fileText.substr(start, end.at == std::string_view::npos ? end.at : end.at - start);
        start = end.at == std::string_view::npos ? fileText.size() : end.at + end.size;
        for (;;) {
            tag.InputString(rest);
            // TagText points into fileText, so the pointer difference is the tag's offset in the
            // file.
            const auto tagAt = static_cast<std::size_t>(tag.TagText.data() - fileText.data());
            const bool child = inApplications && open.size() == kApplications;
            switch (tag.TagType) {
                case tolvar::xml::StartTag:
                case tolvar::xml::EmptyElementTag:
                    // Only the first match counts, and only at depth 2, so a nested element with
                    // the same Id is never taken.
                    if (child && begin == std::string_view::npos) {
                        const auto childId = rawId(tag);
                        // An undecidable Id before the match might be the match, so the whole
                        // document has to answer.
                        if (!childId) return std::nullopt;
                        if (*childId == id) {
                            // A self-closing child is the whole element by itself.
                            if (tag.TagType == tolvar::xml::EmptyElementTag) return tag.TagText;
                            begin = tagAt;
                        }
                    }
                    if (tag.TagType == tolvar::xml::EmptyElementTag) {
                        // An empty "Applications" still counts as seen, so a later one is not
                        // taken as the list.
                        if (open.size() == kRoot && tag.TagName == "Applications") applicationsSeen = true;
                        break;
                    }
                    if (open.size() == kRoot && tag.TagName == "Applications" && !applicationsSeen)
                        applicationsSeen = inApplications = true;
                    open.push_back(tag.TagName);
                    break;
                case tolvar::xml::EndTag:
                    // An end tag that does not close the innermost open element is ignored, as the
                    // builder ignores it.
                    if (open.empty() || tag.TagName != open.back()) break;
                    open.pop_back();
                    // Popping back to depth 2 closes the matched child; the slice runs from its
                    // start tag through this end tag.
                    if (open.size() == kApplications && begin != std::string_view::npos)
                        return fileText.substr(begin, tagAt + tag.TagText.size() - begin);
                    // Closing "Applications" ends the region where children are looked for.
                    if (open.size() == kRoot) inApplications = false;
                    break;
                default: break;
            }
            // Several tags may share a line; scanning continues with the text after this one.
            if (tag.TagType == tolvar::xml::NoTag || tag.AfterText.empty()) break;
            rest = tag.AfterText;
        }
        if (applicationsSeen && !inApplications) return std::nullopt;  // past them: none there
    }
    return std::nullopt;
}

std::optional<ApplicationSettings> ReadApplicationOfFile(const std::string& path, std::int32_t id) {
    const auto text = regularFileBytes(path);
    // For a file that is not regular, the full read reports the problem in the document's own
    // words.
    if (!text) return readWholeDocument(path, id);  // which says why in the document's words
    if (const auto found = FindApplicationText(*text, id)) {
        tolvar::xml::ElementRef application;
        try {
            application = elementOf(*found);
            // If the built element's Id disagrees with the raw Id, the whole document answers
            // instead.
            if (application && applicationId(application) != id) application = nullptr;
        } catch (const std::exception&) {
            application = nullptr;
        }
        if (application) return ReadApplication(application);
    }
    return readWholeDocument(path, id);
}

}  // namespace tolvar::settings
