// Any text read in ByData mode either builds a tree or raises a numbered
// error; whatever is read saves, and the saved text reads back.
#include <cstdint>
#include <string>

#include "platform/numbered_error.h"
#include "xmldoc/TarnXmlDoc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace TarnXml;
    const std::string text(reinterpret_cast<const char*>(data), size);
    TarnXmlDoc doc;
    try {
        doc.ReadDoc(text, ByData);
    } catch (const tolvar::NumberedError&) {
        return 0;
    }
    std::string saved;
    doc.SaveDoc(ByData, saved);
    TarnXmlDoc again;
    again.ReadDoc(saved, ByData);
    return 0;
}
