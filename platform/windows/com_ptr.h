// ComPtr: one counted reference to a COM interface, released when the
// holder goes. The Windows layers and the COM server hold every interface
// pointer in one of these, so no reference leaks on an early return or an
// exception.
#pragma once

#include <utility>

#include "platform/windows/windows_api.h"

namespace tallyleaf::platform {

template <typename Interface>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    // Takes a new reference of its own.
    explicit ComPtr(Interface* pointer) : pointer_(pointer) {
        if (pointer_) pointer_->AddRef();
    }
    ComPtr(const ComPtr& other) : ComPtr(other.pointer_) {}
    ComPtr(ComPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(pointer_, other.pointer_);
        return *this;
    }
    ~ComPtr() { Reset(); }

    // Adopts a reference the caller already owns (an out parameter's).
    static ComPtr Adopt(Interface* pointer) {
        ComPtr result;
        result.pointer_ = pointer;
        return result;
    }

    void Reset() {
        if (pointer_) std::exchange(pointer_, nullptr)->Release();
    }
    Interface* Get() const { return pointer_; }
    Interface* operator->() const { return pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }

    // For an out parameter: drops the current reference first.
    Interface** Put() {
        Reset();
        return &pointer_;
    }
    void** PutVoid() { return reinterpret_cast<void**>(Put()); }

    // Hands the reference over to the caller (an out parameter of ours).
    Interface* Detach() { return std::exchange(pointer_, nullptr); }

    // QueryInterface; empty when the object lacks the interface.
    template <typename Other>
    ComPtr<Other> As(REFIID iid) const {
        ComPtr<Other> other;
        if (pointer_) pointer_->QueryInterface(iid, other.PutVoid());
        return other;
    }

private:
    Interface* pointer_ = nullptr;
};

}  // namespace tallyleaf::platform
