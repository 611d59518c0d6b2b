// meridel-sample <folder> [--no-l3] [--size small|large|N] [--vat-index] [--after-october-2021]
//                [--server-path host:path] [--backup-dll path] [--replace]
#include <cstdlib>
#include <iostream>
#include <string>

#include <unistd.h>

#include "Database.h"
#include "OrvixReg.h"
#include "SampleBackOffice.h"

namespace {

// Prints the help to the error stream and returns 2, so main can end with `return Usage()`. That
// keeps a bad command line apart from a failure while making the sample, which exits with 1.
int Usage()
{
    std::cerr << "usage: meridel-sample <folder> [--no-l3] [--size small|large|N] [--vat-index] [--after-october-2021]\n"
                 "                      [--server-path host:path] [--backup-dll path] [--replace]\n"
                 "  --size N        N products on the 5% code, departments in proportion (large: 300000)\n"
                 "  --vat-index     also index TBL_PRODUCTS.VAT_ID (slows loading the tree: see README)\n"
                 "  --after-october-2021\n"
                 "                  a site that had the October 2021 change: every department ticked and moved\n"
                 "                  from 5% to 12.5%, ready for the April 2022 plan\n"
                 "  --server-path   the database path the settings give the program (default: the file itself)\n"
                 "  --replace       remove an existing backoffice.fdb first\n";
    return 2;
}

// Looks for the backup library when --backup-dll was not given. The places are tried in order: the
// folder above the executable's own, the file named at build time if that macro is defined, then
// backup-library below the first folder. With the executable at /opt/demo/bin/meridel-sample, the
// first try is /opt/demo/Backup.dll and the last /opt/demo/backup-library/Backup.dll.
std::filesystem::path DefaultBackupLibrary()
{
    // With an error code the link read does not throw; if it fails, `top` stays empty and only the
    // build-time path can still be found.
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    // Installed, the library sits one folder above the executable; that one wins over the build
    // tree this copy was built in.
    const auto top = error ? std::filesystem::path() : self.parent_path().parent_path();
    if (!top.empty() && std::filesystem::exists(top / "Backup.dll")) {
        return top / "Backup.dll";
    }
#ifdef MERIDEL_BACKUP_LIBRARY_FILE
    if (std::filesystem::exists(MERIDEL_BACKUP_LIBRARY_FILE)) {
        return MERIDEL_BACKUP_LIBRARY_FILE;
    }
#endif
    // This last candidate is returned without a check that it exists. PrepareProgramFolder tests
    // it, and main prints the path in its warning if nothing was copied.
    return top.empty() ? top : top / "backup-library" / "Backup.dll";
}

} // namespace

int main(int argc, char** argv)
{
    SampleOptions options;
    std::string serverPath;
    std::filesystem::path backupLibrary;
    bool replace = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Captures `i` by reference, so taking a value also moves the loop past it and it is not
        // read again as an option. If the option is the last argument it throws, which the handler
        // below turns into a message and the usage text.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                throw std::invalid_argument(arg + " needs a value");
            }
            return argv[++i];
        };
        try {
            if (arg == "--no-l3") {
                options.withL3 = false;
            } else if (arg == "--vat-index") {
                options.productVatIndex = true;
            } else if (arg == "--after-october-2021") {
                options.afterOctober2021 = true;
            } else if (arg == "--size") {
                const std::string size = value();
                // Text that does not start with a number, such as "big", makes stol throw and so
                // also ends in the usage text.
                options.productsOn5 = size == "small" ? 0 : size == "large" ? 300000 : std::stol(size);
            } else if (arg == "--server-path") {
                serverPath = value();
            } else if (arg == "--backup-dll") {
                backupLibrary = value();
            } else if (arg == "--replace") {
                replace = true;
            } else if (!arg.empty() && arg[0] != '-' && options.folder.empty()) {
                // Only the first bare argument becomes the folder; a second one, an empty one or
                // an unknown option falls through to the usage text.
                options.folder = arg;
            } else {
                return Usage();
            }
        } catch (const std::exception& e) {
            std::cerr << e.what() << "\n";
            return Usage();
        }
    }
    if (options.folder.empty()) {
        return Usage();
    }

    try {
        // Made absolute once, so the paths printed and used below do not depend on the working
        // directory.
        options.folder = std::filesystem::absolute(options.folder);
        const auto file = options.folder / SampleDatabaseName();
        if (replace) {
            // Removing a file that is not there is no error, so --replace also works on a new
            // folder. Only the database file goes; the registry and program folders stay.
            std::filesystem::remove(file);
        }
        const SampleSummary s = CreateSampleBackOffice(options);
        if (!serverPath.empty()) {
            // The server runs as its own user and must reach the file made here.
            using std::filesystem::perms;
            // Must come after the database is created, since the file has to exist. `add` keeps
            // the bits already set: a file with mode 0640 becomes 0666.
            std::filesystem::permissions(options.folder, perms::all, std::filesystem::perm_options::add);
            std::filesystem::permissions(file, perms::owner_read | perms::owner_write | perms::group_read | perms::group_write |
                                                   perms::others_read | perms::others_write,
                                         std::filesystem::perm_options::add);
        }
        WriteSampleSettings(options.folder, serverPath);
        if (backupLibrary.empty()) {
            backupLibrary = DefaultBackupLibrary();
        }
        // A false result is no failure: the sample is still usable as a database, so main only
        // warns at the end and exits with 0.
        const bool copied = PrepareProgramFolder(options.folder, backupLibrary);

        std::cout << "Sample back office in " << options.folder.string() << "\n"
                  << "  database   " << s.databaseFile.string() << (options.withL3 ? "" : " (no third-level departments)") << "\n"
                  << "  rows       " << s.vatCodes << " VAT codes, " << s.departments << " departments, " << s.subDepartments
                  << " sub-departments, " << s.l3Departments << " third-level departments, " << s.products << " products ("
                  << s.productsOn5 << " on 5%"
                  << (options.afterOctober2021 ? ", " + std::to_string(s.productsOn12_5) + " moved to 12.5% in October 2021" : "")
                  << ")\n"
                  << "  settings   " << (options.folder / "registry").string() << " (MERIDEL_REGISTRY_DIR), server path "
                  << (serverPath.empty() ? s.databaseFile.string() : serverPath) << "\n"
                  << "  program    " << (options.folder / "program").string() << "/\n"
                  << "  made in    " << s.seconds << " s\n";
        if (!copied) {
            std::cerr << "warning: no backup library at '" << backupLibrary.string()
                      << "' (build meridel_backup_library or pass --backup-dll); the program folder has none\n";
        }
    } catch (const std::exception& e) {
        std::cerr << "meridel-sample: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
