/*
 * Reads and writes an XML document held as a root element plus the declaration's attributes.
 * ReadDoc feeds a file, in pieces, or a string to a TreeBuilder. It replaces root_ only when
 * singleTopLevelElement yields an element, and every failure surfaces as error 9999 from ReadDoc.
 * SaveDoc writes the declaration and the root either into the caller's string or through an
 * AnsiFileWriter that commits at the end, and its errors take the source clxXml->SaveDoc.
 * Declaration attribute names are lowercased on every access.
 */
#include "xmldoc/TarnXmlDoc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/ansi_text.h"
#include "platform/ansi_file_writer.h"
#include "platform/numbered_error.h"
#include "xmldoc/tokenized_text.h"
#include "xmldoc/tree_builder.h"
#include "platform/ascii_case.h"
#include "xmldoc/xml_writer.h"

namespace tolvar::xml {

using tolvar::NumberedError;

namespace {

constexpr const char* kReadSource = "ReadDoc";
constexpr const char* kSaveSource = "clxXml->SaveDoc";

// A file that is not there (or no file) keeps the library's own words; one
// that is there but closed to us says why, not that it is missing.
void requireReadableFile(const std::string& path) {
    const auto missing = [&] { return NumberedError(kReadDocError, kReadSource, "File Error. " + path + "is not exist."); };
    const auto unreadable = [&](int error) {
        return NumberedError(kReadDocError, kReadSource,
                             "File Error. " + path + " cannot be read: " + std::strerror(error));
    };
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        // Other stat failures, such as EACCES on a parent folder, report the reason rather than a
        // missing file.
        if (errno == ENOENT || errno == ENOTDIR) throw missing();
        throw unreadable(errno);
    }
    // A folder or any other non-regular file counts as missing.
    if (!S_ISREG(status.st_mode)) throw missing();
    // AT_EACCESS checks with the effective user and group IDs.
    if (::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) != 0) throw unreadable(errno);
}

}  // namespace

// A new document already declares version 1.0.
TarnXmlDoc::TarnXmlDoc() { attributes_.set("version", "1.0"); }

void TarnXmlDoc::ReadDoc(std::string_view src, DataTypes DataType) {
    // Recorded even when the read then fails.
    dataType_ = DataType;
    try {
        TreeBuilder builder(attributes_);
        if (DataType == ByFile) {
            // An empty src rereads the previous FilePath.
            if (!src.empty()) filePath_ = src;
            requireReadableFile(filePath_);
            // Tokenized where it is read, built here.
            const std::size_t size = tolvar::readAnsiFileInPieces(filePath_, [&builder](std::string piece) {
                // Shared so that the prepared piece can be copied and still keep the tokenized
                // text alive.
                auto text = std::make_shared<const TokenizedText>(std::move(piece));
                return tolvar::PreparedPiece([&builder, text] { builder.build(*text); });
            });
            if (size == 0) return;  // no line at all: nothing to read, nothing changes
        } else if (DataType == ByData) {
            builder.feed(src);
        } else {
            throw NumberedError(kReadDocError, kReadSource,
                                "Invalid DataType Value of " + std::to_string(static_cast<std::int32_t>(DataType)));
        }
        // On any failure root_ keeps its previous tree.
        ElementRef root = singleTopLevelElement(builder);
        if (!root) throw NumberedError(kReadDocError, kReadSource, "Wrong format of file " + filePath_);
        root_ = std::move(root);
    } catch (const NumberedError& e) {
        // Errors already numbered 9999 from ReadDoc pass unchanged. Others keep their text but
        // take that number and source; for example, a 216 from the builder becomes 9999.
        // Exceptions not derived from std::exception pass through.
        if (e.number() == kReadDocError && e.source() == kReadSource) throw;
        throw NumberedError(kReadDocError, kReadSource, e.description());
    } catch (const std::exception& e) {
        throw NumberedError(kReadDocError, kReadSource, e.what());
    }
}

void TarnXmlDoc::SaveDoc(DataTypes DataType, std::string& src) {
    dataType_ = DataType;
    try {
        if (DataType == ByFile && !src.empty()) filePath_ = src;
        if (!root_)
            throw NumberedError(tolvar::error_number::ObjectNotSet, kSaveSource,
                                "Object variable or With block variable not set");
        // An empty line end is passed for string output, so only files get CRLF from this code.
        const std::string_view lineEnd = DataType == ByFile ? "\r\n" : "";
        std::string text;
        writeDeclaration(text, attributes_, lineEnd);
        if (DataType != ByFile) {
            writeElement(text, *root_, lineEnd);
            src = std::move(text);
            return;
        }
        // Converted and written piece by piece; the file is replaced only once
        // all of it converted, so that a character without a code changes nothing.
        tolvar::AnsiFileWriter file(filePath_);
        file.append(text);  // the declaration
        writeElement(text, *root_, lineEnd, [&](std::string_view chunk) { file.append(chunk); });
        file.commit();
    } catch (const NumberedError& e) {
        // The number is kept; only the source changes.
        throw e.withSource(kSaveSource);
    }
}

void TarnXmlDoc::SaveDoc(DataTypes DataType) {
    std::string ignored;
    SaveDoc(DataType, ignored);
}

ElementRef TarnXmlDoc::CreateElement(const TextValue& TagName) const {
    // Only an empty name is refused here.
    if (TagName.str().empty()) throw NumberedError(kWrongCharError, "clsXml ", "Wrong char used. ");
    auto element = TarnXmlElement::Create();
    element->TagName = TagName.str();
    return element;
}

std::string TarnXmlDoc::GetAttribute(std::string_view AttrName) const {
    // Example: GetAttribute("VERSION") finds the "version" set by the constructor.
    const std::string* value = attributes_.find(tolvar::asciiLower(AttrName));
    return value ? *value : std::string();
}

void TarnXmlDoc::SetAttribute(std::string_view AttrName, std::string_view vNewValue) {
    attributes_.set(tolvar::asciiLower(AttrName), std::string(vNewValue));
}

void TarnXmlDoc::RemoveAttribute(std::string_view AttrName) { attributes_.remove(tolvar::asciiLower(AttrName)); }

std::string TarnXmlDoc::Version() {
    return std::to_string(kVersionMajor) + "." + std::to_string(kVersionMinor) + "." + std::to_string(kVersionRevision);
}

}  // namespace tolvar::xml
