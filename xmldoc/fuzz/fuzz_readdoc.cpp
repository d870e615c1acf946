// Any text read in ByData mode, and any file read in ByFile mode, either
// builds a tree or raises a numbered error, and whatever was read saves and
// is read again without crashing.
// Every element shows the same text and attributes through its compact views
// (what the writer reads) as through the strings and maps callers get, and
// an element kept from the tree stays whole, without its parent, after its
// document is gone.
// (The saved text need not read back: a tag name such as "?a?" is written as
// "<?a?>", which reads as a declaration.)
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/numbered_error.h"
#include "xmldoc/TarnXmlDoc.h"

namespace {

using namespace tolvar::xml;

void checkViews(const ElementRef& root) {
    std::vector<ElementRef> pending{root};
    while (!pending.empty()) {
        ElementRef element = std::move(pending.back());
        pending.pop_back();
        const std::string_view view = element->textView();
        if (element->Text() != view || element->textView() != view) std::abort();
        std::vector<std::pair<std::string, std::string>> pooled;
        element->forEachAttribute([&](std::string_view name, std::string_view value) { pooled.emplace_back(name, value); });
        for (const auto& [name, value] : pooled)
            if (element->GetAttribute(name, "\x01") != value) std::abort();
        const auto map = element->TagAttributes();  // now a map of its own
        if (map->size() != pooled.size()) std::abort();
        for (std::size_t i = 0; i < pooled.size(); ++i)
            if ((*map)[i] != pooled[i]) std::abort();
        for (const ElementRef& child : element->children()) pending.push_back(child);
    }
}

// One file for the process, rewritten for every input and removed at exit.
struct InputFile {
    std::string path = "/tmp/fuzz-readdoc-XXXXXX";
    InputFile() {
        const int fd = ::mkstemp(path.data());
        if (fd < 0) std::abort();
        ::close(fd);
    }
    ~InputFile() { ::unlink(path.c_str()); }
};

const std::string& inputFile() {
    static const InputFile file;
    return file.path;
}

void readFile(std::string_view bytes) {
    std::FILE* file = std::fopen(inputFile().c_str(), "wb");
    if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fclose(file) != 0)
        std::abort();
    TarnXmlDoc doc;
    try {
        doc.ReadDoc(inputFile(), ByFile);
    } catch (const tolvar::NumberedError&) {
        return;
    }
    if (!doc.Root()) return;  // an empty file changes nothing
    checkViews(doc.Root());
    std::string saved;
    doc.SaveDoc(ByData, saved);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    readFile(text);
    ElementRef kept;
    std::string keptValue;
    {
        TarnXmlDoc doc;
        try {
            doc.ReadDoc(text, ByData);
        } catch (const tolvar::NumberedError&) {
            return 0;
        }
        kept = doc.Root()->GetChildren(1);
        if (kept) keptValue = kept->value();
        std::string saved;
        doc.SaveDoc(ByData, saved);
        checkViews(doc.Root());
        std::string savedAgain;
        doc.SaveDoc(ByData, savedAgain);
        if (savedAgain != saved) std::abort();
        TarnXmlDoc again;
        try {
            again.ReadDoc(saved, ByData);
        } catch (const tolvar::NumberedError&) {
        }
    }
    if (kept && (kept->Parent() != nullptr || kept->value() != keptValue)) std::abort();
    return 0;
}
