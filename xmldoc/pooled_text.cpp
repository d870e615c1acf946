/*
 * Stores a read element's text and attribute list in one block each, taken from the element pool:
 * a 32-bit header sits at the start of the block and the bytes follow it, so view() and forEach()
 * find them at this + 1. A store returns null when a size would not fit in 32 bits, or when there
 * are more than kMaxCount attributes, and the caller then keeps the data itself. Blocks are sized
 * from the text as written, because decoding references only shortens it.
 */
#include "xmldoc/pooled_text.h"

#include <algorithm>
#include <limits>
#include <new>

#include "xmldoc/entities.h"

namespace tolvar::xml {

namespace {
constexpr std::size_t kLargest = std::numeric_limits<std::uint32_t>::max();
}

const PooledText* PooledText::store(ElementPool& pool, std::string_view text) {
    if (text.size() > kLargest) return nullptr;
    void* memory = pool.allocate(sizeof(PooledText) + text.size(), alignof(PooledText));
    auto* stored = new (memory) PooledText(static_cast<std::uint32_t>(text.size()));
    std::copy(text.begin(), text.end(), reinterpret_cast<char*>(stored + 1));
    return stored;
}

const PooledText* PooledText::storeDecoded(ElementPool& pool, std::string_view written) {
    // Decoding only shortens a text: its size as written bounds the room.
    if (written.size() > kLargest) return nullptr;
    void* memory = pool.allocate(sizeof(PooledText) + written.size(), alignof(PooledText));
    char* const bytes = static_cast<char*>(memory) + sizeof(PooledText);
    // The header is constructed only after decoding, in front of bytes that putDecoded never
    // reaches; any room that a reference freed stays unused at the end of the block.
    const auto size = static_cast<std::uint32_t>(putDecoded(bytes, written) - bytes);
    return new (memory) PooledText(size);
}

const PooledAttributes* PooledAttributes::store(ElementPool& pool, TagAttributeList attributes) {
    // Decoding only shortens a value: the raw sizes bound the block.
    std::size_t bytes = sizeof(PooledAttributes);
    // With a 4-byte header, x="&lt;" and y=z need 4 + (8+1+4) + (8+1+1) = 27 bytes, although the
    // decoded value "<" uses only 1 of its 4.
    for (const auto& [name, value] : attributes) bytes += 2 * sizeof(std::uint32_t) + name.size() + value.size();
    if (attributes.size() > kMaxCount || bytes > kLargest) return nullptr;
    auto* stored = new (pool.allocate(bytes, alignof(PooledAttributes)))
        PooledAttributes(static_cast<std::uint32_t>(attributes.size()));
    char* at = reinterpret_cast<char*>(stored + 1);
    for (const auto& [name, value] : attributes) {
        char* const sizes = at;  // filled in once the decoded value's size is known
        at += 2 * sizeof(std::uint32_t);
        at = std::copy(name.begin(), name.end(), at);  // a view may be empty and without data
        char* const valueStart = at;
        at = putDecoded(at, value);
        const std::uint32_t sizeValues[2] = {static_cast<std::uint32_t>(name.size()),
                                             static_cast<std::uint32_t>(at - valueStart)};
        // memcpy is used because the sizes slot can fall at any byte offset, not only at a uint32
        // boundary.
        std::memcpy(sizes, sizeValues, sizeof sizeValues);
    }
    return stored;
}

std::optional<std::string_view> PooledAttributes::find(std::string_view name) const {
    std::optional<std::string_view> found;
    forEach([&](std::string_view n, std::string_view value) {
        // With duplicate names the first one wins: the list is still walked to its end, but found
        // is set only once.
        if (!found && n == name) found = value;
    });
    return found;
}

}  // namespace tolvar::xml
