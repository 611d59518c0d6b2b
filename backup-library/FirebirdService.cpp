#include "FirebirdService.h"

#include "DatabasePassword.h"

#include <firebird/Interface.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

using Firebird::FbException;
using Firebird::IXpbBuilder;
using Firebird::ThrowStatusWrapper;

Firebird::IMaster* Master() { return Firebird::fb_get_master_interface(); }

std::string StatusText(const FbException& error)
{
    char buffer[2048] = {};
    Master()->getUtilInterface()->formatStatus(buffer, sizeof buffer - 1, error.getStatus());
    return buffer;
}

struct Disposer {
    void operator()(IXpbBuilder* builder) const { builder->dispose(); }
};
using Builder = std::unique_ptr<IXpbBuilder, Disposer>;

// A status holder that is disposed with the wrapper that reports through it.
class Status {
public:
    Status() : fStatus(Master()->getStatus()), fWrapper(fStatus) {}
    ~Status() { fStatus->dispose(); }
    ThrowStatusWrapper* operator->() { return &fWrapper; }
    ThrowStatusWrapper* get() { return &fWrapper; }

private:
    Firebird::IStatus* fStatus;
    ThrowStatusWrapper fWrapper;
};

class ServiceConnection {
public:
    ServiceConnection(Status& status, const std::string& manager) : fStatus(status)
    {
        Builder spb(Master()->getUtilInterface()->getXpbBuilder(status.get(), IXpbBuilder::SPB_ATTACH, nullptr, 0));
        spb->insertString(status.get(), isc_spb_user_name, DatabaseUser().c_str());
        spb->insertString(status.get(), isc_spb_password, DatabasePassword().c_str());
        Firebird::IProvider* provider = Master()->getDispatcher();
        try {
            fService = provider->attachServiceManager(status.get(), manager.c_str(),
                                                      spb->getBufferLength(status.get()), spb->getBuffer(status.get()));
        } catch (...) {
            provider->release();
            throw;
        }
        provider->release();
    }
    ~ServiceConnection()
    {
        try {
            fService->detach(fStatus.get());
        } catch (const FbException&) {
            fService->release();
        }
    }
    ServiceConnection(const ServiceConnection&) = delete;
    ServiceConnection& operator=(const ServiceConnection&) = delete;

    void start(IXpbBuilder& spb)
    {
        fService->start(fStatus.get(), spb.getBufferLength(fStatus.get()), spb.getBuffer(fStatus.get()));
    }

    // Reads the output until the service has ended. An error the service ran into comes back as
    // the status of one of these queries, and so as an exception.
    std::string readToEnd()
    {
        std::string output;
        const unsigned char items[] = {isc_info_svc_to_eof};
        // The answer's length travels in 16 bits, so the buffer must stay below 64 KiB.
        std::vector<unsigned char> buffer(32 * 1024);
        for (;;) {
            fService->query(fStatus.get(), 0, nullptr, sizeof items, items, static_cast<unsigned>(buffer.size()),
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
    Status& fStatus;
    Firebird::IService* fService = nullptr;
};

std::string RunAction(const std::string& manager, const std::function<void(Status&, IXpbBuilder&)>& describe)
{
    Status status;
    try {
        ServiceConnection connection(status, manager);
        Builder spb(Master()->getUtilInterface()->getXpbBuilder(status.get(), IXpbBuilder::SPB_START, nullptr, 0));
        describe(status, *spb);
        connection.start(*spb);
        return connection.readToEnd();
    } catch (const FbException& error) {
        throw ServiceFailure(StatusText(error));
    }
}

} // namespace

ServiceTarget SplitServicePath(const std::string& dbPath)
{
    const auto colon = dbPath.find(':');
    // A single letter before the colon is a drive, not a host.
    if (colon == std::string::npos || colon < 2)
        return {"service_mgr", dbPath};
    return {dbPath.substr(0, colon) + ":service_mgr", dbPath.substr(colon + 1)};
}

std::string RunBackupService(const std::string& dbPath, const std::string& backupFile)
{
    const ServiceTarget target = SplitServicePath(dbPath);
    return RunAction(target.manager, [&](Status& status, IXpbBuilder& spb) {
        spb.insertTag(status.get(), isc_action_svc_backup);
        spb.insertString(status.get(), isc_spb_dbname, target.database.c_str());
        spb.insertString(status.get(), isc_spb_bkp_file, backupFile.c_str());
        // Verbose output ends with the byte count, which the file check compares with the file.
        spb.insertTag(status.get(), isc_spb_verbose);
    });
}

std::string RunRestoreService(const std::string& backupFile, const std::string& dbPath)
{
    const ServiceTarget target = SplitServicePath(dbPath);
    return RunAction(target.manager, [&](Status& status, IXpbBuilder& spb) {
        spb.insertTag(status.get(), isc_action_svc_restore);
        spb.insertString(status.get(), isc_spb_bkp_file, backupFile.c_str());
        spb.insertString(status.get(), isc_spb_dbname, target.database.c_str());
        spb.insertInt(status.get(), isc_spb_options, isc_spb_res_replace);
        spb.insertTag(status.get(), isc_spb_verbose);
    });
}

std::string RunSweepService(const std::string& dbPath)
{
    const ServiceTarget target = SplitServicePath(dbPath);
    return RunAction(target.manager, [&](Status& status, IXpbBuilder& spb) {
        spb.insertTag(status.get(), isc_action_svc_repair);
        spb.insertString(status.get(), isc_spb_dbname, target.database.c_str());
        spb.insertInt(status.get(), isc_spb_options, isc_spb_rpr_sweep_db);
    });
}
