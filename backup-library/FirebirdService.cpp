/*
 * Picks the service manager for a database and runs a backup, restore or sweep through it. A path
 * with a host goes to that host; a plain one is first opened with the embedded engine, and a
 * failure there sends it to localhost. The Run functions differ in the parameter block they fill
 * in, while RunAction attaches, starts the service and reads its output to the end. Firebird
 * errors leave RunAction as ServiceFailure; during the choice of target a failed open becomes text
 * instead.
 */
#include "FirebirdService.h"

#include "DatabasePassword.h"

#include "FirebirdStatus.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace {

using Firebird::FbException;
using Firebird::IXpbBuilder;
using fbx::Master;
using Status = fbx::StatusHolder;

// A name without a host means the engine inside this process; throughServer() treats any other
// text as a server.
constexpr const char* EmbeddedManager = "service_mgr";
constexpr const char* LocalServerManager = "localhost:service_mgr";

// Firebird's text on one line, for the library's log.
std::string StatusText(const FbException& error)
{
    std::string text = fbx::StatusText(error.getStatus());
    for (char& ch : text)
        if (ch == '\n')
            ch = ' ';
    return text;
}

// Builders end with dispose() and providers with release(), so unique_ptr needs a deleter of its
// own for each.
struct Disposer {
    void operator()(IXpbBuilder* builder) const { builder->dispose(); }
};
using Builder = std::unique_ptr<IXpbBuilder, Disposer>;

struct Releaser {
    void operator()(Firebird::IReferenceCounted* object) const { object->release(); }
};
using Provider = std::unique_ptr<Firebird::IProvider, Releaser>;

class ServiceConnection {
public:
    ServiceConnection(Status& status, const std::string& manager) : fStatus(status)
    {
        Builder spb(fbx::Util()->getXpbBuilder(status.ptr(), IXpbBuilder::SPB_ATTACH, nullptr, 0));
        spb->insertString(status.ptr(), isc_spb_user_name, DatabaseUser().c_str());
        spb->insertString(status.ptr(), isc_spb_password, DatabasePassword().c_str());
        Provider provider(Master()->getDispatcher());
        // When this throws, the destructor does not run, so ~ServiceConnection only ever sees an
        // attached service.
        fService = provider->attachServiceManager(status.ptr(), manager.c_str(), spb->getBufferLength(status.ptr()),
                                                  spb->getBuffer(status.ptr()));
    }
    ~ServiceConnection()
    {
        // A successful detach also gives up the reference; after a failed one it is still ours to
        // release. The exception must not leave the destructor.
        try {
            fService->detach(fStatus.ptr());
        } catch (const FbException&) {
            fService->release();
        }
    }
    ServiceConnection(const ServiceConnection&) = delete;
    ServiceConnection& operator=(const ServiceConnection&) = delete;

    // Only launches the service, which then runs on by itself. Whether it succeeded shows in
    // readToEnd().
    void start(IXpbBuilder& spb)
    {
        fService->start(fStatus.ptr(), spb.getBufferLength(fStatus.ptr()), spb.getBuffer(fStatus.ptr()));
    }

    // Reads the output until the service has ended. An error the service ran into comes back as
    // the status of one of these queries, and so as an exception.
    std::string readToEnd()
    {
        std::string output;
        const unsigned char items[] = {isc_info_svc_to_eof};
        // The answer's length travels in 16 bits, so the buffer must stay below 64 KiB.
        std::vector<unsigned char> buffer(32 * 1024);
        // Each round fetches the next piece of output. Text, a truncated answer or one not ready
        // yet calls for another round; an answer with nothing but empty text ends the loop.
        for (;;) {
            fService->query(fStatus.ptr(), 0, nullptr, sizeof items, items, static_cast<unsigned>(buffer.size()),
                            buffer.data());
            bool more = false;
            std::size_t pos = 0;
            while (pos < buffer.size() && buffer[pos] != isc_info_end) {
                const unsigned char item = buffer[pos++];
                if (item == isc_info_truncated || item == isc_info_data_not_ready) {
                    more = true;
                    break;
                }
                if (item != isc_info_svc_to_eof || pos + 2 > buffer.size())
                    throw ServiceFailure("unexpected service answer item " + std::to_string(item));
                // The length comes low byte first: bytes 0x2C 0x01 make 0x012C, so 300 bytes of
                // text follow.
                const std::size_t length = buffer[pos] | (static_cast<std::size_t>(buffer[pos + 1]) << 8);
                pos += 2;
                if (pos + length > buffer.size())
                    throw ServiceFailure("service answer longer than its buffer");
                output.append(reinterpret_cast<const char*>(buffer.data() + pos), length);
                pos += length;
                if (length > 0)
                    more = true;
            }
            if (!more)
                return output;
        }
    }

private:
    // Borrowed from RunAction, which declares it before the connection so that it is still there
    // for the detach.
    Status& fStatus;
    Firebird::IService* fService = nullptr;
};

