// Any text read in ByData mode either builds a tree or raises a numbered
// error, and whatever was read saves and is read again without crashing. An
// element kept from the tree stays whole after its document is gone.
// (The saved text need not read back: a tag name such as "?a?" is written as
// "<?a?>", which reads as a declaration.)
#include <cstdint>
#include <string>

#include "platform/numbered_error.h"
#include "xmldoc/TarnXmlDoc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tolvar::xml;
    const std::string text(reinterpret_cast<const char*>(data), size);
    ElementRef kept;
    {
        TarnXmlDoc doc;
        try {
            doc.ReadDoc(text, ByData);
        } catch (const tolvar::NumberedError&) {
            return 0;
        }
        kept = doc.Root()->GetChildren(1);
        std::string saved;
        doc.SaveDoc(ByData, saved);
        TarnXmlDoc again;
        try {
            again.ReadDoc(saved, ByData);
        } catch (const tolvar::NumberedError&) {
        }
    }
    if (kept) (void)kept->value();
    return 0;
}
