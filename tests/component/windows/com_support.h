// What the C++ automation client tests share: the apartment, a counted
// interface pointer, BSTR and VARIANT holders, and the component folder
// (the folder of the test program, where Tallyleaf.dll lies too).
#pragma once

#include <string>
#include <utility>

#include "platform/windows/windows_api.h"

namespace tallyleaf::testing {

// COM for the test's thread, single-threaded apartment as a host has it.
class Apartment {
public:
    Apartment() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    ~Apartment() { CoUninitialize(); }
};

template <typename T>
class Ref {
public:
    Ref() = default;
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() { Reset(); }
    void Reset() {
        if (p_) std::exchange(p_, nullptr)->Release();
    }
    T** Put() {
        Reset();
        return &p_;
    }
    void** PutVoid() { return reinterpret_cast<void**>(Put()); }
    T* operator->() const { return p_; }
    T* Get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

class Text {
public:
    explicit Text(const wchar_t* text = L"") : b_(SysAllocString(text)) {}
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
    ~Text() { SysFreeString(b_); }
    BSTR* Address() { return &b_; }
    BSTR Get() const { return b_; }
    std::wstring Wide() const { return b_ ? std::wstring(b_, SysStringLen(b_)) : std::wstring(); }

private:
    BSTR b_;
};

class Value {
public:
    Value() { VariantInit(&v_); }
    Value(const Value&) = delete;
    Value& operator=(const Value&) = delete;
    ~Value() { VariantClear(&v_); }
    VARIANT* Get() { return &v_; }

private:
    VARIANT v_;
};

inline std::string ComponentFolder() {
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string text(path, length);
    return text.substr(0, text.find_last_of('\\'));
}

inline std::string Narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) out += static_cast<char>(c);
    return out;
}

}  // namespace tallyleaf::testing
