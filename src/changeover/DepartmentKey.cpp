#include "DepartmentKey.h"

#include "TextHelpers.h"

std::string MakeDepartmentKeyText(int levelNumber, const std::string& description, int parentId, int id)
{
    return IntToText(levelNumber) + PadRight(description, 30, " ", true) + PadLeft(IntToText(parentId), 5, "0", false) +
           PadLeft(IntToText(id), 5, "0", false);
}

std::string CaptionOfKey(const std::string& keyText)
{
    // Positions 2 to 31 count characters, not bytes.
    const std::string field = Utf8Left(keyText, 31).substr(1);
    std::size_t begin = 0;
    std::size_t end = field.size();
    while (begin < end && static_cast<unsigned char>(field[begin]) <= ' ')
        ++begin;
    while (end > begin && static_cast<unsigned char>(field[end - 1]) <= ' ')
        --end;
    return field.substr(begin, end - begin);
}
