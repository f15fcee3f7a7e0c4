// BSTR and VARIANT conversions, and errors from failed automation calls.
#include "platform/windows/automation.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace tallyleaf::platform {

// Carries strings, values and errors across the automation boundary. Bstr owns one system string
// and gives it up through Detach; FromComVariant and ToComVariant translate between VARIANT and
// Variant, passing `purpose` down to the text conversions. ErrorFromHresult turns a failed call
// into an Error, and ThrowIfFailed throws it with the name of the step added.
Bstr::Bstr(const std::wstring& wide) {
    value_ = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    if (!value_) throw Error::Runtime(7, "Out of memory");
}

Bstr::Bstr(std::string_view text, std::string_view purpose) : Bstr(WideFromUtf8(text, purpose)) {}

Bstr Bstr::ForMessage(std::string_view text) { return Bstr(WideForMessage(text)); }

Bstr& Bstr::operator=(Bstr&& other) noexcept {
    // Without this test a self-move would free the string and then keep the dangling pointer.
    if (this != &other) {
        SysFreeString(value_);
        value_ = std::exchange(other.value_, nullptr);
    }
    return *this;
}

Bstr::~Bstr() { SysFreeString(value_); }

BSTR* Bstr::Put() {
    // The callee overwrites the pointer without freeing what it held, so the old string goes
    // first; the null left behind keeps the destructor harmless if nothing is written.
    SysFreeString(std::exchange(value_, nullptr));
    return &value_;
}

std::string Bstr::Text(std::string_view purpose) const { return TextOf(value_, purpose); }

std::string TextOf(BSTR text, std::string_view purpose) {
    // A null BSTR is by convention the empty string. The length comes from SysStringLen, not from
    // a terminator, so embedded null characters are kept.
    return text ? Utf8FromWide(std::wstring_view(text, SysStringLen(text)), purpose) : std::string();
}

Variant FromComVariant(const VARIANT& value, std::string_view purpose) {
    if (V_VT(&value) == (VT_VARIANT | VT_BYREF)) {
        // A reference to a whole VARIANT is followed by recursion; a null one reads as Empty.
        if (!V_VARIANTREF(&value)) return Variant();
        return FromComVariant(*V_VARIANTREF(&value), purpose);
    }
    // Any other by-reference kind: read the value it points to.
    if (V_VT(&value) & VT_BYREF) {
        // VariantCopyInd yields the value without its by-reference flag, so the second pass goes
        // straight to the switch.
        ComVariant copy;
        if (FAILED(VariantCopyInd(copy.Get(), const_cast<VARIANT*>(&value))))
            throw Error::Runtime(errors::kTypeMismatch);
        return FromComVariant(*copy.Get(), purpose);
    }
    switch (V_VT(&value)) {
        case VT_EMPTY:
            return Variant();
        case VT_NULL:
            return Variant(Null);
        case VT_BOOL:
            return Variant(V_BOOL(&value) != VARIANT_FALSE);
        case VT_I2:
            return Variant(static_cast<std::int16_t>(V_I2(&value)));
        case VT_I4:
            return Variant(static_cast<std::int32_t>(V_I4(&value)));
        case VT_INT:
            return Variant(static_cast<std::int32_t>(V_INT(&value)));
        // Both 8-bit kinds fit the 16-bit Integer (-128 to 255 together), while VT_UI2 reaches
        // 65535 and needs a Long.
        case VT_I1:
            return Variant(static_cast<std::int16_t>(V_I1(&value)));
        case VT_UI1:
            return Variant(static_cast<std::int16_t>(V_UI1(&value)));
        case VT_UI2:
            return Variant(static_cast<std::int32_t>(V_UI2(&value)));
        case VT_UI4:
        case VT_UINT: {
            // 2147483647 still fits a Long; 2147483648 becomes a Double, which holds every 32-bit
            // integer exactly.
            unsigned long number = V_VT(&value) == VT_UI4 ? V_UI4(&value) : V_UINT(&value);
            if (number <= static_cast<unsigned long>(std::numeric_limits<std::int32_t>::max()))
                return Variant(static_cast<std::int32_t>(number));
            return Variant(static_cast<double>(number));
        }
        case VT_R4:
            return Variant(static_cast<double>(V_R4(&value)));
        case VT_R8:
            return Variant(V_R8(&value));
        case VT_DATE:
            return Variant(Date{V_DATE(&value)});
        case VT_BSTR:
            return Variant(TextOf(V_BSTR(&value), purpose));
        case VT_CY:
        case VT_DECIMAL:
        case VT_I8:
        case VT_UI8: {
            // Variant has no kind for these, so they become Doubles. Beyond 2^53 a 64-bit integer
            // may be rounded: 9007199254740993 turns into 9007199254740992.
            ComVariant number;
            if (FAILED(VariantChangeType(number.Get(), const_cast<VARIANT*>(&value), 0, VT_R8)))
                throw Error::Runtime(errors::kOverflow);
            return Variant(V_R8(number.Get()));
        }
        case VT_DISPATCH:
        case VT_UNKNOWN: {
            IUnknown* object = V_VT(&value) == VT_DISPATCH ? V_DISPATCH(&value) : V_UNKNOWN(&value);
            // A null pointer stays an Object holding no reference, not Empty, and ToComVariant
            // writes it back as a null VT_DISPATCH.
            if (!object) return Variant(ObjectRef());
            return Variant(ObjectRef(std::make_shared<DispatchObject>(ComPtr<IUnknown>(object))));
        }
        default:
            throw Error::Runtime(errors::kTypeMismatch);
    }
}

