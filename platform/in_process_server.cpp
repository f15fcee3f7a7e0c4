// InProcessServer: the factory that counts locks, and the export answers.
#include "platform/in_process_server.h"

#include "platform/module_folder.h"

namespace tallyleaf::platform {

class InProcessServer::Factory final : public ClassFactory {
public:
    Factory(std::function<ObjectRef()> create, std::shared_ptr<std::atomic<long>> locks)
        : create_(std::move(create)), locks_(std::move(locks)) {}

    ObjectRef CreateInstance() override { return create_(); }
    void LockServer(bool lock) override { lock ? ++*locks_ : --*locks_; }

private:
    std::function<ObjectRef()> create_;
    // Shared with the server, so a factory a client keeps counts there.
    std::shared_ptr<std::atomic<long>> locks_;
};

InProcessServer::InProcessServer(ServedClass served, const void* anchor)
    : served_(std::move(served)), anchor_(anchor) {}

HRESULT InProcessServer::GetClassObject(const Guid& clsid, std::shared_ptr<ClassFactory>& factory) {
    if (!(clsid == served_.clsid)) return CLASS_E_CLASSNOTAVAILABLE;
    try {
        factory = std::make_shared<Factory>(served_.create, locks_);
        return S_OK;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

HRESULT InProcessServer::CanUnloadNow() const {
    return served_.liveObjects() == 0 && locks_->load() == 0 ? S_OK : S_FALSE;
}

std::string InProcessServer::LibraryPath() const { return ModulePath(anchor_); }

HRESULT InProcessServer::Register() const {
    try {
        return RegisterClass(served_.progId, served_.clsid, LibraryPath(), served_.description);
    } catch (...) {
        return SELFREG_E_CLASS;
    }
}

HRESULT InProcessServer::Unregister() const {
    try {
        return UnregisterClass(served_.progId, served_.clsid);
    } catch (...) {
        return SELFREG_E_CLASS;
    }
}

}  // namespace tallyleaf::platform
