// What the C++ automation client tests share: the apartment, a counted
// interface pointer, BSTR and VARIANT holders, the component folder (the
// folder of the test program, where Tallyleaf.dll lies too), and the reading
// of the recording engine's log.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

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

inline std::wstring WideComponentFolder() {
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring text(path, length);
    return text.substr(0, text.find_last_of(L'\\'));
}

// UTF-8, as the recording engine writes its log.
inline std::string Narrow(const std::wstring& text) {
    if (text.empty()) return {};
    int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                   nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr,
                        nullptr);
    return out;
}

inline std::string ComponentFolder() { return Narrow(WideComponentFolder()); }

// Reads the recording engine's log: one call a line.
inline std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// True when `wanted` appear in `lines` in this order (others may lie between).
inline ::testing::AssertionResult InOrder(const std::vector<std::string>& lines,
                                          const std::vector<std::string>& wanted) {
    std::size_t at = 0;
    for (const auto& line : lines)
        if (at < wanted.size() && line == wanted[at]) ++at;
    if (at == wanted.size()) return ::testing::AssertionSuccess();
    std::ostringstream text;
    text << "missing \"" << wanted[at] << "\" in:\n";
    for (const auto& line : lines) text << "  " << line << "\n";
    return ::testing::AssertionFailure() << text.str();
}

}  // namespace tallyleaf::testing
