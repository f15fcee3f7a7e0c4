// Automation values on Windows: BSTR and VARIANT held by RAII types, and the
// conversions between them and the component's Variant and texts. Texts in
// the component are in the ANSI code page, as the registry's A functions and
// the files are; BSTRs are UTF-16.
//
// Failures of calls made through IDispatch become platform::Error here: a
// facility-control HRESULT 0x800A0000 + n is error n, with the source and
// description of the exception information that came with it.
#pragma once

#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/variant.h"
#include "platform/windows/com_ptr.h"
#include "platform/windows/windows_api.h"

namespace tallyleaf::platform {

// Text <-> UTF-16 through the ANSI code page.
std::wstring WideFromAnsi(std::string_view text);
std::string AnsiFromWide(std::wstring_view text);

// One BSTR, freed with the holder.
class Bstr {
public:
    Bstr() = default;
    explicit Bstr(std::string_view text);
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    Bstr(Bstr&& other) noexcept : value_(std::exchange(other.value_, nullptr)) {}
    Bstr& operator=(Bstr&& other) noexcept;
    ~Bstr();

    BSTR Get() const { return value_; }
    BSTR* Put();                         // frees the current text first
    BSTR* Address() { return &value_; }  // for a by-reference argument
    BSTR Detach() { return std::exchange(value_, nullptr); }
    std::string Text() const;

private:
    BSTR value_ = nullptr;
};

// A BSTR's text (a null BSTR is the empty text).
std::string TextOf(BSTR text);

// One VARIANT, cleared with the holder.
class ComVariant {
public:
    ComVariant() { VariantInit(&value_); }
    ComVariant(const ComVariant&) = delete;
    ComVariant& operator=(const ComVariant&) = delete;
    ~ComVariant() { VariantClear(&value_); }

    VARIANT* Get() { return &value_; }
    const VARIANT* Get() const { return &value_; }
    VARIANT* Put() {
        VariantClear(&value_);
        return &value_;
    }

private:
    VARIANT value_;
};

// A COM object handed around inside the component as a Variant's object
// (a parameter the host passed, an engine's section or field).
class DispatchObject : public Object {
public:
    explicit DispatchObject(ComPtr<IUnknown> object) : object_(std::move(object)) {}
    const ComPtr<IUnknown>& Unknown() const { return object_; }
    ComPtr<IDispatch> Dispatch() const { return object_.As<IDispatch>(IID_IDispatch); }

private:
    ComPtr<IUnknown> object_;
};

// VARIANT -> Variant, following a by-reference VARIANT to its value.
// Numbers narrower than 32 bits widen; currency and decimal become doubles;
// objects become a DispatchObject. Arrays and other kinds: error 13.
Variant FromComVariant(const VARIANT& value);

// Variant -> VARIANT (into an empty `out`). An object that is not a COM
// object: error 13.
void ToComVariant(const Variant& value, VARIANT& out);

// The error a failed automation call stands for (see the file comment).
Error ErrorFromHresult(HRESULT hr, const EXCEPINFO* info = nullptr);

// Throws ErrorFromHresult when `hr` failed.
void ThrowIfFailed(HRESULT hr, const char* what);

}  // namespace tallyleaf::platform
