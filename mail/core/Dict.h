#pragma once
// The library's ordered dictionary: keys keep the order they were added in,
// and a key is found without a walk through the others. Neither control uses
// it; it is kept because the library offers it to its hosts beside
// `MultiPart` and `Stack`, as part of its interface.
#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

namespace tolvar::mail {

class Dict {
public:
    // Adding a key that exists raises error 457, as a dictionary does.
    void Add(const std::string& key, std::string item);
    bool Exists(const std::string& key) const { return index_.count(key) != 0; }
    // Reading a missing key raises error 5; writing one adds it.
    const std::string& Item(const std::string& key) const;
    void setItem(const std::string& key, std::string item);
    void Remove(const std::string& key);
    void RemoveAll();
    std::size_t Count() const { return keys_.size(); }
    const std::vector<std::string>& Keys() const { return keys_; }
    const std::vector<std::string>& Items() const { return items_; }

private:
    std::vector<std::string> keys_;
    std::vector<std::string> items_;
    std::unordered_map<std::string, std::size_t> index_;
};

}  // namespace tolvar::mail