void ToComVariant(const Variant& value, VARIANT& out, std::string_view purpose) {
    // Overwrites `out` without releasing it, so it must not hold a live value on entry. What is
    // written afterwards belongs to the caller, to be released with VariantClear.
    VariantInit(&out);
    switch (value.type()) {
        case Variant::Type::Empty:
            return;
        case Variant::Type::Null:
            V_VT(&out) = VT_NULL;
            return;
        case Variant::Type::Boolean:
            V_VT(&out) = VT_BOOL;
            V_BOOL(&out) = value.asBoolean() ? VARIANT_TRUE : VARIANT_FALSE;
            return;
        case Variant::Type::Integer:
            V_VT(&out) = VT_I2;
            V_I2(&out) = value.asInteger();
            return;
        case Variant::Type::Long:
            V_VT(&out) = VT_I4;
            V_I4(&out) = value.asLong();
            return;
        case Variant::Type::Double:
            V_VT(&out) = VT_R8;
            V_R8(&out) = value.asDouble();
            return;
        case Variant::Type::Date:
            V_VT(&out) = VT_DATE;
            V_DATE(&out) = value.asDate().value;
            return;
        case Variant::Type::Text: {
            // Built before the kind is set: if the conversion throws, `out` is still a valid
            // Empty.
            Bstr text(value.asText(), purpose);
            V_VT(&out) = VT_BSTR;
            V_BSTR(&out) = text.Detach();
            return;
        }
        case Variant::Type::Object: {
            auto object = std::dynamic_pointer_cast<DispatchObject>(value.asObject());
            // The cast yields null both for no object and for an object of another class. Testing
            // the original reference tells them apart: the first is passed on as null, the second
            // is a type mismatch.
            if (!value.asObject()) {
                V_VT(&out) = VT_DISPATCH;
                V_DISPATCH(&out) = nullptr;
                return;
            }
            if (!object) throw Error::Runtime(errors::kTypeMismatch);
            // IDispatch is preferred so that the receiver can call by name; VT_UNKNOWN is the
            // fallback. Detach hands the reference over to `out`.
            if (auto dispatch = object->Dispatch()) {
                V_VT(&out) = VT_DISPATCH;
                V_DISPATCH(&out) = dispatch.Detach();
            } else {
                V_VT(&out) = VT_UNKNOWN;
                V_UNKNOWN(&out) = ComPtr<IUnknown>(object->Unknown()).Detach();
            }
            return;
        }
    }
}

Error ErrorFromHresult(HRESULT hr, const EXCEPINFO* info) {
    // Copies the text only; the strings in `info` remain the caller's to free.
    auto text = [](BSTR text) {
        return text ? Utf8ForMessage(std::wstring_view(text, SysStringLen(text))) : std::string();
    };
    std::string source = info ? text(info->bstrSource) : std::string();
    std::string description = info ? text(info->bstrDescription) : std::string();
    HRESULT code = hr;
    // DISP_E_EXCEPTION says only that the callee raised an error; the error itself is in `info`,
    // as an scode or as a wCode. A wCode of 13 becomes 0x800A000D.
    if (info && hr == DISP_E_EXCEPTION)
        code = info->scode != 0 ? info->scode : HRESULT(0x800A0000 + info->wCode);
    // 0x800A000D yields 13, the number run-time error handlers expect. A code of another facility
    // with no wCode is kept whole, as a negative number: 0x80004005 is -2147467259.
    std::int32_t number;
    // Facility control carries the run-time error number in its low word.
    if (HRESULT_FACILITY(code) == FACILITY_CONTROL)
        number = HRESULT_CODE(code);
    else if (info && hr == DISP_E_EXCEPTION && info->wCode != 0)
        number = info->wCode;
    else
        number = static_cast<std::int32_t>(code);
    // The server's own words come first, then the standard text for the number, then the bare
    // code, so the description is not left empty.
    if (description.empty()) {
        description = Error::StandardDescription(number);
        if (description.empty()) {
            char text[64];
            std::snprintf(text, sizeof text, "Automation error 0x%08lX", static_cast<unsigned long>(code));
            description = text;
        }
    }
    if (source.empty()) source = kRuntimeSource;
    return Error(number, std::move(source), std::move(description));
}

void ThrowIfFailed(HRESULT hr, const char* what) {
    if (FAILED(hr)) {
        // Success codes other than S_OK, such as S_FALSE, pass without an error. Number and source
        // are kept; only the description gains the step.
        Error error = ErrorFromHresult(hr);
        throw Error(error.number(), error.source(), error.description() + " (" + what + ")");
    }
}

}  // namespace tallyleaf::platform
