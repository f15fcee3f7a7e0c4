// Automation values on Windows: BSTR and VARIANT held by RAII types, and the
// conversions between them and the component's Variant and texts. Texts in
// the component are UTF-8, BSTRs UTF-16 (platform/windows/wide_text.h); a
// conversion names the text's purpose, for the error a text that is not
// whole characters raises.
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
#include "platform/windows/wide_text.h"
#include "platform/windows/windows_api.h"

namespace tallyleaf::platform {

// One BSTR, freed with the holder.
class Bstr {
public:
    Bstr() = default;
    Bstr(std::string_view text, std::string_view purpose);
    // The text of a message or of error information (see WideForMessage).
    static Bstr ForMessage(std::string_view text);
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    Bstr(Bstr&& other) noexcept : value_(std::exchange(other.value_, nullptr)) {}
    Bstr& operator=(Bstr&& other) noexcept;
    ~Bstr();

    BSTR Get() const { return value_; }
    BSTR* Put();                         // frees the current text first
    BSTR* Address() { return &value_; }  // for a by-reference argument
    BSTR Detach() { return std::exchange(value_, nullptr); }
    std::string Text(std::string_view purpose) const;

private:
    explicit Bstr(const std::wstring& wide);

    BSTR value_ = nullptr;
};

// A BSTR's text (a null BSTR is the empty text).
std::string TextOf(BSTR text, std::string_view purpose);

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
// `purpose` names the value, should it be a text that is not whole characters.
Variant FromComVariant(const VARIANT& value, std::string_view purpose);

// Variant -> VARIANT (into an empty `out`). An object that is not a COM
// object: error 13.
void ToComVariant(const Variant& value, VARIANT& out, std::string_view purpose);

// The error a failed automation call stands for (see the file comment).
Error ErrorFromHresult(HRESULT hr, const EXCEPINFO* info = nullptr);

// Throws ErrorFromHresult when `hr` failed.
void ThrowIfFailed(HRESULT hr, const char* what);

}  // namespace tallyleaf::platform
