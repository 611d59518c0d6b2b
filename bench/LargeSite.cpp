#include "LargeSite.h"

#include "BackOfficeConnection.h"
#include "Database.h"
#include "ProgramFolder.h"
#include "SampleBackOffice.h"
#include "SampleBackOfficeData.h"
#include "VatProvisioning.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <fstream>
#include <iomanip>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Bumped when what this file does to the generated database changes.
constexpr int kPreparationVersion = 1;

class Fingerprint {
public:
    void Add(std::int64_t value) { Add(&value, sizeof value); }
    void Add(const std::string& text)
    {
        Add(static_cast<std::int64_t>(text.size()));
        Add(text.data(), text.size());
    }
    std::string Hex() const
    {
        std::ostringstream out;
        out << std::hex << std::setw(16) << std::setfill('0') << hash_;
        return out.str();
    }

private:
    void Add(const void* data, std::size_t size)
    {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i)
            hash_ = (hash_ ^ bytes[i]) * 1099511628211ULL;
    }
    std::uint64_t hash_ = 14695981039346656037ULL;
};

std::string RowsFingerprint(long productsOn5)
{
    const sampledata::BackOffice rows = sampledata::MakeSample(productsOn5);
    Fingerprint f;
    f.Add(kPreparationVersion);
    for (const auto& d : rows.departments) {
        f.Add(d.id), f.Add(d.description), f.Add(d.salesVat), f.Add(d.active), f.Add(d.reportGroup);
    }
    for (const auto& s : rows.subDepartments) {
        f.Add(s.id), f.Add(s.department), f.Add(s.description), f.Add(s.salesVat), f.Add(s.active);
    }
    for (const auto& l : rows.l3Departments) {
        f.Add(l.id), f.Add(l.subDepartment), f.Add(l.description), f.Add(l.salesVat), f.Add(l.active);
    }
    for (const auto& p : rows.products) {
        f.Add(p.sid), f.Add(p.description), f.Add(p.department), f.Add(p.subDepartment), f.Add(p.l3Department),
            f.Add(p.vat);
    }
    return f.Hex();
}

// Every start of the program provisions the new code; doing it once here gives every copy the same
// code id, so a tree loaded from one copy fits a run on the next.
void Provision(const fs::path& folder)
{
    WriteSampleSettings(folder, "");
    Connection conx;
    Query q1(conx);
    ConnectToBackOffice(conx);
    ProvisionVatCode(conx, q1);
    q1.Close();
    conx.Close();
}

// A site that has had the October change holds every row it moved in a new place, beside the old
// version; the site before it holds them as they were inserted. A backup and restore (a site's
// routine maintenance) lays the rows out afresh, as the generator does, so that a plan on this site
// is measured against the built-in plan on a site alike, and not against where the rows happen to lie.
void RebuildByBackupAndRestore(const fs::path& database)
{
    const fs::path backup = database.parent_path() / "rebuild.gbk";
    const auto quoted = [](const fs::path& path) { return "'" + path.string() + "'"; };
    const std::string login = " -user SYSDBA -password plovudint ";
    const std::string command = "gbak -b" + login + quoted(database) + " " + quoted(backup) + " && gbak -rep" + login +
                                quoted(backup) + " " + quoted(database);
    const int status = std::system(command.c_str());
    fs::remove(backup);
    if (status != 0)
        throw std::runtime_error("gbak could not rebuild " + database.string());
}

} // namespace

CachedSite EnsureCachedSite(const fs::path& cacheRoot, long productsOn5, bool productVatIndex, bool afterOctober2021)
{
    CachedSite site;
    site.productsOn5 = productsOn5;
    site.folder = fs::absolute(cacheRoot / ("site-" + std::to_string(productsOn5) + (productVatIndex ? "-vat-index-" : "-") +
                                            (afterOctober2021 ? "after-october-" : "") + RowsFingerprint(productsOn5)));
    site.database = site.folder / SampleDatabaseName();
    const fs::path ready = site.folder / "ready";
    if (fs::exists(ready))
        return site;

    fs::remove_all(site.folder);
    const auto started = std::chrono::steady_clock::now();
    SampleOptions options;
    options.folder = site.folder;
    options.productsOn5 = productsOn5;
    options.productVatIndex = productVatIndex;
    options.afterOctober2021 = afterOctober2021;
    CreateSampleBackOffice(options);
    Provision(site.folder);
    if (afterOctober2021)
        RebuildByBackupAndRestore(site.database);
    std::ofstream(ready).flush();
    site.generatedSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return site;
}

WorkSite::WorkSite(const fs::path& folder, const fs::path& backupLibrary, const std::string& serverPrefix)
    : folder_(fs::absolute(folder)), serverPrefix_(serverPrefix)
{
    fs::create_directories(folder_);
    fs::permissions(folder_, fs::perms::all);
    WriteSampleSettings(folder_, serverPrefix.empty() ? std::string() : serverPrefix + Database().string());
    if (!PrepareProgramFolder(folder_, backupLibrary))
        throw std::runtime_error("no backup library at " + backupLibrary.string());
}

void WorkSite::Refresh(const CachedSite& site) const
{
    fs::remove(Database());
    fs::copy_file(site.database, Database());
    fs::permissions(Database(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                    fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
}

fs::path WorkSite::Database() const { return folder_ / SampleDatabaseName(); }

void WorkSite::Activate() const
{
    setenv("MERIDEL_REGISTRY_DIR", (folder_ / "registry").c_str(), 1);
    InitProgramFolder();
}

void RemoveBackups(const fs::path& databaseFolder)
{
    std::error_code ignored;
    fs::remove_all(databaseFolder / "Backups", ignored);
}
