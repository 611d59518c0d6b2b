#include "BackupFileCheck.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

// We do not restore the backup to prove it: that would double the time a backup takes. Instead:
// the service ended without error (checked by the caller), the file starts with the backup
// header record in full, and the file is as long as the service says it wrote, which it reports
// only after writing the end-of-backup record and closing the file. A truncated, foreign or
// half-written file fails one of these.

namespace {

// The backup header: record type 0, then (type, length, value) attributes ended by type 0.
constexpr unsigned char HeaderRecord = 0;
constexpr unsigned char AttributeEnd = 0;
constexpr unsigned char FormatAttribute = 2;
// Formats written by the engine versions we meet; older ones are not ours to vouch for.
constexpr std::uint32_t LowestFormat = 6;
constexpr std::uint32_t HighestFormat = 20;

std::string CheckHeader(const std::vector<unsigned char>& head)
{
    if (head.empty() || head[0] != HeaderRecord)
        return "does not start with a backup header";
    bool formatSeen = false;
    std::size_t pos = 1;
    while (pos < head.size()) {
        const unsigned char type = head[pos++];
        if (type == AttributeEnd)
            return formatSeen ? std::string() : "backup header without a format";
        if (pos >= head.size())
            break;
        const std::size_t length = head[pos++];
        if (pos + length > head.size())
            break;
        if (type == FormatAttribute) {
            if (length != 4)
                return "backup header with a malformed format";
            const std::uint32_t format = head[pos] | (head[pos + 1] << 8) | (head[pos + 2] << 16) |
                                         (static_cast<std::uint32_t>(head[pos + 3]) << 24);
            if (format < LowestFormat || format > HighestFormat)
                return "unknown backup format " + std::to_string(format);
            formatSeen = true;
        }
        pos += length;
    }
    return "backup header is cut short";
}

// The number in the service's closing line "... N bytes written"; -1 when there is none.
long long ReportedByteCount(const std::string& output)
{
    const std::string marker = " bytes written";
    const auto at = output.rfind(marker);
    if (at == std::string::npos)
        return -1;
    std::size_t start = at;
    while (start > 0 && output[start - 1] >= '0' && output[start - 1] <= '9')
        --start;
    if (start == at)
        return -1;
    return std::stoll(output.substr(start, at - start));
}

} // namespace

std::string CheckBackupFile(const std::string& path, const std::string& serviceOutput)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error)
        return "backup file missing: " + error.message();
    if (size == 0)
        return "backup file is empty";

    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> head(static_cast<std::size_t>(size < 1024 ? size : 1024));
    in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    if (!in)
        return "backup file cannot be read";
    if (std::string problem = CheckHeader(head); !problem.empty())
        return problem;

    const long long reported = ReportedByteCount(serviceOutput);
    if (reported < 0)
        return "the backup service did not report the end of the backup";
    if (static_cast<unsigned long long>(reported) != size)
        return "backup file holds " + std::to_string(size) + " bytes, the service wrote " + std::to_string(reported);
    return {};
}
