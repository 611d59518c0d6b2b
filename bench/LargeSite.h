#pragma once
// The benchmark's back office: a generated sample kept between runs, and fresh working copies of
// it that the program finds through its settings.
#include <filesystem>
#include <string>

// The generated database, provisioned once so that every copy already holds the new VAT code.
struct CachedSite {
    std::filesystem::path folder;
    std::filesystem::path database;
    long productsOn5 = 0;
    double generatedSeconds = 0; // 0 when it came from the cache
};

// Made under `cacheRoot` in a folder named by the size and a fingerprint of the generator's rows,
// so a changed generator never measures a stale file.
// `productVatIndex`: the variant whose TBL_PRODUCTS.VAT_ID is indexed (see SampleOptions).
// `afterOctober2021`: the site after the October 2021 change (see SampleOptions), for other plans.
CachedSite EnsureCachedSite(const std::filesystem::path& cacheRoot, long productsOn5, bool productVatIndex = false,
                            bool afterOctober2021 = false);

// A folder laid out as the program expects (database, settings, program folder with the given
// backup library), pointing MERIDEL_REGISTRY_DIR and the program folder at itself. The program
// reaches the database through the server named by `serverPrefix` ("localhost:",
// "127.0.0.1/<port>:"), or embedded when it is empty; the folder is open to the server, which runs
// as another user.
class WorkSite {
public:
    WorkSite(const std::filesystem::path& folder, const std::filesystem::path& backupLibrary,
             const std::string& serverPrefix = {});
    // Replaces the working database with a fresh copy of the cached one: a new file, so that an
    // engine that still holds the old one never sees it change.
    void Refresh(const CachedSite& site) const;
    std::filesystem::path Database() const;
    // The database as the program reaches it.
    std::string Address() const { return serverPrefix_ + Database().string(); }
    const std::filesystem::path& Folder() const { return folder_; }
    // Points the settings and the program folder at this site again.
    void Activate() const;

private:
    std::filesystem::path folder_;
    std::string serverPrefix_;
};

// The database's folder of backups, emptied (backups of a large site are big).
void RemoveBackups(const std::filesystem::path& databaseFolder);
