// Ticking one department of a large site: 20,000 sections, 200,000 products, one department that
// lists 10,000 of them, each product also listed under a sub-department and a third-level one.
#include "SelectionHandling.h"
#include "SelectionStore.h"

#include <benchmark/benchmark.h>

namespace {

// The spread gives each of the 20,000 sections at least one product: departments 1 to 2000,
// sub-departments 1 to 6000 and third-level ones 1 to 12,000. Three writes for each product make
// 600,000 entries, all starting at "N".
struct LargeSite {
    SelectionStore store;
    std::string bigDepartment;
    std::vector<std::string> bigIdents;

    LargeSite()
    {
        constexpr int sections = 20000;
        constexpr int products = 200000;
        bigDepartment = "100001";
        for (int p = 0; p < products; ++p) {
            const std::string ident = std::to_string(p + 1) + "_Product number " + std::to_string(p) + " of the site";
            // Only the first 10,000 products go to department 1, which makes "100001" the big one.
            // The rest cycle through 2 to 2000: product 10,000 gets 2 + 10000 % 1999 = 2 + 5 = 7.
            const int dept = p < 10000 ? 1 : 2 + p % 1999;
            const int sub = p % 6000 + 1;
            const int l3 = p % (sections - 8000) + 1;
            store.WriteString(std::to_string(100000 + dept), ident, "N");
            store.WriteString(std::to_string(200000 + sub), ident, "N");
            store.WriteString(std::to_string(300000 + l3), ident, "N");
            if (dept == 1)
                bigIdents.push_back(ident);
        }
    }
};

LargeSite& Site()
{
    // Built on the first call and shared by both benchmarks, which call this before their timing
    // loops so that filling the store is not timed.
    static LargeSite site;
    return site;
}

void TickDepartmentWith10000Products(benchmark::State& state)
{
    LargeSite& site = Site();
    state.counters["sections"] = site.store.SectionCount();
    state.counters["entries"] = static_cast<double>(site.store.EntryCount());
    bool tick = true;
    for (auto _ : state) {
        TStringList all;
        site.store.ReadSections(all);
        TStringList idents;
        site.store.ReadSection(site.bigDepartment, idents);
        for (const std::string& ident : idents)
            site.store.writeToAllSections(ident, all, tick ? "Y" : "N");
        // Flipping the value makes the next pass change the entries again instead of writing what
        // they already hold.
        tick = !tick;
    }
    state.counters["writeToAllSections calls"] = static_cast<double>(site.bigIdents.size());
}
BENCHMARK(TickDepartmentWith10000Products)->Unit(benchmark::kMillisecond);

void FillGridWith10000Products(benchmark::State& state)
{
    LargeSite& site = Site();
    DepartmentTree tree;
    const int node = tree.AddChild(-1, "Big", 1);
    ProductDataset cds;
    for (auto _ : state) {
        FillProducts(tree, site.store, node, cds);
        benchmark::DoNotOptimize(cds.RecordCount());
    }
}
BENCHMARK(FillGridWith10000Products)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
