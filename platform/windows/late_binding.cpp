// LateBound: GetIDsOfNames once, then IDispatch::Invoke by DISPID.
#include "platform/windows/late_binding.h"

#include <algorithm>

namespace tallyleaf::platform {

Argument Argument::Object(const ComPtr<IDispatch>& object) {
    Argument argument;
    V_VT(&argument.value_) = VT_DISPATCH;
    // The temporary copy takes a reference of its own and Detach hands it to the VARIANT, so the
    // caller keeps its reference and ~Argument releases this one through VariantClear.
    V_DISPATCH(&argument.value_) = ComPtr<IDispatch>(object).Detach();
    return argument;
}

Argument Argument::TextByReference(Bstr& text) {
    Argument argument;
    V_VT(&argument.value_) = VT_BSTR | VT_BYREF;
    // Only the address is stored, so `text` must outlive the call and stay where it is.
    // VariantClear leaves by-reference data alone, so the Bstr still frees whatever text the
    // callee put there.
    V_BSTRREF(&argument.value_) = text.Address();
    return argument;
}

Argument Argument::Missing() {
    Argument argument;
    V_VT(&argument.value_) = VT_ERROR;
    V_ERROR(&argument.value_) = DISP_E_PARAMNOTFOUND;
    return argument;
}

LateBound::LateBound(ComPtr<IDispatch> object, std::shared_ptr<DispidCache> cache)
    : object_(std::move(object)), cache_(cache ? std::move(cache) : std::make_shared<DispidCache>()) {
    // Checked once here, so the other methods use object_ without a null test.
    if (!object_) throw Error::Runtime(errors::kObjectNotSet);
}

DISPID LateBound::Resolve(const char* name) {
    // A hit may come from another object that shares the cache, so sharing is right only between
    // objects that give a name the same DISPID.
    if (auto found = cache_->find(name); found != cache_->end()) return found->second;
    std::wstring wide = WideFromUtf8(name, "a member name");
    LPOLESTR names[] = {wide.data()};
    DISPID dispid = DISPID_UNKNOWN;
    HRESULT hr = object_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &dispid);
    if (FAILED(hr))
        throw Error::Runtime(438, std::string("Object doesn't support this property or method: ") + name);
    // Reached only on success: a name that failed is asked for again next time.
    cache_->emplace(name, dispid);
    return dispid;
}

void LateBound::Invoke(const char* name, WORD flags, std::vector<Argument>& arguments, VARIANT* result) {
    DISPID dispid = Resolve(name);
    // IDispatch takes the arguments last one first.
    std::vector<VARIANT> reversed;
    reversed.reserve(arguments.size());
    // These are bitwise copies that own nothing: `arguments` still clears the values, so
    // `reversed` must not. For a call (a, b), rgvarg[0] is b and rgvarg[1] is a.
    for (auto it = arguments.rbegin(); it != arguments.rend(); ++it) reversed.push_back(it->Get());
    DISPPARAMS params{};
    params.rgvarg = reversed.empty() ? nullptr : reversed.data();
    params.cArgs = static_cast<UINT>(reversed.size());
    // A property put must pass its new value as the argument named DISPID_PROPERTYPUT. putId is
    // declared out here because params points to it until Invoke returns.
    DISPID putId = DISPID_PROPERTYPUT;
    if (flags & DISPATCH_PROPERTYPUT) {
        params.rgdispidNamedArgs = &putId;
        params.cNamedArgs = 1;
    }
    EXCEPINFO info{};
    UINT badArgument = 0;
    HRESULT hr =
        object_->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, &info, &badArgument);
    // A server may put off filling in the texts, so they are fetched before the error is built
    // from them.
    if (hr == DISP_E_EXCEPTION && info.pfnDeferredFillIn) info.pfnDeferredFillIn(&info);
    // The exception information's texts are ours to free, error or not.
    struct ExceptionTexts {
        EXCEPINFO& info;
        ~ExceptionTexts() {
            SysFreeString(info.bstrSource);
            SysFreeString(info.bstrDescription);
            SysFreeString(info.bstrHelpFile);
        }
    } texts{info};
    // The error is built before `texts` is destroyed, while the strings in `info` still exist.
    if (FAILED(hr)) throw ErrorFromHresult(hr, &info);
}

Variant LateBound::Call(const char* name, std::vector<Argument> arguments) {
    ComVariant result;
    // Both flags are passed because a call by name does not tell a method from a property with
    // arguments.
    Invoke(name, DISPATCH_METHOD | DISPATCH_PROPERTYGET, arguments, result.Put());
    return FromComVariant(*result.Get(), std::string("the answer of ") + name);
}

ComPtr<IDispatch> LateBound::CallForObject(const char* name, std::vector<Argument> arguments) {
    ComVariant result;
    Invoke(name, DISPATCH_METHOD | DISPATCH_PROPERTYGET, arguments, result.Put());
    VARIANT* value = result.Get();
    // The returned pointer adds its own reference, since `result` releases the VARIANT's on
    // return.
    if (V_VT(value) == VT_DISPATCH && V_DISPATCH(value)) return ComPtr<IDispatch>(V_DISPATCH(value));
    if (V_VT(value) == VT_UNKNOWN && V_UNKNOWN(value)) {
        ComPtr<IDispatch> dispatch;
        V_UNKNOWN(value)->QueryInterface(IID_IDispatch, dispatch.PutVoid());
        if (dispatch) return dispatch;
    }
    throw Error::Runtime(errors::kObjectRequired,
                         std::string("Object required: ") + name + " gave no object");
}

Variant LateBound::Get(const char* name) {
    std::vector<Argument> none;
    ComVariant result;
    Invoke(name, DISPATCH_PROPERTYGET, none, result.Put());
    return FromComVariant(*result.Get(), std::string("the value of ") + name);
}

void LateBound::Put(const char* name, const Variant& value) {
    std::vector<Argument> arguments;
    arguments.emplace_back(value);
    Invoke(name, DISPATCH_PROPERTYPUT, arguments, nullptr);
}

}  // namespace tallyleaf::platform
