#pragma once
// An ordered list of texts. A list filled by SelectionStore::ReadSections remembers which store
// state it came from, so writeToAllSections can use the store's index instead of a walk of the list.
#include <cstdint>
#include <string>
#include <vector>

class SelectionStore;

class TStringList {
public:
    void Clear()
    {
        items_.clear();
        forget();
    }
    void Add(std::string text)
    {
        items_.push_back(std::move(text));
        forget();
    }
    int Count() const { return static_cast<int>(items_.size()); }
    const std::string& operator[](int index) const { return items_[static_cast<std::size_t>(index)]; }
    const std::vector<std::string>& Items() const { return items_; }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    friend class SelectionStore;
    void forget()
    {
        origin_ = nullptr;
        generation_ = 0;
    }

    std::vector<std::string> items_;
    const SelectionStore* origin_ = nullptr;
    std::uint64_t generation_ = 0;
};
