/*
 * Keeps sections, idents and values in vectors and links them by index, so an entry is four
 * numbers instead of strings. WriteString turns its three texts into ids, then changes the entry
 * of that section and ident or appends one. Each entry sits in its section's list, which gives the
 * reading order, and in a chain through all entries of the same ident, which lookups and
 * writeToAllSections follow. Nothing is ever removed, so an id stays valid for the life of the
 * store.
 */
#include "SelectionStore.h"

#include <functional>
#include <unordered_set>

namespace {
std::size_t IdentHash(const std::string& ident) { return std::hash<std::string>()(ident); }
// The slot index uses the low bits of the hash and the tag the high ones, so idents that collide
// on a slot usually differ in tag and skip the string compare. Widening first keeps the shift
// defined where size_t has 32 bits; every tag is then 0 and the names decide.
std::uint32_t Tag(std::size_t hash) { return static_cast<std::uint32_t>(static_cast<std::uint64_t>(hash) >> 32); }
} // namespace

std::uint32_t SelectionStore::findIdent(const std::string& ident) const
{
    if (identSlots_.empty())
        return none;
    const std::size_t hash = IdentHash(ident);
    const std::size_t mask = identSlots_.size() - 1;
    // Linear probing with wraparound. It ends because the table is at most half full, so an empty
    // slot is always reached.
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const IdentSlot& slot = identSlots_[i];
        if (slot.id == none)
            return none;
        if (slot.tag == Tag(hash) && identNames_[slot.id] == ident)
            return slot.id;
    }
}

std::uint32_t SelectionStore::addIdent(const std::string& ident)
{
    // Must run before the mask is taken, since growing changes the size. With 64 slots, the 33rd
    // ident gives 33 * 2 = 66 > 64 and doubles the table to 128.
    if ((identNames_.size() + 1) * 2 > identSlots_.size())
        growIdentSlots();
    const std::size_t hash = IdentHash(ident);
    const std::size_t mask = identSlots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        IdentSlot& slot = identSlots_[i];
        if (slot.id == none) {
            slot = {Tag(hash), static_cast<std::uint32_t>(identNames_.size())};
            identNames_.push_back(ident);
            // Stays parallel to identNames_: the new ident has an empty chain until WriteString
            // links an entry.
            identFirstEntry_.push_back(none);
            return slot.id;
        }
        if (slot.tag == Tag(hash) && identNames_[slot.id] == ident)
            return slot.id;
    }
}

void SelectionStore::growIdentSlots()
{
    std::vector<IdentSlot> slots(identSlots_.empty() ? 64 : identSlots_.size() * 2);
    const std::size_t mask = slots.size() - 1;
    for (std::uint32_t id = 0; id < identNames_.size(); ++id) {
        const std::size_t hash = IdentHash(identNames_[id]);
        std::size_t i = hash & mask;
        // The names are already distinct, so any free slot will do and nothing is compared.
        while (slots[i].id != none)
            i = (i + 1) & mask;
        slots[i] = {Tag(hash), id};
    }
    identSlots_ = std::move(slots);
}

std::uint32_t SelectionStore::findEntry(std::uint32_t section, std::uint32_t ident) const
{
    // `ident` must be a real id: callers rule out `none` first, as it would index past the end.
    for (std::uint32_t e = identFirstEntry_[ident]; e != none; e = entries_[e].nextSameIdent)
        if (entries_[e].section == section)
            return e;
    return none;
}

std::uint32_t SelectionStore::internValue(const std::string& value)
{
    // Equal texts share one id, so a value is changed by giving the entry another id, never by
    // editing the text in values_.
    const auto [it, added] = valueIndex_.try_emplace(value, static_cast<std::uint32_t>(values_.size()));
    if (added)
        values_.push_back(value);
    return it->second;
}

void SelectionStore::WriteString(const std::string& section, const std::string& ident, const std::string& value)
{
    auto [sectionIt, sectionAdded] = sectionIndex_.try_emplace(section, static_cast<std::uint32_t>(sections_.size()));
    if (sectionAdded) {
        sections_.push_back({section, {}});
        // Makes lists stamped by ReadSections stale, as they lack this section.
        ++generation_;
    }
    const std::uint32_t sectionId = sectionIt->second;

    const std::uint32_t identId = addIdent(ident);
    const std::uint32_t valueId = internValue(value);

    // A rewrite keeps the entry's place in its section and chain.
    if (const std::uint32_t existing = findEntry(sectionId, identId); existing != none) {
        entries_[existing].value = valueId;
        return;
    }
    const auto entryId = static_cast<std::uint32_t>(entries_.size());
    // The new entry becomes the head of its ident's chain: if entry 0 held the ident and this is
    // entry 5, the chain reads 5, 0, none.
    entries_.push_back({sectionId, identId, valueId, identFirstEntry_[identId]});
    identFirstEntry_[identId] = entryId;
    sections_[sectionId].entries.push_back(entryId);
}

std::string SelectionStore::ReadString(const std::string& section, const std::string& ident,
                                       const std::string& defaultValue) const
{
    const auto sectionIt = sectionIndex_.find(section);
    const std::uint32_t identId = findIdent(ident);
    if (sectionIt == sectionIndex_.end() || identId == none)
        return defaultValue;
    const std::uint32_t entry = findEntry(sectionIt->second, identId);
    // A stored empty value is returned as it is; the default only stands in for a missing entry.
    return entry == none ? defaultValue : values_[entries_[entry].value];
}

void SelectionStore::ReadSection(const std::string& section, TStringList& idents) const
{
    idents.Clear();
    ForEachEntry(section, [&](const std::string& ident, const std::string&) { idents.Add(ident); });
}

void SelectionStore::ReadSections(TStringList& sections) const
{
    sections.Clear();
    for (const Section& s : sections_)
        sections.Add(s.name);
    // Stamped last, because every Add clears the stamp.
    sections.origin_ = this;
    sections.generation_ = generation_;
}

bool SelectionStore::listIsAllSections(const TStringList& sections) const
{
    return sections.origin_ == this && sections.generation_ == generation_;
}

void SelectionStore::writeToAllSections(const std::string& ident, const TStringList& sections, const std::string& value)
{
    // Looks up without adding, so an unknown ident leaves no trace.
    const std::uint32_t identId = findIdent(ident);
    if (identId == none)
        return;
    // An entry with an empty value counts as absent, as a read with an empty default would see it.
    const std::uint32_t valueId = internValue(value);
    if (listIsAllSections(sections)) {
        // Every section is listed, so the whole chain qualifies and no names need comparing.
        for (std::uint32_t e = identFirstEntry_[identId]; e != none; e = entries_[e].nextSameIdent)
            if (!values_[entries_[e].value].empty())
                entries_[e].value = valueId;
        return;
    }
    // A hand-made list: only the listed sections, each once.
    std::unordered_set<std::string_view> listed(sections.begin(), sections.end());
    for (std::uint32_t e = identFirstEntry_[identId]; e != none; e = entries_[e].nextSameIdent)
        if (listed.count(sections_[entries_[e].section].name) && !values_[entries_[e].value].empty())
            entries_[e].value = valueId;
}
