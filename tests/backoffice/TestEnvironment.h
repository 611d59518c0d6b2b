#pragma once
// A private folder per test for the log and backup tests (the settings come from ScratchRegistry).
#include <clocale>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

class TempFolder {
public:
    TempFolder()
    {
        std::random_device random;
        do
            path_ = std::filesystem::temp_directory_path() / ("meridel-bak-" + std::to_string(random()));
        while (!std::filesystem::create_directory(path_));
    }
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }
    // `name` may use "/"; the result has the platform's separators, as the program builds its paths.
    std::string operator/(const std::string& name) const
    {
        return (path_ / std::filesystem::path(name).make_preferred()).string();
    }

private:
    std::filesystem::path path_;
};

inline std::string ReadWholeFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::tm LocalTimeOf(int year, int month, int day, int hour, int minute, int second)
{
    std::tm date{};
    date.tm_year = year - 1900;
    date.tm_mon = month - 1;
    date.tm_mday = day;
    date.tm_hour = hour;
    date.tm_min = minute;
    date.tm_sec = second;
    return date;
}

inline void SetEnvironment(const char* name, const std::string& value)
{
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
}

inline void ClearEnvironment(const char* name)
{
#ifdef _WIN32
    _putenv_s(name, "");
#else
    unsetenv(name);
#endif
}

// Makes the locale's character set UTF-8 for one test, as the program runs it (Qt switches a
// non-UTF-8 POSIX locale to C.UTF-8 at start).
class Utf8CharacterSet {
public:
    Utf8CharacterSet() : previous_(std::setlocale(LC_CTYPE, nullptr))
    {
#ifdef _WIN32
        std::setlocale(LC_CTYPE, ".UTF-8");
#else
        std::setlocale(LC_CTYPE, "C.UTF-8");
#endif
    }
    ~Utf8CharacterSet() { std::setlocale(LC_CTYPE, previous_.c_str()); }

private:
    std::string previous_;
};

#ifndef _WIN32
// The classic locale's character set (ASCII) for one test: a code page that lacks most characters.
class ClassicCharacterSet {
public:
    ClassicCharacterSet() : previous_(std::setlocale(LC_CTYPE, nullptr)) { std::setlocale(LC_CTYPE, "C"); }
    ~ClassicCharacterSet() { std::setlocale(LC_CTYPE, previous_.c_str()); }

private:
    std::string previous_;
};
#endif
