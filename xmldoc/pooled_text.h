#pragma once
// The texts and attribute lists of a read element, stored once in its pool
// and read back as views: a size ahead of the bytes, no string object and no
// heap allocation of their own.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "xmldoc/attribute_map.h"
#include "xmldoc/element_pool.h"

namespace tolvar::xml {

class PooledText {
public:
    // None for a text too long to size in 32 bits: the caller keeps it itself.
    static const PooledText* store(ElementPool& pool, std::string_view text);
    // The same for a text as written, stored with its references decoded.
    static const PooledText* storeDecoded(ElementPool& pool, std::string_view written);
    std::string_view view() const { return {reinterpret_cast<const char*>(this + 1), size_}; }

private:
    explicit PooledText(std::uint32_t size) : size_(size) {}
    std::uint32_t size_;
};

// Attributes in their order: a count, then for each a name size, a value size
// and the bytes of both. Values are stored with their references decoded.
class PooledAttributes {
public:
    // Small lists only (see kMaxCount): larger ones keep a map with an index.
    static constexpr std::size_t kMaxCount = 16;
    static const PooledAttributes* store(ElementPool& pool, TagAttributeList attributes);

    std::size_t size() const { return count_; }
    template <typename Visit>  // visit(std::string_view name, std::string_view value)
    void forEach(Visit&& visit) const {
        const char* at = reinterpret_cast<const char*>(this + 1);
        for (std::uint32_t i = 0; i < count_; ++i) {
            std::uint32_t sizes[2];
            std::memcpy(sizes, at, sizeof sizes);
            at += sizeof sizes;
            visit(std::string_view(at, sizes[0]), std::string_view(at + sizes[0], sizes[1]));
            at += sizes[0] + sizes[1];
        }
    }
    std::optional<std::string_view> find(std::string_view name) const;

private:
    explicit PooledAttributes(std::uint32_t count) : count_(count) {}
    std::uint32_t count_;
};

}  // namespace tolvar::xml
