/*
 * Packs level, description, parent and id into one positional text and cuts the caption back out,
 * which relies on the level being one digit.
 */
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
    return TrimControls(Utf8Left(keyText, 31).substr(1));
}
