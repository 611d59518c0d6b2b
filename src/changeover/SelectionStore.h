#pragma once
// The in-memory record of which products are listed under which tree node, and whether each is
// ticked: an ini-style table of sections (node keys) holding entries (product idents -> "Y"/"N").
// Sections keep their creation order, entries the order they were first written.
#include "StringList.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class SelectionStore {
public:
    void WriteString(const std::string& section, const std::string& ident, const std::string& value);
    std::string ReadString(const std::string& section, const std::string& ident, const std::string& defaultValue) const;
    void ReadSection(const std::string& section, TStringList& idents) const;
    void ReadSections(TStringList& sections) const;

    // Writes `value` into every listed section that already holds `ident`; creates nothing.
    void writeToAllSections(const std::string& ident, const TStringList& sections, const std::string& value);

    // Calls fn(ident, value) for each entry of a section in entry order; no copies.
    template <typename Fn>
    void ForEachEntry(const std::string& section, Fn&& fn) const
    {
        const auto found = sectionIndex_.find(section);
        if (found == sectionIndex_.end())
            return;
        for (const std::uint32_t entry : sections_[found->second].entries)
            fn(identNames_[entries_[entry].ident], values_[entries_[entry].value]);
    }

    int SectionCount() const { return static_cast<int>(sections_.size()); }
    std::size_t EntryCount() const { return entries_.size(); }

private:
    static constexpr std::uint32_t none = UINT32_MAX;

    struct Section {
        std::string name;
        std::vector<std::uint32_t> entries;
    };
    // Entries of one ident are chained through nextSameIdent, so finding an ident's sections
    // costs only as many steps as sections hold it (at most three in practice).
    struct Entry {
        std::uint32_t section;
        std::uint32_t ident;
        std::uint32_t value;
        std::uint32_t nextSameIdent;
    };

    std::uint32_t findEntry(std::uint32_t section, std::uint32_t ident) const;
    std::uint32_t internValue(const std::string& value);
    bool listIsAllSections(const TStringList& sections) const;
    std::uint32_t findIdent(const std::string& ident) const;
    std::uint32_t addIdent(const std::string& ident);
    void growIdentSlots();

    std::vector<Section> sections_;
    std::unordered_map<std::string, std::uint32_t> sectionIndex_;
    std::vector<Entry> entries_;
    // Idents are found through a flat open-addressing table of (hash tag, ident id) slots: a large
    // site writes some 650,000 entries while loading, and a node-based map costs two or three cache
    // misses on each.
    struct IdentSlot {
        std::uint32_t tag = 0;  // high bits of the ident's hash
        std::uint32_t id = none; // none: empty
    };
    std::vector<IdentSlot> identSlots_; // size a power of two, at most half full
    std::vector<std::string> identNames_;
    std::vector<std::uint32_t> identFirstEntry_;
    std::vector<std::string> values_;
    std::unordered_map<std::string, std::uint32_t> valueIndex_;
    std::uint64_t generation_ = 1; // changes whenever a section is created
};
