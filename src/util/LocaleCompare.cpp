/*
 * Compares texts by a locale's rules with case ignored, through the Windows API there and through
 * ICU elsewhere. Either constructor settles the locale once in Impl, and Compare and SortKey both
 * work from it. They must keep the same locale and case rule, since lists sorted by key have to
 * come out as Compare would order them.
 */
#include "LocaleCompare.h"

#include <cstdlib>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>

struct LocaleCompare::Impl {
    std::wstring locale; // empty: the user's default locale
    // The pointer belongs to `locale` and holds only while that string is unchanged.
    LPCWSTR Name() const { return locale.empty() ? LOCALE_NAME_USER_DEFAULT : locale.c_str(); }
};

namespace {
std::wstring Widen(std::string_view text)
{
    // MultiByteToWideChar treats a length of zero as an error, so an empty text is answered here.
    if (text.empty())
        return {};
    // The first call only measures; the second fills a buffer of exactly that size.
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}
} // namespace

LocaleCompare::LocaleCompare() : impl_(std::make_unique<Impl>()) {}
LocaleCompare::LocaleCompare(const std::string& localeName) : impl_(std::make_unique<Impl>())
{
    impl_->locale = Widen(localeName);
}
// Defined here, where Impl is complete, because unique_ptr cannot delete a type that is only
// declared.
LocaleCompare::~LocaleCompare() = default;

int LocaleCompare::Compare(std::string_view a, std::string_view b) const
{
    const auto wa = Widen(a);
    const auto wb = Widen(b);
    // The API answers 1, 2 or 3 for less, equal or greater; taking off CSTR_EQUAL (2) makes that
    // -1, 0 or 1.
    return CompareStringEx(impl_->Name(), NORM_IGNORECASE, wa.c_str(), static_cast<int>(wa.size()),
                           wb.c_str(), static_cast<int>(wb.size()), nullptr, nullptr, 0) - CSTR_EQUAL;
}

std::string LocaleCompare::SortKey(std::string_view text) const
{
    const auto w = Widen(text);
    // Called without a buffer to learn the key's size in bytes, which is the unit for
    // LCMAP_SORTKEY even though the buffer is passed as LPWSTR.
    const int n = LCMapStringEx(impl_->Name(), LCMAP_SORTKEY | NORM_IGNORECASE, w.c_str(),
                                static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr, 0);
    std::string key(static_cast<std::size_t>(n), '\0');
    LCMapStringEx(impl_->Name(), LCMAP_SORTKEY | NORM_IGNORECASE, w.c_str(), static_cast<int>(w.size()),
                  reinterpret_cast<LPWSTR>(key.data()), n, nullptr, nullptr, 0);
    // The key's closing zero is no part of its order; the test for empty comes first because
    // back() needs a character.
    if (!key.empty() && key.back() == '\0')
        key.pop_back();
    return key;
}

#else
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

struct LocaleCompare::Impl {
    std::unique_ptr<icu::Collator> collator;
};

namespace {

std::string UserLocaleName()
{
    // The first variable that is set and not empty decides, in this order: LC_ALL=C gives "en_US"
    // even when LANG names another locale.
    for (const char* name : {"LC_ALL", "LC_COLLATE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) {
            std::string text(value);
            // "en_GB.UTF-8@euro" -> "en_GB"; "C"/"POSIX" mean the root locale.
            text = text.substr(0, text.find_first_of(".@"));
            return text == "C" || text == "POSIX" ? std::string("en_US") : text;
        }
    }
    return "en_US";
}

std::unique_ptr<icu::Collator> MakeCollator(const std::string& localeName)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(
        icu::Collator::createInstance(icu::Locale::createCanonical(localeName.c_str()), status));
    // U_FAILURE is true for errors only, so a locale for which ICU falls back to more general
    // rules, with a mere warning, is accepted.
    if (U_FAILURE(status) || !collator)
        throw std::runtime_error("No collation for locale " + localeName);
    // Secondary strength: letters and accents count, case does not.
    collator->setStrength(icu::Collator::SECONDARY);
    return collator;
}

} // namespace

LocaleCompare::LocaleCompare() : LocaleCompare(UserLocaleName()) {}
LocaleCompare::LocaleCompare(const std::string& localeName) : impl_(std::make_unique<Impl>())
{
    impl_->collator = MakeCollator(localeName);
}
LocaleCompare::~LocaleCompare() = default;

int LocaleCompare::Compare(std::string_view a, std::string_view b) const
{
    UErrorCode status = U_ZERO_ERROR;
    const auto result = impl_->collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                                     icu::StringPiece(b.data(), static_cast<int32_t>(b.size())),
                                                     status);
    // ICU's result values are -1, 0 and 1, so the cast already has the sign callers expect.
    return static_cast<int>(result);
}

std::string LocaleCompare::SortKey(std::string_view text) const
{
    const auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // A first guess that usually spares a second call: 10 bytes of text get room for 104.
    std::string key(64 + text.size() * 4, '\0');
    int32_t length = impl_->collator->getSortKey(unicode, reinterpret_cast<uint8_t*>(key.data()),
                                                 static_cast<int32_t>(key.size()));
    // getSortKey returns the length it needs even when the buffer is too small, so one retry at
    // that size is enough.
    if (length > static_cast<int32_t>(key.size())) {
        key.resize(static_cast<std::size_t>(length));
        length = impl_->collator->getSortKey(unicode, reinterpret_cast<uint8_t*>(key.data()), length);
    }
    // The length includes the closing zero; a length of 0 is kept apart, as 0 - 1 would turn into
    // a huge size.
    key.resize(length > 0 ? static_cast<std::size_t>(length - 1) : 0); // drop the terminating zero
    return key;
}
#endif
