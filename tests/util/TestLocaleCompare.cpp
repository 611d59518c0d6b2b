/*
 * Compares words by the rules of a locale, directly and through sort keys, and checks that both
 * ways give the same order.
 */
#include "LocaleCompare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

TEST(LocaleCompare, IgnoresCaseAndKeepsAccentsApart)
{
    const LocaleCompare cmp("en_GB");
    EXPECT_EQ(cmp.Compare("Coffee", "COFFEE"), 0);
    EXPECT_LT(cmp.Compare("apple", "Banana"), 0);
    EXPECT_LT(cmp.Compare("cote", "côte"), 0);
    EXPECT_LT(cmp.Compare("Zebra", "zoo"), 0);
}

TEST(LocaleCompare, SortKeysOrderLikeCompare)
{
    const LocaleCompare cmp("en_GB");
    // Mixes case, accents, leading blanks and an underscore, where plain byte order would differ
    // from the locale's.
    std::vector<std::string> words{"zoo", "Éclair", "apple", "Zebra", "eclair", "Banana", "  lead", "_x"};
    auto byCompare = words;
    // A stable sort leaves words that compare equal in their input order, so ties cannot make the
    // two results differ.
    std::stable_sort(byCompare.begin(), byCompare.end(),
                     [&](const std::string& a, const std::string& b) { return cmp.Compare(a, b) < 0; });
    auto byKey = words;
    std::stable_sort(byKey.begin(), byKey.end(),
                     [&](const std::string& a, const std::string& b) { return cmp.SortKey(a) < cmp.SortKey(b); });
    EXPECT_EQ(byCompare, byKey);
}
