// The count of this module's live COM objects and client locks, which
// DllCanUnloadNow reads: an object that lives holds one ModuleObject; a
// client's IClassFactory::LockServer(TRUE) adds a lock.
#pragma once

namespace tallyleaf::platform {

class ModuleObject {
public:
    ModuleObject();
    ~ModuleObject();
    ModuleObject(const ModuleObject&) = delete;
    ModuleObject& operator=(const ModuleObject&) = delete;
};

void LockModule();
void UnlockModule();

// True when no object lives and no client holds a lock.
bool ModuleCanUnload();

}  // namespace tallyleaf::platform
