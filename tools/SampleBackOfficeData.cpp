/*
 * Makes the sample's rows in memory, without touching a database: VAT codes, three levels of
 * departments and the products on them. MakeSample takes one BackOffice through the steps: the
 * hand-written rows, their single-byte texts when asked for, then either a few hundred products
 * over the fixed departments or a large generated tree. The fixed rows must come first, because
 * they assign the lists that later steps change or add to. One Random serves the whole run, so an
 * extra draw alters what is drawn after it.
 */
#include "SampleBackOfficeData.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>

#include "SampleBackOffice.h"

namespace sampledata {

namespace {

using namespace sample;

// A fixed-seed generator of our own, so that every platform makes the same sample.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    // This is SplitMix64: the state only steps by a fixed odd constant, and the mixing is done on
    // a copy. Any seed will do, 0 included, and the unsigned arithmetic wraps by rule.
    std::uint64_t Next()
    {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Gives 0 to n - 1. The caller must pass n above 0: zero would divide by zero, and a negative
    // n would turn into a huge unsigned number.
    int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }
    bool Percent(int p) { return Below(100) < p; }
    template <typename T, std::size_t N>
    const T& Pick(const std::array<T, N>& items) { return items[static_cast<std::size_t>(Below(static_cast<int>(N)))]; }

private:
    std::uint64_t state_;
};

constexpr int Vat5 = kReducedVat;
constexpr int Vat20 = kStandardVat;

// The remainder keeps the result between 5000000000000 and 5999999999999, so it has 13 digits for
// any n. Fixed product 1 passes 7919 and gets 5000000007919.
std::string Barcode(std::uint64_t n)
{
    std::string digits = std::to_string(5000000000000ULL + n % 1000000000000ULL);
    return digits;
}

// Product names by kind of department.
constexpr std::array<const char*, 14> kHotDrinks = {"Americano", "Cappuccino", "Latte", "Mocha", "Flat White", "Espresso",
                                                    "Macchiato", "Cortado", "Café Crème", "Hot Chocolate", "Babyccino",
                                                    "Earl Grey Tea", "Peppermint Tea", "Caramel Latte"};
// The count in each of these types must equal the length of its list. A larger one would compile
// and leave null pointers at the end, which Pick could hand to std::string.
constexpr std::array<const char*, 4> kSizes = {"Small", "Regular", "Large", "Takeaway"};
constexpr std::array<const char*, 5> kMilks = {"", " Oat", " Soy", " Decaf", " Skinny"};
constexpr std::array<const char*, 14> kHotFood = {"Bacon Roll", "Sausage Roll", "Cheese Toastie", "Tomato Soup", "Jacket Potato",
                                                  "Full Breakfast", "Beans On Toast", "Fish & Chips", "Chicken Curry",
                                                  "Veggie Burger", "Cheeseburger", "Scrambled Eggs", "Porridge", "Jalapeño Nachos"};
constexpr std::array<const char*, 12> kBakery = {"Croissant", "Pain au Raisin", "Fruit Scone", "Blueberry Muffin",
                                                 "Plain Bagel", "Sourdough Loaf", "Cinnamon Swirl", "Almond Croissant",
                                                 "Danish Pastry", "Iced Bun", "Focaccia Slice", "Cheese Twist"};
constexpr std::array<const char*, 10> kDesserts = {"Sticky Toffee Pudding", "Apple Crumble", "Cheesecake", "Chocolate Brownie",
                                                   "Crêpe “Suzette”", "Bread & Butter Pudding", "Lemon Tart", "Ice Cream Scoop",
                                                   "Banoffee Pie", "Rice Pudding"};
constexpr std::array<const char*, 8> kPortions = {"Slice", "Portion", "Bowl", "Each", "Half", "Twin Pack – €1 Off", "Mini", "Sharing"};
constexpr std::array<const char*, 10> kSoftDrinks = {"Cola 330ml", "Diet Cola 330ml", "Lemonade 500ml", "Still Water 500ml",
                                                     "Sparkling Water 500ml", "Orange Juice 250ml", "Apple Juice 250ml",
                                                     "Ginger Beer 330ml", "Energy Drink 250ml", "Piña Limonada 500ml"};
constexpr std::array<const char*, 8> kDeptWords = {"Hot Drinks", "Bakery", "Hot Food", "Desserts", "Breakfast", "Deli",
                                                   "Grill", "Pâtisserie"};
constexpr std::array<const char*, 8> kSubWords = {"Counter", "Takeaway", "Eat In", "Seasonal", "Kids", "Premium", "Vegan",
                                                  "Süßes – Glutenfrei"};
constexpr std::array<const char*, 6> kL3Words = {"Singles", "Doubles", "Meal Deal", "Extras", "Spécialités", "Multipacks"};

std::string ProductName(Random& r, int kind)
{
    // Kinds wrap at five, so a running number can be passed straight in: 7 gives bakery. The
    // number of draws differs by kind, one for hot food but three for hot drinks, so changing a
    // product's kind shifts the random rows after it.
    switch (kind % 5) {
    case 0: return std::string(r.Pick(kSizes)) + r.Pick(kMilks) + " " + r.Pick(kHotDrinks);
    case 1: return r.Pick(kHotFood);
    case 2: return std::string(r.Pick(kBakery)) + (r.Percent(40) ? std::string(" ") + r.Pick(kPortions) : "");
    case 3: return std::string(r.Pick(kDesserts)) + " " + r.Pick(kPortions);
    default: return r.Pick(kSoftDrinks);
    }
}

// Departments 14 and 15 and their products on a site whose texts are single-byte: the letters and
// the typographic quotes, dashes and signs that Windows-1252 keeps in bytes 80 to 9F.
void MakeSingleByte(BackOffice& b)
{
    // The fixed texts of these two are Greek and Japanese, which Windows-1252 cannot hold. Only
    // texts change here; ids, codes and prices stay as they were.
    const std::pair<int, const char*> departments[] = {{14, "Cocina Española – Tapas"}, {15, "Kaffeehaus „Müller“"}};
    for (const auto& [id, text] : departments)
        for (Department& d : b.departments)
            if (d.id == id)
                d.description = text;
    const char* const products[] = {"Jalapeño ‘Picante’ Nachos", "Piña Colada — Virgin… €4", "Müsli „Bircher“ • Süß",
                                    "Crêpe Suzette™ ‹Flambé›"};
    // Texts go out in product order. The fixed rows have two products in department 14 and two in
    // 15, which use up the four; the bound leaves any further product its own text.
    std::size_t next = 0;
    for (Product& p : b.products)
        if ((p.department == 14 || p.department == 15) && next < std::size(products))
            p.description = products[next++];
}

void AddFixedRows(BackOffice& b)
{
    b.vatCodes = {
        {kStandardVat, "STANDARD 20%", 20.0, "2011-01-04", "2099-12-31", true, 1},
        {kZeroVat, "ZERO RATED", 0.0, "1973-04-01", "2099-12-31", true, 2},
        {kReducedVat, "5% HOSPITALITY", 5.0, "2020-07-15", "2099-12-31", true, 3},
        {kOldReducedVat, "5% HOSPITALITY (OLD)", 5.0, "2020-07-15", "2021-03-31", false, 3},
        {5, "EXEMPT", 0.0, "1973-04-01", "2099-12-31", true, 4},
        {kExpiredType5Vat, "17.5% STANDARD (OLD)", 17.5, "2010-01-01", "2011-01-03", false, 5},
    };

    // The hard cases: same text in other case, long and padded texts, non-Latin letters, report
    // group 1 and NULL, inactive rows, and an id beyond five digits.
    b.departments = {
        {1, "Hot Drinks", Vat5, Vat5, true, 2},
        {2, "Coffee", Vat5, Vat5, true, 2},
        {3, "COFFEE", Vat5, Vat5, true, 3},
        {4, "Bakery", Vat5, Vat5, true, 4},
        {5, "Hot Food", Vat5, Vat5, true, 4},
        {6, "Soft Drinks", Vat20, Vat20, true, 5},
        {7, "Confectionery", Vat20, Vat20, true, 5},
        {8, "Newspapers & Magazines", kZeroVat, kZeroVat, true, 6},
        {9, "Gift Vouchers", Vat5, Vat5, true, 1},
        {10, "Staff Meals", Vat5, Vat5, true, 0},
        {11, "  Desserts & Puddings Served At Table  ", Vat5, Vat5, true, 4},
        {12, "Breakfast_Menu = All Day", Vat5, Vat5, true, 4},
        {13, "Crème & Pâtisserie", Vat5, Vat5, true, 4},
        {14, "Ελληνική Κουζίνα", Vat5, Vat5, true, 2},
        {15, "日本茶 Japanese Tea", Vat5, Vat5, true, 2},
        {16, "Closed Kiosk", Vat5, Vat5, false, 4},
        {17, "Bakery", Vat5, Vat5, true, 3},
        {18, "Old Menu", kOldReducedVat, kOldReducedVat, true, 4},
        {kHighDepartmentId, "Seasonal Specials", Vat5, Vat5, true, 4},
    };
    // Some codes differ from the parent's: 103 is on 20% in a 5% department, 701 on 5% in a 20%
    // one. 403 is inactive, and 100500 has six digits.
    b.subDepartments = {
        {101, 1, "Espresso Based", Vat5, Vat5, true},
        {102, 1, "Tea & Infusions", Vat5, Vat5, true},
        {103, 1, "Hot Chocolate", Vat20, Vat20, true},
        {201, 2, "Filter Coffee", Vat5, Vat5, true},
        {401, 4, "Bread", Vat5, Vat5, true},
        {402, 4, "Pastries", Vat5, Vat5, true},
        {403, 4, "Celebration Cakes", Vat5, Vat5, false},
        {501, 5, "Soup", Vat5, Vat5, true},
        {502, 5, "Toasties & Paninis", Vat5, Vat5, true},
        {701, 7, "Desserts Served", Vat5, Vat5, true},
        {702, 7, "Sweets", Vat20, Vat20, true},
        {901, 9, "Voucher Sales", Vat5, Vat5, true},
        {1101, 11, "Sticky Toffee & Warm Puddings Served Hot", Vat5, Vat5, true},
        {1301, 13, "Crème brûlée & Custards", Vat5, Vat5, true},
        {100500, 5, "Pop-up Kitchen", Vat5, Vat5, true},
    };
    b.l3Departments = {
        {1001, 101, "Lattes", Vat5, Vat5, true},
        {1002, 101, "Cappuccinos", Vat5, Vat5, true},
        {1003, 101, "Iced Coffees", Vat20, Vat20, true},
        {1004, 102, "Green Tea", Vat5, Vat5, true},
        {1005, 402, "Croissants", Vat5, Vat5, true},
        {1006, 701, "Ice Cream Sundaes", Vat5, Vat5, true},
        {1007, 901, "Vouchers £10", Vat5, Vat5, true},
        {1008, 103, "Luxury Hot Chocolate", Vat5, Vat5, true},
        {1009, 1301, "Crème brûlée", Vat5, Vat5, true},
        {1010, 402, "Danish", Vat5, Vat5, false},
    };
    int sid = 1;
    // Numbers the products in the order of the calls, 1 to 39, and derives the barcode from the
    // number. A call put in the middle would change the id and barcode of those after it. A 0 for
    // the sub-department or third level means none.
    auto product = [&](std::string description, int dept, int sub, int l3, int vat, std::int64_t pence) {
        b.products.push_back({sid, std::move(description), dept, sub, l3, vat, pence, Barcode(static_cast<std::uint64_t>(sid) * 7919), true});
        ++sid;
    };
    product("Caffè Latte Grande With Extra Shot Of Hazelnut Syrup", 1, 101, 1001, Vat5, 395);
    product("  Flat White  ", 1, 101, 0, Vat5, 310);
    product("Tea_Earl_Grey=Large", 1, 102, 0, Vat5, 220);
    product("Matcha Green Tea", 1, 102, 1004, Vat5, 260);
    product("Hot Chocolate Deluxe With Cream & Marshmallows", 1, 103, 1008, Vat5, 360);
    product("Hot Chocolate Sachet (Retail)", 1, 103, 0, Vat20, 150);
    product("Iced Latte", 1, 101, 1003, Vat20, 340);
    product("Cappuccino", 1, 101, 1002, Vat5, 300);
    product("Cappuccino", 1, 101, 1002, Vat5, 320);
    product("Filter Coffee Refill", 2, 201, 0, Vat5, 150);
    product("Colombian Filter", 2, 0, 0, Vat5, 240);
    product("COFFEE OF THE DAY", 3, 0, 0, Vat5, 250);
    product("Baker's Dozen Rolls", 4, 401, 0, Vat5, 450);
    product("Pain au chocolat", 4, 402, 1005, Vat5, 230);
    product("Croissant", 4, 402, 1005, Vat5, 195);
    product("Birthday Cake Whole", 4, 403, 0, Vat5, 2500);
    product("Tomato & Basil Soup", 5, 501, 0, Vat5, 450);
    product("Ham & Cheese Panini", 5, 502, 0, Vat5, 595);
    product("Street Food Box", 5, 100500, 0, Vat5, 800);
    product("Cola 330ml", 6, 0, 0, Vat20, 150);
    product("Chocolate Bar", 7, 702, 0, Vat20, 95);
    product("Ice Cream Sundae Served", 7, 701, 1006, Vat5, 495);
    product("Eton Mess Served", 7, 701, 0, Vat5, 450);
    product("Daily Paper", 8, 0, 0, kZeroVat, 180);
    product("Gift Voucher £10", 9, 901, 1007, Vat5, 1000);
    product("Staff Lunch", 10, 0, 0, Vat5, 300);
    product("  Sticky Toffee Pudding With Custard Or Ice Cream  ", 11, 1101, 0, Vat5, 575);
    product("Full English = All Day_Breakfast", 12, 0, 0, Vat5, 895);
    product("Crème brûlée", 13, 1301, 1009, Vat5, 525);
    product("Café au lait", 13, 0, 0, Vat5, 280);
    product("Ελληνικός καφές", 14, 0, 0, Vat5, 260);
    product("Σπανακόπιτα", 14, 0, 0, Vat5, 420);
    product("抹茶ラテ", 15, 0, 0, Vat5, 380);
    product("ほうじ茶", 15, 0, 0, Vat5, 300);
    product("Kiosk Coffee", 16, 0, 0, Vat5, 200);
    product("Sourdough Loaf", 17, 0, 0, Vat5, 380);
    // At 5% too, but on code 4, so the count of kReducedVat products in CreateSampleBackOffice
    // leaves it out.
    product("Old Menu Soup", 18, 0, 0, kOldReducedVat, 400);
    product("Seasonal Pumpkin Spice Latte", kHighDepartmentId, 0, 0, Vat5, 420);
    product("Mulled Wine Mocktail", kHighDepartmentId, 0, 0, Vat5, 395);
}

// A few hundred everyday products over the fixed departments.
void AddSmallProducts(BackOffice& b, Random& r)
{
    struct Home {
        int dept, sub, l3, kind;
    };
    // Each third level must lie under its sub-department, and that under its department, as in the
    // fixed rows; nothing checks it. The last number is the kind for ProductName.
    constexpr std::array<Home, 14> homes = {{{1, 101, 1001, 0}, {1, 101, 1002, 0}, {1, 101, 0, 0}, {1, 102, 1004, 0},
                                             {2, 201, 0, 0}, {3, 0, 0, 0}, {4, 401, 0, 2}, {4, 402, 1005, 2},
                                             {5, 501, 0, 1}, {5, 502, 0, 1}, {7, 701, 1006, 3}, {11, 1101, 0, 3},
                                             {12, 0, 0, 1}, {17, 0, 0, 2}}};
    int sid = 1000;
    for (int i = 0; i < 300; ++i) {
        const Home& h = homes[static_cast<std::size_t>(r.Below(static_cast<int>(homes.size())))];
        // Drawn apart from the home's own code, so products on 20% turn up in 5% departments;
        // TAU_DEPT leaves those alone when such a department moves.
        const int vat = r.Percent(88) ? Vat5 : Vat20;
        b.products.push_back({sid, ProductName(r, h.kind), h.dept, h.sub, h.l3, vat, 80 + r.Below(900),
                              Barcode(static_cast<std::uint64_t>(sid) * 104729), r.Percent(95)});
        ++sid;
    }
    for (int i = 0; i < 20; ++i) {
        b.products.push_back({sid, ProductName(r, 4), 6, 0, 0, Vat20, 90 + r.Below(200), Barcode(static_cast<std::uint64_t>(sid) * 104729), true});
        ++sid;
    }
}

// Departments in proportion to the products: 2,000 / 5,000 / 10,000 for 300,000 products.
void AddGenerated(BackOffice& b, Random& r, long productsOn5)
{
    // Fractions are cut off and small sizes raised to a minimum. For 1,000 products the sums give
    // 6, 16 and 33, so 10, 20 and 40 are used. There must be more sub-departments than
    // departments, and more third levels than sub-departments, or the draws for the big department
    // could get a range of 0.
    const double scale = static_cast<double>(productsOn5) / 300000.0;
    const int departments = std::max(10, static_cast<int>(2000 * scale));
    const int subs = std::max(20, static_cast<int>(5000 * scale));
    const int l3s = std::max(40, static_cast<int>(10000 * scale));
    constexpr int firstDept = 100, firstSub = 10000, firstL3 = 30000;
    // Each level has its own id range, clear of the fixed ids in the same table. Sub-departments
    // run out first: 1,199,999 products still fit, while 1,200,000 needs 20,000 sub-departments
    // and throws before a row is added.
    if (firstDept + departments > 9999 || firstSub + subs > 29999 || firstL3 + l3s > 99999) {
        throw std::runtime_error("the sample size is too large for five-digit department ids");
    }

    for (int i = 0; i < departments; ++i) {
        const int vat = r.Percent(90) ? Vat5 : Vat20;
        const int group = r.Percent(4) ? 1 : (r.Percent(3) ? 0 : 2 + r.Below(8));
        b.departments.push_back({firstDept + i, std::string(r.Pick(kDeptWords)) + " " + std::to_string(i + 1), vat, vat,
                                 r.Percent(97), group});
    }
    // Sub-department i goes under department i % departments. With 5,000 over 2,000, the first
    // 1,000 departments get three each and the others two. The product loop below finds parents
    // with the same remainder, so the two must change together.
    for (int i = 0; i < subs; ++i) {
        const int vat = r.Percent(85) ? Vat5 : Vat20;
        b.subDepartments.push_back({firstSub + i, firstDept + i % departments,
                                    std::string(r.Pick(kSubWords)) + " " + std::to_string(i + 1), vat, vat, r.Percent(97)});
    }
    for (int i = 0; i < l3s; ++i) {
        const int vat = r.Percent(85) ? Vat5 : Vat20;
        b.l3Departments.push_back({firstL3 + i, firstSub + i % subs, std::string(r.Pick(kL3Words)) + " " + std::to_string(i + 1),
                                   vat, vat, r.Percent(97)});
    }

    // The big department: the first one the tree lists (on 5%, active, in a report group).
    int big = 0;
    while (big + 1 < departments) {
        // The generated departments are the last in the list, after the 19 fixed ones: with 2,000
        // of them, big = 0 looks at 2019 - 2000 = 19, the first generated one. When none fits, the
        // loop ends on the last department.
        const Department& d = b.departments[b.departments.size() - static_cast<std::size_t>(departments - big)];
        if (d.salesVat == Vat5 && d.active && d.reportGroup > 1)
            break;
        ++big;
    }
    const long bigShare = productsOn5 / 30;

    const long others = productsOn5 / 10;
    int sid = 100000;
    for (long i = 0; i < productsOn5 + others; ++i) {
        // Most products sit on a third-level department, some only on a sub-department or a department.
        int l3Index = r.Below(l3s);
        // Walks up from a third-level index by the remainders used above: with 5,000 and 2,000,
        // index 7345 lies under sub-department 2345, and that under department 345.
        int subIndex = l3Index % subs;
        int deptIndex = subIndex % departments;
        // The divisions round up to count the children of one parent. With 5,000 sub-departments,
        // 2,000 departments and big 0 the first gives 3, so the draw picks 0, 2000 or 4000; under
        // 2000, with 10,000 third levels, the second picks 2000 or 7000.
        if (i < bigShare) {
            // Sub-department k lies under department k % departments, third-level l under sub l % subs.
            subIndex = big + departments * r.Below((subs - big + departments - 1) / departments);
            l3Index = subIndex + subs * r.Below((l3s - subIndex + subs - 1) / subs);
            deptIndex = big;
        }
        // One draw decides how deep the product sits: 0 to 59 gives it three levels, 60 to 84 a
        // sub-department and department, 85 to 99 a department only. A third-level id therefore
        // never comes without its sub-department.
        const int depth = r.Below(100);
        const int l3 = depth < 60 ? firstL3 + l3Index : 0;
        const int sub = depth < 85 ? firstSub + subIndex : 0;
        // The 5% products come first, so the big department's share falls wholly among them, and a
        // tenth as many on 20% follow.
        const int vat = i < productsOn5 ? Vat5 : Vat20;
        b.products.push_back({sid, ProductName(r, static_cast<int>(i)), firstDept + deptIndex, sub, l3, vat, 50 + r.Below(1500),
                              Barcode(static_cast<std::uint64_t>(sid)), r.Percent(97)});
        ++sid;
    }
}

} // namespace

// A size of 0 or less gives the small sample of 359 products: 39 fixed, 300 over the homes and 20
// soft drinks. A size too large for the id ranges passes AddGenerated's exception on to the
// caller.
BackOffice MakeSample(long productsOn5, bool singleByte)
{
    BackOffice b;
    Random r(20211001);
    AddFixedRows(b);
    if (singleByte)
        MakeSingleByte(b);
    if (productsOn5 <= 0) {
        AddSmallProducts(b, r);
    } else {
        AddGenerated(b, r, productsOn5);
    }
    return b;
}

} // namespace sampledata
