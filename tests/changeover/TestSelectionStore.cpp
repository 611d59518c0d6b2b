/*
 * Checks the store that keeps a value for each ident within named sections, and its call that
 * writes one value to an ident across a list of sections. Sections and idents come back in the
 * order they were first written, and idents are matched as whole strings. The write across
 * sections changes entries that exist and adds none, and it reaches only the sections in the list
 * handed to it, so that list must be read after the last section has been added.
 */
#include "SelectionStore.h"

#include <gtest/gtest.h>

namespace {
// Returns the idents of one section in stored order, as a vector that can be compared directly.
std::vector<std::string> Idents(const SelectionStore& store, const std::string& section)
{
    TStringList list;
    store.ReadSection(section, list);
    return list.Items();
}
std::vector<std::string> Sections(const SelectionStore& store)
{
    TStringList list;
    store.ReadSections(list);
    return list.Items();
}
} // namespace

TEST(SelectionStore, KeepsSectionAndEntryOrder)
{
    SelectionStore store;
    store.WriteString("200007", "9_Zed", "N");
    store.WriteString("100003", "1_Alpha", "N");
    store.WriteString("200007", "2_Beta", "N");
    store.WriteString("200007", "9_Zed", "Y"); // rewrite: changes in place, does not move
    // First written, first listed: 200007 stays ahead of 100003, so nothing is sorted by number or
    // name.
    EXPECT_EQ(Sections(store), (std::vector<std::string>{"200007", "100003"}));
    EXPECT_EQ(Idents(store, "200007"), (std::vector<std::string>{"9_Zed", "2_Beta"}));
    EXPECT_EQ(store.ReadString("200007", "9_Zed", "N"), "Y");
}

TEST(SelectionStore, MissingSectionOrIdentGivesDefaultAndEmptyList)
{
    SelectionStore store;
    store.WriteString("100001", "1_A", "N");
    TStringList list;
    // Reading a missing section must clear what the list held before, or a caller reusing one list
    // would see the idents of an earlier section.
    list.Add("stale");
    store.ReadSection("100002", list);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(store.ReadString("100002", "1_A", "N"), "N");
    EXPECT_EQ(store.ReadString("100001", "2_B", "dflt"), "dflt");
}

TEST(SelectionStore, IdentsMayHoldAnyText)
{
    SelectionStore store;
    // Characters with a meaning in ini files, such as the equals sign and square brackets, are
    // plain text here, and blanks at either end are kept.
    const std::vector<std::string> idents{"5_a=b", "6_Tea_Bags", "7_  padded  ", "8_Ελληνικά", "9_", "10_[x]"};
    for (const auto& ident : idents)
        store.WriteString("100001", ident, "N");
    EXPECT_EQ(Idents(store, "100001"), idents);
    store.WriteString("100001", "5_a=b", "Y");
    EXPECT_EQ(store.ReadString("100001", "5_a=b", ""), "Y");
    // "5_a" is not an entry, only the start of "5_a=b", so the default comes back. An ident cut at
    // the equals sign would have been found here.
    EXPECT_EQ(store.ReadString("100001", "5_a", ""), "");
}

TEST(WriteToAllSections, ReachesEverySectionHoldingTheProductAndNoOther)
{
    SelectionStore store;
    store.WriteString("100001", "11_Latte", "N");
    store.WriteString("100001", "12_Mocha", "N");
    store.WriteString("200005", "11_Latte", "N");
    store.WriteString("300009", "12_Mocha", "N");
    TStringList all;
    store.ReadSections(all);
    // 11_Latte is in two of the three sections and both change. 12_Mocha keeps "N", even in
    // section 100001, where the two stand side by side.
    store.writeToAllSections("11_Latte", all, "Y");
    EXPECT_EQ(store.ReadString("100001", "11_Latte", ""), "Y");
    EXPECT_EQ(store.ReadString("200005", "11_Latte", ""), "Y");
    EXPECT_EQ(store.ReadString("100001", "12_Mocha", ""), "N");
    EXPECT_EQ(store.ReadString("300009", "12_Mocha", ""), "N");
}

TEST(WriteToAllSections, UnknownIdentCreatesNothing)
{
    SelectionStore store;
    store.WriteString("100001", "1_A", "N");
    TStringList all;
    store.ReadSections(all);
    store.writeToAllSections("2_B", all, "Y");
    EXPECT_EQ(Sections(store), std::vector<std::string>{"100001"});
    // The section is in the list but does not hold the ident, so it is passed over and not given a
    // new entry.
    EXPECT_EQ(Idents(store, "100001"), std::vector<std::string>{"1_A"});
}

TEST(WriteToAllSections, OnlyTheListedSections)
{
    SelectionStore store;
    store.WriteString("100001", "1_A", "N");
    store.WriteString("200002", "1_A", "N");
    TStringList some;
    some.Add("200002");
    store.writeToAllSections("1_A", some, "Y");
    EXPECT_EQ(store.ReadString("100001", "1_A", ""), "N");
    EXPECT_EQ(store.ReadString("200002", "1_A", ""), "Y");

    // A list taken before a section was added no longer counts as "every section".
    TStringList old;
    store.ReadSections(old);
    store.WriteString("300003", "1_A", "N");
    // 300003 holds the ident but is not in the list, so it keeps "N", while 100001 from the same
    // list is changed.
    store.writeToAllSections("1_A", old, "Y");
    EXPECT_EQ(store.ReadString("300003", "1_A", ""), "N");
    EXPECT_EQ(store.ReadString("100001", "1_A", ""), "Y");
}
