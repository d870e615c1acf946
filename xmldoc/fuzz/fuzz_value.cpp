// Setting any text as an element's value, and copying the element through its
// value, must neither crash nor leak nor hang.
#include <cstdint>
#include <string>

#include "xmldoc/TarnXmlElement.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tolvar::xml;
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto element = TarnXmlElement::Create();
    element->SetValue(text);
    auto copy = TarnXmlElement::Create();
    copy->SetValue(element->value());
    return 0;
}
