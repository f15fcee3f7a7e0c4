// The reference count of the COM objects this build makes itself (the
// component, its class factory, the engine's event sink): AddRef and Release
// for every interface the object implements, and the object deleted when the
// last reference goes, as COM's own rules have it. An object starts with one
// reference, its creator's.
#pragma once

#include "platform/windows/windows_api.h"

namespace tallyleaf::platform {

template <typename... Interfaces>
class ComObject : public Interfaces... {
public:
    ULONG STDMETHODCALLTYPE AddRef() override {
        return static_cast<ULONG>(InterlockedIncrement(&references_));
    }
    ULONG STDMETHODCALLTYPE Release() override {
        LONG left = InterlockedDecrement(&references_);
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

protected:
    ComObject() = default;
    virtual ~ComObject() = default;

private:
    LONG references_ = 1;
};

}  // namespace tallyleaf::platform
