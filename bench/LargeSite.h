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
CachedSite EnsureCachedSite(const std::filesystem::path& cacheRoot, long productsOn5, bool productVatIndex = false);

// A folder laid out as the program expects (database, settings, program folder with the given
// backup library), pointing MERIDEL_REGISTRY_DIR and the program folder at itself.
class WorkSite {
public:
    WorkSite(const std::filesystem::path& folder, const std::filesystem::path& backupLibrary);
    // Replaces the working database with a fresh copy of the cached one.
    void Refresh(const CachedSite& site) const;
    std::filesystem::path Database() const;
    const std::filesystem::path& Folder() const { return folder_; }
    // Points the settings and the program folder at this site again.
    void Activate() const;

private:
    std::filesystem::path folder_;
};

// The database's folder of backups, emptied (backups of a large site are big).
void RemoveBackups(const std::filesystem::path& databaseFolder);
