#pragma once
// The fixed-width key of one department found while loading: level digit, description padded or
// cut to 30 characters, parent id and own id in five digits. Its order is the tree's order.
#include <string>

inline constexpr int MaxDepartmentId = 99999; // five digits

struct DepartmentKey {
    std::string text;    // the key itself
    std::string sortKey; // the locale's collation key of `text`, case ignored
    int levelNumber = 1;
    int parentId = 0;
    int id = 0;
};

std::string MakeDepartmentKeyText(int levelNumber, const std::string& description, int parentId, int id);
// The node caption held in a key: its description field without leading and trailing blanks
// and control characters.
std::string CaptionOfKey(const std::string& keyText);