std::string RunAction(const ServiceTarget& target, const std::function<void(Status&, IXpbBuilder&)>& describe)
{
    Status status;
    try {
        ServiceConnection connection(status, target.manager);
        Builder spb(fbx::Util()->getXpbBuilder(status.ptr(), IXpbBuilder::SPB_START, nullptr, 0));
        describe(status, *spb);
        connection.start(*spb);
        return connection.readToEnd();
    } catch (const FbException& error) {
        std::string text = StatusText(error);
        // Only for a server: the embedded engine opens files as the user running this process, so
        // the hint would mislead there.
        if (target.throughServer() && fbx::HasErrorCode(error.getStatus(), isc_gbak_open_bkup_error))
            text += " (the server opens the file as its own user, who must be able to reach its folder)";
        // ServiceFailure is a std::runtime_error, so the library's exports can log its text
        // through their std::exception handlers.
        throw ServiceFailure(text);
    }
}

// Why the embedded engine cannot open the database at `path`; empty when it can, or when there is
// no such file (the service then says so, and a restore creates it).
std::string EmbeddedOpenProblem(const std::string& path)
{
    std::error_code unknown;
    // With an error set, exists() could not tell, as in a folder we may not search. Such a path is
    // still tried, so that the engine names the reason.
    if (!std::filesystem::exists(path, unknown) && !unknown)
        return {};
    Status status;
    try {
        Builder dpb(fbx::Util()->getXpbBuilder(status.ptr(), IXpbBuilder::DPB, nullptr, 0));
        dpb->insertString(status.ptr(), isc_dpb_user_name, DatabaseUser().c_str());
        dpb->insertString(status.ptr(), isc_dpb_password, DatabasePassword().c_str());
        // The embedded engine alone: by default a plain path it cannot open is tried again
        // through the network on this machine, which would hide the answer.
        dpb->insertString(status.ptr(), isc_dpb_config, "Providers=Engine12");
        Provider provider(Master()->getDispatcher());
        Firebird::IAttachment* attachment = provider->attachDatabase(
            status.ptr(), path.c_str(), dpb->getBufferLength(status.ptr()), dpb->getBuffer(status.ptr()));
        // The open has already succeeded, which was the question, so a failed detach does not
        // change the answer.
        try {
            attachment->detach(status.ptr());
        } catch (const FbException&) {
            attachment->release();
        }
        return {};
    } catch (const FbException& error) {
        return StatusText(error);
    }
}

// A single letter before the colon is a drive, not a host.
bool HasHost(const std::string& dbPath)
{
    const auto colon = dbPath.find(':');
    // In "srv:/data/a.fdb" the colon is at 3, so there is a host; in "C:\a.fdb" it is at 1, so
    // there is none.
    return colon != std::string::npos && colon >= 2;
}

} // namespace

bool ServiceTarget::throughServer() const { return manager != EmbeddedManager; }

ServiceTarget ChooseServiceTarget(const std::string& dbPath)
{
    if (HasHost(dbPath)) {
        const auto colon = dbPath.find(':');
        // Split at the first colon only: "srv:C:\a.fdb" gives the manager "srv:service_mgr" and
        // the database "C:\a.fdb".
        return {dbPath.substr(0, colon) + ":service_mgr", dbPath.substr(colon + 1), {}};
    }
    std::string problem = EmbeddedOpenProblem(dbPath);
    // A file that does not exist yet also ends up here, so a restore to a new plain path runs in
    // the embedded engine.
    if (problem.empty())
        return {EmbeddedManager, dbPath, {}};
    return {LocalServerManager, dbPath, std::move(problem)};
}

std::string RunBackupService(const ServiceTarget& target, const std::string& backupFile)
{
    return RunAction(target, [&](Status& status, IXpbBuilder& spb) {
        // The action tag comes first, because the items after it are read as arguments of that
        // action.
        spb.insertTag(status.ptr(), isc_action_svc_backup);
        spb.insertString(status.ptr(), isc_spb_dbname, target.database.c_str());
        spb.insertString(status.ptr(), isc_spb_bkp_file, backupFile.c_str());
        // Verbose output ends with the byte count, which the file check compares with the file.
        spb.insertTag(status.ptr(), isc_spb_verbose);
    });
}

std::string RunRestoreService(const std::string& backupFile, const ServiceTarget& target)
{
    return RunAction(target, [&](Status& status, IXpbBuilder& spb) {
        spb.insertTag(status.ptr(), isc_action_svc_restore);
        spb.insertString(status.ptr(), isc_spb_bkp_file, backupFile.c_str());
        spb.insertString(status.ptr(), isc_spb_dbname, target.database.c_str());
        // Replace overwrites a database already at this path and creates one where there is none.
        spb.insertInt(status.ptr(), isc_spb_options, isc_spb_res_replace);
        spb.insertTag(status.ptr(), isc_spb_verbose);
    });
}

std::string RunSweepService(const ServiceTarget& target)
{
    return RunAction(target, [&](Status& status, IXpbBuilder& spb) {
        // Firebird has no sweep action of its own; it is an option of repair. No verbose text is
        // asked for, but RunAction still reads to the end, which waits for the sweep and brings up
        // its errors.
        spb.insertTag(status.ptr(), isc_action_svc_repair);
        spb.insertString(status.ptr(), isc_spb_dbname, target.database.c_str());
        spb.insertInt(status.ptr(), isc_spb_options, isc_spb_rpr_sweep_db);
    });
}
