// InProcessServer: the factories that count locks, and the export answers.
#include "platform/in_process_server.h"

#include "platform/module_folder.h"

namespace tallyleaf::platform {

// Hands out class factories and answers whether the library may be unloaded, working from one list
// of served classes. Each factory copies its class's create function and shares the server's lock
// counter, so LockServer on a factory changes what CanUnloadNow reports, and the counter lives as
// long as its last holder. Registration walks the same list and records the file that the anchor
// address belongs to.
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
    : InProcessServer(std::vector<ServedClass>{std::move(served)}, anchor) {}

InProcessServer::InProcessServer(std::vector<ServedClass> served, const void* anchor)
    : served_(std::move(served)), anchor_(anchor) {}

HRESULT InProcessServer::GetClassObject(const Guid& clsid, std::shared_ptr<ClassFactory>& factory) {
    for (const ServedClass& served : served_) {
        if (!(clsid == served.clsid)) continue;
        // Making the factory allocates and copies the create function; a throw from either becomes
        // a result code instead of reaching the client.
        try {
            factory = std::make_shared<Factory>(served.create, locks_);
            return S_OK;
        } catch (...) {
            return E_OUTOFMEMORY;
        }
    }
    // No class matched, and `factory` is left as the caller passed it.
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT InProcessServer::CanUnloadNow() const {
    // One held lock is enough to keep the library loaded, even with no object alive.
    if (locks_->load() != 0) return S_FALSE;
    for (const ServedClass& served : served_)
        if (served.liveObjects() != 0) return S_FALSE;
    return S_OK;
}

std::string InProcessServer::LibraryPath() const { return ModulePath(anchor_); }

HRESULT InProcessServer::Register() const {
    HRESULT result = S_OK;
    for (const ServedClass& served : served_) {
        // The try sits inside the loop so that one class's failure does not stop the rest. A later
        // success never resets `result`.
        try {
            if (RegisterClass(served.progId, served.clsid, LibraryPath(), served.description) != S_OK)
                result = SELFREG_E_CLASS;
        } catch (...) {
            result = SELFREG_E_CLASS;
        }
    }
    return result;
}

HRESULT InProcessServer::Unregister() const {
    HRESULT result = S_OK;
    for (const ServedClass& served : served_) {
        try {
            if (UnregisterClass(served.progId, served.clsid) != S_OK) result = SELFREG_E_CLASS;
        } catch (...) {
            result = SELFREG_E_CLASS;
        }
    }
    return result;
}

}  // namespace tallyleaf::platform
