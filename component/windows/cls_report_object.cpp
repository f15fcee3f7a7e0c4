// ClsReportObject: reference counting, QueryInterface, IDispatch over the
// type information, ISupportErrorInfo, and the seven methods.
#include "component/windows/cls_report_object.h"

#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

#include "builder/money_format.h"
#include "component/cls_report.h"
#include "component/use_parameter.h"
#include "platform/module_folder.h"
#include "platform/windows/automation.h"
#include "platform/windows/com_object.h"
#include "platform/windows/module_objects.h"
#include "tallyleaf_h.h"

namespace tallyleaf::component {
namespace {

using platform::Bstr;
using platform::ComPtr;

// The type information shared by all report objects: `info` drives IDispatch, and `textReferences`
// tells Invoke which arguments it must turn into BSTR* first.
struct TypeInformation {
    ComPtr<ITypeInfo> info;
    // For each DISPID, which parameters are BSTR* (by position).
    std::map<DISPID, std::vector<bool>> textReferences;
};

// Loads the type library once per process. A failed step returns from the lambda normally, which
// call_once counts as done, so the load is not tried again; `info` then stays empty and the
// callers must test it.
const TypeInformation& Types() {
    static TypeInformation types;
    static std::once_flag once;
    std::call_once(once, [] {
        // The address of a function in this module identifies the file to load from, which is the
        // DLL and not the executable that hosts it.
        std::wstring path = platform::WideFromUtf8(
            platform::ModulePath(reinterpret_cast<const void*>(&CreateClsReportObject)),
            "the path of Tallyleaf.dll");
        ComPtr<ITypeLib> library;
        // REGKIND_NONE loads the library without registering it, so merely using the object
        // changes nothing in the registry.
        if (FAILED(LoadTypeLibEx(path.c_str(), REGKIND_NONE, library.Put()))) return;
        if (FAILED(library->GetTypeInfoOfGuid(IID__clsReport, types.info.Put()))) return;
        TYPEATTR* attributes = nullptr;
        if (FAILED(types.info->GetTypeAttr(&attributes))) return;
        for (UINT i = 0; i < attributes->cFuncs; ++i) {
            FUNCDESC* function = nullptr;
            if (FAILED(types.info->GetFuncDesc(i, &function))) continue;
            std::vector<bool> references;
            // Notes for each parameter, in declaration order, whether it is a pointer to a BSTR.
            // SetParam, declared with BSTR* and VARIANT*, gives {true, false}.
            for (SHORT p = 0; p < function->cParams; ++p) {
                const TYPEDESC& type = function->lprgelemdescParam[p].tdesc;
                references.push_back(type.vt == VT_PTR && type.lptdesc && type.lptdesc->vt == VT_BSTR);
            }
            types.textReferences.emplace(function->memid, std::move(references));
            // Each description obtained from the type information must be given back to it; the
            // parameter types above are read before this point because they lie inside it.
            types.info->ReleaseFuncDesc(function);
        }
        types.info->ReleaseTypeAttr(attributes);
    });
    return types;
}

// Clients reach the methods directly through the vtable or by DISPID through Invoke, which ends in
// the same methods. Failures therefore leave through one place, Fail, which records them for both
// kinds of client.
class ClsReportObject final : public platform::ComObject<_clsReport, ISupportErrorInfo> {
public:
    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        // The first three interfaces share one pointer, which also keeps the COM identity rule
        // that IUnknown is the same on every query. ISupportErrorInfo is a separate base with its
        // own vtable, so it needs its own cast; handing out `this` uncast would give the wrong
        // one.
        if (!object) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) ||
            IsEqualIID(iid, IID__clsReport)) {
            *object = static_cast<_clsReport*>(this);
        } else if (IsEqualIID(iid, IID_ISupportErrorInfo)) {
            *object = static_cast<ISupportErrorInfo*>(this);
        } else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        // Reached only when an interface was found; the new reference belongs to the caller, who
        // must release it.
        AddRef();
        return S_OK;
    }

    // ISupportErrorInfo
    HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID iid) override {
        // S_FALSE is a success code too, so a caller must compare with S_OK to learn the answer.
        return IsEqualIID(iid, IID__clsReport) ? S_OK : S_FALSE;
    }

    // IDispatch
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        if (!count) return E_POINTER;
        *count = Types().info ? 1 : 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
        if (!info) return E_POINTER;
        *info = nullptr;
        if (index != 0) return DISP_E_BADINDEX;
        // The temporary pointer below takes a reference of its own and Detach passes it to the
        // caller, so the shared one in Types() stays in place.
        if (!Types().info) return E_UNEXPECTED;
        *info = ComPtr<ITypeInfo>(Types().info).Detach();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID,
                                            DISPID* dispids) override {
        if (!IsEqualIID(iid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
        if (!Types().info) return E_UNEXPECTED;
        return DispGetIDsOfNames(Types().info.Get(), names, count, dispids);
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID dispid, REFIID iid, LCID, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* exception, UINT* badArgument) override;

    // _clsReport
    HRESULT STDMETHODCALLTYPE PrintReport(BSTR* ReportFilename) override {
        // The text is converted inside the lambda, so a name that cannot be converted also becomes
        // an HRESULT with error information.
        return Run([&] { logic_->PrintReport(Text(ReportFilename, "the report name")); });
    }
    HRESULT STDMETHODCALLTYPE SetParam(BSTR* ParamName, VARIANT* ParamValue) override {
        return Run([&] {
            std::string name = Text(ParamName, "the parameter name");
            // A null pointer is accepted and stores a default-constructed Variant under the name.
            platform::Variant value = ParamValue
                                          ? platform::FromComVariant(*ParamValue, "the parameter value")
                                          : platform::Variant();
            logic_->SetParam(name, value);
        });
    }
    HRESULT STDMETHODCALLTYPE ReportLogoFilename(BSTR* result) override {
        return Answer(result, "the logo path", [&] { return logic_->ReportLogoFilename(); });
    }
    HRESULT STDMETHODCALLTYPE NumberFormatWithComma(BSTR* result) override {
        return Answer(result, "the money format", [] { return builder::NumberFormatWithComma(); });
    }
    HRESULT STDMETHODCALLTYPE ExtraChargesGroups(BSTR* result) override {
        return Answer(result, "the list of extra-charge groups",
                      [&] { return logic_->ExtraChargesGroups(); });
    }
    HRESULT STDMETHODCALLTYPE PrintMemoField(BSTR* sMemo, BSTR* sSection, BSTR* sField) override {
        return Run([&] {
            logic_->PrintMemoField(Text(sMemo, "the memo text"), Text(sSection, "the section name"),
                                   Text(sField, "the field name"));
        });
    }
    HRESULT STDMETHODCALLTYPE UseParameter(BSTR* ParamName, VARIANT_BOOL* result) override {
        if (!result) return E_POINTER;
        *result = VARIANT_FALSE;
        // A name that is not whole characters is none of the selectors'
        // names: the answer is false, as for any other name.
        return Run([&] {
            BSTR name = ParamName ? *ParamName : nullptr;
            // The length comes from the BSTR itself, so a NUL inside the name counts as part of
            // it. A null pointer or null BSTR becomes the empty name, which is answered false.
            std::wstring_view wide = name ? std::wstring_view(name, SysStringLen(name)) : std::wstring_view();
            *result = component::UseParameter(platform::Utf8ForMessage(wide)) ? VARIANT_TRUE : VARIANT_FALSE;
        });
    }

private:
    // Private, so code outside the class can neither place an object on the stack nor delete one;
    // its life ends through Release.
    ~ClsReportObject() = default;

    // A null BSTR* reads as empty text, so an omitted argument is not an error here.
    static std::string Text(BSTR* text, std::string_view purpose) {
        return text ? platform::TextOf(*text, purpose) : std::string();
    }

    // Runs one method: success clears the thread's error information; a
    // failure sets it and answers the error's HRESULT.
    template <typename Call>
    HRESULT Run(Call&& call) {
        // No C++ exception may cross a COM boundary, hence the catch of everything. Clearing the
        // error information on success keeps a client from reading the error of an earlier call as
        // this one's.
        try {
            call();
            SetErrorInfo(0, nullptr);
            return S_OK;
        } catch (...) {
            return Fail(platform::NumberedError(std::current_exception()));
        }
    }

    template <typename Call>
    HRESULT Answer(BSTR* result, std::string_view purpose, Call&& call) {
        // The result is set to null before the call, so a failing method leaves nothing for the
        // caller to free. On success Detach gives up the string, and the caller must free it.
        if (!result) return E_POINTER;
        *result = nullptr;
        return Run([&] { *result = Bstr(call(), purpose).Detach(); });
    }

    HRESULT Fail(const platform::Error& error) {
        // The error is kept twice: in lastError_ for Invoke, and as the thread's error object for
        // clients that call through the vtable. If the error object cannot be created, the HRESULT
        // is still returned.
        lastError_ = error;
        ComPtr<ICreateErrorInfo> create;
        if (SUCCEEDED(CreateErrorInfo(create.Put()))) {
            create->SetGUID(IID__clsReport);
            create->SetSource(platform::WideForMessage(error.source()).data());
            create->SetDescription(platform::WideForMessage(error.description()).data());
            auto info = create.As<IErrorInfo>(IID_IErrorInfo);
            SetErrorInfo(0, info.Get());
        }
        return error.hresult();
    }

    // Replaces the texts in a client's EXCEPINFO. The old strings are freed first, and the new
    // ones pass to the client. wCode is zero because the number travels in scode, and only one of
    // the two may be filled.
    void Describe(EXCEPINFO& exception, const platform::Error& error) {
        SysFreeString(exception.bstrSource);
        SysFreeString(exception.bstrDescription);
        exception.wCode = 0;
        exception.scode = error.hresult();
        exception.bstrSource = Bstr::ForMessage(error.source()).Detach();
        exception.bstrDescription = Bstr::ForMessage(error.description()).Detach();
    }

    platform::ModuleObject counted_;
    std::shared_ptr<clsReport> logic_ = std::make_shared<clsReport>();
    // The failure of the latest method that failed; Invoke empties it before each call, so that
    // afterwards it speaks of that call alone.
    std::optional<platform::Error> lastError_;
};

HRESULT ClsReportObject::Invoke(DISPID dispid, REFIID iid, LCID, WORD flags, DISPPARAMS* params,
                                VARIANT* result, EXCEPINFO* exception, UINT* badArgument) {
    if (!IsEqualIID(iid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    const TypeInformation& types = Types();
    if (!types.info) return E_UNEXPECTED;

    // Clients such as VBScript pass a variable to a BSTR* parameter as a
    // VARIANT* and a literal as a BSTR by value, which the type information's
    // Invoke refuses. Each such argument is handed on as a BSTR* to the text
    // it holds (its own BSTR, or a converted copy).
    DISPPARAMS adjusted = params ? *params : DISPPARAMS{};
    std::vector<VARIANT> arguments;
    std::vector<Bstr> copies;
    auto found = types.textReferences.find(dispid);
    if (params && params->cArgs > 0 && found != types.textReferences.end()) {
        const std::vector<bool>& textReferences = found->second;
        // Plain copies of the VARIANT structures, so the client's array is not altered. The copies
        // own nothing, and dropping the vector frees none of the client's values.
        arguments.assign(params->rgvarg, params->rgvarg + params->cArgs);
        copies.reserve(params->cArgs);  // no reallocation: arguments point into it
        for (UINT i = 0; i < params->cArgs; ++i) {
            // Finds the declared position of argument i. Positional arguments arrive in reverse:
            // of PrintMemoField's three, i = 0 is the field name (position 2) and i = 2 the memo
            // (position 0). Named arguments come first in the array and carry their position as
            // their DISPID; one outside the table is passed on unchanged.
            UINT position = i < params->cNamedArgs ? static_cast<UINT>(params->rgdispidNamedArgs[i])
                                                   : params->cArgs - 1 - i;
            if (position >= textReferences.size() || !textReferences[position]) continue;
            VARIANT& argument = arguments[i];
            if (V_VT(&argument) == (VT_BSTR | VT_BYREF)) continue;
            VARIANT* source = &argument;
            if (V_VT(&argument) == (VT_VARIANT | VT_BYREF) && V_VARIANTREF(&argument)) {
                source = V_VARIANTREF(&argument);
                // A variable that already holds text needs no copy: the argument is pointed at the
                // variable's own BSTR, which the client keeps alive during the call.
                if (V_VT(source) == VT_BSTR) {
                    V_VT(&argument) = VT_BSTR | VT_BYREF;
                    V_BSTRREF(&argument) = &V_BSTR(source);
                    continue;
                }
            }
            platform::ComVariant text;
            // Converts into a separate variant, leaving the client's value as it was. The number
            // 42 becomes "42", and VARIANT_ALPHABOOL makes a Boolean "True" or "False" instead of
            // a number.
            if (FAILED(VariantChangeTypeEx(text.Get(), source, LOCALE_USER_DEFAULT, VARIANT_ALPHABOOL,
                                           VT_BSTR))) {
                // The index reported is the one in the reversed argument array, as Invoke's
                // contract asks, not the declared position.
                if (badArgument) *badArgument = i;
                return DISP_E_TYPEMISMATCH;
            }
            // The converted string moves from `text` into `copies`, which keeps it until Invoke
            // returns.
            copies.emplace_back();
            *copies.back().Put() = V_BSTR(text.Get());
            // Marks the variant empty without freeing anything; otherwise its destructor would
            // free the string that `copies` now owns.
            V_VT(text.Get()) = VT_EMPTY;
            V_VT(&argument) = VT_BSTR | VT_BYREF;
            V_BSTRREF(&argument) = copies.back().Address();
        }
        adjusted.rgvarg = arguments.data();
    }

    // Without this, a call refused before it reaches a method, say for a wrong argument count,
    // would be reported with the error of an earlier call.
    lastError_.reset();
    // Calls back through the vtable into the methods above; one that fails sets lastError_ on the
    // way out.
    HRESULT hr = types.info->Invoke(static_cast<_clsReport*>(this), dispid, flags, &adjusted, result,
                                    exception, badArgument);
    // The client gets the error's number, source and description, whether or
    // not the type information's Invoke filled them in.
    if (FAILED(hr) && lastError_ && exception) {
        // A description already filled in is kept; Describe steps in only where it is absent.
        // DISP_E_EXCEPTION then tells the client to look in EXCEPINFO. A client that passed none
        // gets the plain HRESULT instead.
        if (hr != DISP_E_EXCEPTION || !exception->bstrDescription) Describe(*exception, *lastError_);
        hr = DISP_E_EXCEPTION;
    }
    return hr;
}

}  // namespace

HRESULT CreateClsReportObject(REFIID iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    ClsReportObject* created = nullptr;
    try {
        // Whatever the constructor throws, including a failure to create the clsReport inside it,
        // is answered as E_OUTOFMEMORY.
        created = new ClsReportObject();
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    // QueryInterface adds the client's reference and Release drops the one held since creation.
    // When the interface is not supported, that Release is the last one and destroys the object.
    HRESULT hr = created->QueryInterface(iid, object);
    created->Release();
    return hr;
}

// The pointer is borrowed: no reference is added for the caller, and it is null when the type
// library could not be loaded.
ITypeInfo* ClsReportTypeInfo() { return Types().info.Get(); }

}  // namespace tallyleaf::component
