// The recording report engine (tests only), a COM server of its own:
// PrintwellRecording.dll, registered as "Printwell.Report".
//
// Every call the component makes is appended as one line to the file named
// by PRINTWELL_RECORDING_LOG ("LoadDefinition <path>", "EndReport mode=3
// cancelled=True", ...), so a test reads what reached the engine. When
// PRINTWELL_RECORDING_PRESS_PRINT is set, the first EndReport of an object
// whose output mode is not the printer's raises PrintToPrinterButton to
// every connected sink, as a user pressing the preview's print button.
// FitText places at most ten UTF-16 units, never half a character.
//
// The recording database engine (class RecordingDBEngine, registered by its
// CLSID only; a test gives it the ProgID "DAO.DBEngine.36" while it runs)
// records "DBEngine Created" and "DBEngine Released", hands out a
// workspace, and fails OpenDatabase as DAO does for a missing file (3024).
#include <atomic>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/windows/com_object.h"
#include "platform/windows/com_ptr.h"
#include "platform/windows/windows_api.h"
#include "recording_engine_h.h"

namespace {

using tallyleaf::platform::ComPtr;

// Stands in for the report and database engines with in-process COM classes that log calls to a
// text file and return canned results. DllGetClassObject hands out a static factory, the factory
// makes a Report or DBEngine, and a Report creates its sections, and they their fields, on first
// request. Dispatchable gives these classes late binding from the type library inside the DLL, so
// DllMain must have stored the module handle first. Sinks connected through Advise receive the
// print event from within EndReport. Live objects and server locks are counted so that
// DllCanUnloadNow can refuse an unload.
HMODULE module = nullptr;
// Atomic because objects of this server may be made and released on threads of different
// apartments.
std::atomic<long> liveObjects{0};
std::atomic<long> serverLocks{0};

// The log is UTF-8, so a test reads every text exactly as it arrived.
std::string Narrow(const wchar_t* text, UINT length) {
    // WideCharToMultiByte treats a length of zero as an error, so empty text returns before the
    // call.
    if (!text || length == 0) return {};
    // The first call only measures and the second fills the buffer. One UTF-16 unit can need
    // several bytes: "é" is one unit but two bytes. With an explicit length no terminator is
    // counted.
    int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), size, nullptr, nullptr);
    return out;
}
// COM treats a null BSTR as an empty string, so it becomes empty text here.
std::string Narrow(BSTR text) { return text ? Narrow(text, SysStringLen(text)) : std::string(); }

// The inverse of Narrow. The caller owns the returned BSTR; empty text gives an allocated BSTR of
// length zero, not null.
BSTR Widen(const std::string& text) {
    int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    BSTR out = SysAllocStringLen(nullptr, static_cast<UINT>(size));
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out, size);
    return out;
}

// Converts a variant argument to text through COM's own coercion, so the number 3 and the string
// "3" both give "3". A value that has no string form, such as Null, gives "?". Sections and fields
// use this result as their map key.
std::string TextOf(const VARIANT& value) {
    VARIANT text;
    VariantInit(&text);
    std::string out = "?";
    if (SUCCEEDED(VariantChangeType(&text, const_cast<VARIANT*>(&value), 0, VT_BSTR)))
        out = Narrow(V_BSTR(&text));
    VariantClear(&text);
    return out;
}

// Asks Windows directly, not the C runtime, whose copy of the environment can miss changes made
// through another runtime or the Windows API. An unset variable gives an empty string.
std::string Environment(const char* name) {
    char value[1024];
    DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    // When the buffer is too small the call returns the size needed, which is at least 1024. A
    // value of up to 1023 characters is therefore returned, and a longer one counts as unset.
    return length > 0 && length < sizeof value ? std::string(value, length) : std::string();
}

// Looks up the log path on each call, so a test may set or change it after the DLL is loaded.
// Without a path nothing is recorded.
void Record(const std::string& line) {
    std::string path = Environment("PRINTWELL_RECORDING_LOG");
    if (path.empty()) return;
    // Opening and closing for each line puts it on file before the recorded call returns. Binary
    // mode keeps the line end a bare newline.
    if (FILE* file = std::fopen(path.c_str(), "ab")) {
        std::fprintf(file, "%s\n", line.c_str());
        std::fclose(file);
    }
}

// Loads the type library embedded in this DLL once, on first use, and keeps the result. A failed
// load is kept too, as a null pointer.
const ComPtr<ITypeLib>& TypeLibrary() {
    static const ComPtr<ITypeLib> library = [] {
        wchar_t path[MAX_PATH];
        GetModuleFileNameW(module, path, MAX_PATH);
        ComPtr<ITypeLib> loaded;
        // REGKIND_NONE loads without writing to the registry; registration is left to
        // DllRegisterServer.
        LoadTypeLibEx(path, REGKIND_NONE, loaded.Put());
        return loaded;
    }();
    return library;
}

ComPtr<ITypeInfo> TypeInfoOf(REFGUID guid) {
    ComPtr<ITypeInfo> info;
    if (TypeLibrary()) TypeLibrary()->GetTypeInfoOfGuid(guid, info.Put());
    return info;
}

// IUnknown and IDispatch over the type information of `Interface`.
template <typename Interface>
class Dispatchable : public tallyleaf::platform::ComObject<Interface> {
public:
    // The type information is looked up by the same IID that QueryInterface answers, so the IID
    // passed must be that of Interface. Counting here and in the destructor covers sections,
    // fields and workspaces as well as the two creatable classes.
    Dispatchable(REFIID iid) : iid_(iid), info_(TypeInfoOf(iid)) { ++liveObjects; }
    virtual ~Dispatchable() { --liveObjects; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        // These three share one pointer, which gives the object a single COM identity. Other
        // interfaces are left to QueryOther, which only sets the pointer; the reference for both
        // branches is added below.
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, iid_)) {
            *object = static_cast<Interface*>(this);
        } else if (!QueryOther(iid, object)) {
            return E_NOINTERFACE;
        }
        this->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        *count = 1;
        return S_OK;
    }
    // Detaching a copy of the smart pointer hands the caller a reference of its own while info_
    // keeps this object's. A null result means the type library could not supply the interface.
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
        *info = ComPtr<ITypeInfo>(info_).Detach();
        return *info ? S_OK : E_UNEXPECTED;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        return DispGetIDsOfNames(info_.Get(), names, count, ids);
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO* exception, UINT* bad) override {
        // DispInvoke finds the method in the type information and calls it through the vtable of
        // Interface. The cast matters because the function takes an untyped pointer and must get
        // that very base.
        return DispInvoke(static_cast<Interface*>(this), info_.Get(), id, flags, params, result, exception,
                          bad);
    }

protected:
    // Hook for a class with further interfaces. An override stores the matching base pointer and
    // returns true without adding a reference.
    virtual bool QueryOther(REFIID, void**) { return false; }

private:
    IID iid_;
    ComPtr<ITypeInfo> info_;
};

class Field final : public Dispatchable<IRecordingField> {
public:
    explicit Field(std::string name) : Dispatchable(IID_IRecordingField), name_(std::move(name)) {}
    // Logs the field under its full name: field Total of section Detail set to 12 gives "Text
    // Detail.Total=12".
    HRESULT STDMETHODCALLTYPE put_Text(BSTR text) override {
        text_ = Narrow(text);
        Record("Text " + name_ + "=" + text_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Text(BSTR* text) override {
        *text = Widen(text_);
        return S_OK;
    }
    // Empties the text without a log line, unlike a put_Text with an empty string.
    void Clear() { text_.clear(); }
    const std::string& Name() const { return name_; }

private:
    std::string name_;
    std::string text_;
};

class Section final : public Dispatchable<IRecordingSection> {
public:
    explicit Section(std::string name) : Dispatchable(IID_IRecordingSection), name_(std::move(name)) {}
    HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) override {
        *name = Widen(name_);
        return S_OK;
    }
    // Blanks the fields but keeps the objects, so field pointers a client already holds stay
    // connected to this section.
    HRESULT STDMETHODCALLTYPE Clear() override {
        for (auto& [name, field] : fields_) field->Clear();
        return S_OK;
    }
    // Succeeds for any name, creating the field on first request and returning the same object
    // afterwards, with its text. Keys are compared exactly, so names that differ in case are
    // different fields.
    HRESULT STDMETHODCALLTYPE GetField(VARIANT name, IRecordingField** field) override {
        std::string key = TextOf(name);
        auto found = fields_.find(key);
        // Adopt takes over the reference that comes with new, so the map becomes the owner without
        // a further AddRef.
        if (found == fields_.end())
            found = fields_.emplace(key, ComPtr<Field>::Adopt(new Field(name_ + "." + key))).first;
        *field = ComPtr<Field>(found->second).Detach();
        return S_OK;
    }

private:
    std::string name_;
    std::map<std::string, ComPtr<Field>> fields_;
};

// The report is its own connection point, so a client that holds the point also keeps the report
// alive. It starts in output mode 3 and keeps its sections, sinks and output mode across
// LoadDefinition calls.
class Report final : public Dispatchable<IRecordingReport>,
                     public IProvideClassInfo,
                     public IConnectionPointContainer,
                     public IConnectionPoint {
public:
    Report() : Dispatchable(IID_IRecordingReport) { Record("Created"); }
    ~Report() override { Record("Released"); }

    // The IUnknown of the other interfaces is the report's own.
    ULONG STDMETHODCALLTYPE AddRef() override { return Dispatchable::AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return Dispatchable::Release(); }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        return Dispatchable::QueryInterface(iid, object);
    }

    // IRecordingReport
    HRESULT STDMETHODCALLTYPE get_Cancelled(VARIANT_BOOL* cancelled) override {
        *cancelled = cancelled_ ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Cancelled(VARIANT_BOOL cancelled) override {
        // COM's True is -1, but any nonzero value is accepted as true here.
        cancelled_ = cancelled != VARIANT_FALSE;
        Record(std::string("Cancelled=") + (cancelled_ ? "True" : "False"));
        return S_OK;
    }
    // Starts a run by resetting the cancelled and finished flags. It does not open the path and
    // answers True for any of them.
    HRESULT STDMETHODCALLTYPE LoadDefinition(BSTR path, VARIANT* result) override {
        Record("LoadDefinition " + Narrow(path));
        cancelled_ = false;
        finished_ = false;
        // The result is a pure output, so it is initialised without reading or clearing what was
        // there.
        VariantInit(result);
        V_VT(result) = VT_BOOL;
        V_BOOL(result) = VARIANT_TRUE;
        return S_OK;
    }
    // Works as Section::GetField does: any name succeeds, and asking twice gives the same section
    // with the fields it already has.
    HRESULT STDMETHODCALLTYPE GetSection(VARIANT name, IRecordingSection** section) override {
        std::string key = TextOf(name);
        auto found = sections_.find(key);
        if (found == sections_.end())
            found = sections_.emplace(key, ComPtr<Section>::Adopt(new Section(key))).first;
        *section = ComPtr<Section>(found->second).Detach();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_OutputMode(long* mode) override {
        *mode = outputMode_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_OutputMode(long mode) override {
        outputMode_ = mode;
        Record("OutputMode=" + std::to_string(mode));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PrintSection(BSTR name) override {
        Record("PrintSection " + Narrow(name));
        return S_OK;
    }
    // Logs the state of the run before raising any event, so this line comes ahead of whatever a
    // sink causes. In the default mode, with the print variable set and one sink that succeeds,
    // the log reads "EndReport mode=3 cancelled=False", "PrintToPrinterButton raised", then
    // "PrintToPrinterButton returned 0x00000000".
    HRESULT STDMETHODCALLTYPE EndReport() override {
        Record("EndReport mode=" + std::to_string(outputMode_) +
               " cancelled=" + (cancelled_ ? "True" : "False"));
        if (outputMode_ != 2 && !pressedPrint_ && !Environment("PRINTWELL_RECORDING_PRESS_PRINT").empty()) {
            // Set before the sinks run, because a handler may print by calling EndReport on this
            // same report, which would otherwise raise the event again without end. LoadDefinition
            // does not reset it.
            pressedPrint_ = true;
            Record("PrintToPrinterButton raised");
            // Loops over a copy because a handler may call Advise or Unadvise, which change
            // sinks_. The copy also holds a reference to each sink until the loop ends.
            for (auto& [cookie, sink] : std::map<DWORD, ComPtr<IDispatch>>(sinks_)) {
                DISPPARAMS none{};
                EXCEPINFO exception{};
                // The event is dispatch id 1 and takes no arguments. A failing sink does not stop
                // the loop: its HRESULT is logged and the next sink is called.
                HRESULT hr =
                    sink->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, &exception, nullptr);
                char code[16];
                std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
                Record(std::string("PrintToPrinterButton returned ") + code);
                // Strings a sink puts in the exception record belong to the caller of Invoke.
                // SysFreeString accepts null, so nothing needs checking when no exception was
                // reported.
                SysFreeString(exception.bstrSource);
                SysFreeString(exception.bstrDescription);
                SysFreeString(exception.bstrHelpFile);
            }
        }
        // Set after the sinks return, so a handler that asks during the event still sees the flag
        // as it was before.
        finished_ = true;
        return S_OK;
    }
    // Splits the text in two: the caller's string is replaced by the part placed, and rest
    // receives the remainder. For "Hello world!" that is "Hello worl" and "d!". A text of ten
    // units or fewer leaves an empty remainder.
    HRESULT STDMETHODCALLTYPE FitText(IRecordingField* field, BSTR* text, BSTR* rest) override {
        if (!field || !text || !rest) return E_POINTER;
        UINT length = SysStringLen(*text);
        UINT placed = length < 10 ? length : 10;
        // A high surrogate as the last placed unit would be cut from its partner. With 12 units
        // and a pair in the tenth and eleventh, nine are placed and three remain.
        if (placed < length && placed > 0 && IS_HIGH_SURROGATE((*text)[placed - 1])) --placed;
        // Both parts are copied out before the old strings are freed, since they are read from the
        // buffer of *text. A null text has length zero and gives two empty strings.
        BSTR remainder = SysAllocStringLen(*text ? *text + placed : nullptr, length - placed);
        BSTR fitted = SysAllocStringLen(*text, placed);
        SysFreeString(*text);
        SysFreeString(*rest);
        *text = fitted;
        *rest = remainder;
        Record("FitText " + Narrow(fitted) + "|" + Narrow(remainder));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Finished(VARIANT_BOOL* finished) override {
        *finished = finished_ ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_EmailSubject(BSTR subject) override {
        Record("EmailSubject " + Narrow(subject));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_EmailAddress(BSTR address) override {
        Record("EmailAddress " + Narrow(address));
        return S_OK;
    }

    // IProvideClassInfo
    HRESULT STDMETHODCALLTYPE GetClassInfo(ITypeInfo** info) override {
        *info = TypeInfoOf(CLSID_RecordingReport).Detach();
        // Null when the type library could not be loaded or does not describe the class.
        return *info ? S_OK : E_UNEXPECTED;
    }

    // IConnectionPointContainer: one point, the event interface.
    HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
    // Clears the output first, so a caller asking for another event interface gets null along with
    // the error.
    HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID iid, IConnectionPoint** point) override {
        *point = nullptr;
        if (!IsEqualIID(iid, DIID__RecordingReportEvents)) return CONNECT_E_NOCONNECTION;
        *point = static_cast<IConnectionPoint*>(this);
        AddRef();
        return S_OK;
    }

    // IConnectionPoint
    HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) override {
        *iid = DIID__RecordingReportEvents;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** container) override {
        *container = static_cast<IConnectionPointContainer*>(this);
        AddRef();
        return S_OK;
    }
    // Keeps a reference to the sink until Unadvise or the end of the report. The same sink
    // connected twice gets two cookies and is called twice for one event.
    HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override {
        ComPtr<IDispatch> dispatch;
        // Asking for the event interface itself turns away objects that cannot handle these
        // events. Such an interface is reached through IDispatch, so it can be stored as one.
        if (!sink || FAILED(sink->QueryInterface(DIID__RecordingReportEvents, dispatch.PutVoid())))
            return CONNECT_E_CANNOTCONNECT;
        *cookie = nextCookie_++;
        sinks_[*cookie] = std::move(dispatch);
        Record("Advise");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override {
        auto found = sinks_.find(cookie);
        // An unknown cookie, or one already disconnected, is refused and leaves no log line.
        if (found == sinks_.end()) return CONNECT_E_NOCONNECTION;
        sinks_.erase(found);
        Record("Unadvise");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }

protected:
    // Each interface is a separate base with its own vtable, so the casts must stay: a plain this
    // would give the client the wrong one. Dispatchable::QueryInterface adds the reference.
    bool QueryOther(REFIID iid, void** object) override {
        if (IsEqualIID(iid, IID_IProvideClassInfo)) {
            *object = static_cast<IProvideClassInfo*>(this);
        } else if (IsEqualIID(iid, IID_IConnectionPointContainer)) {
            *object = static_cast<IConnectionPointContainer*>(this);
        } else {
            return false;
        }
        return true;
    }

private:
    bool cancelled_ = false;
    bool finished_ = false;
    bool pressedPrint_ = false;
    long outputMode_ = 3;
    std::map<std::string, ComPtr<Section>> sections_;
    std::map<DWORD, ComPtr<IDispatch>> sinks_;
    // Starts at 1 because clients commonly take a cookie of zero to mean not connected.
    DWORD nextCookie_ = 1;
};

class Workspace final : public Dispatchable<IRecordingWorkspace> {
public:
    Workspace() : Dispatchable(IID_IRecordingWorkspace) {}
    HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) override {
        *name = SysAllocString(L"#Default Workspace#");
        return S_OK;
    }
};

class Workspaces final : public Dispatchable<IRecordingWorkspaces> {
public:
    Workspaces() : Dispatchable(IID_IRecordingWorkspaces) {}
    // Answers any index with a new workspace, whose first reference passes to the caller. Index 0
    // is logged as "DBEngine Workspaces(0)".
    HRESULT STDMETHODCALLTYPE Item(VARIANT index, IRecordingWorkspace** workspace) override {
        Record("DBEngine Workspaces(" + TextOf(index) + ")");
        *workspace = new Workspace();
        return S_OK;
    }
};

class DBEngine final : public Dispatchable<IRecordingDBEngine> {
public:
    DBEngine() : Dispatchable(IID_IRecordingDBEngine) { Record("DBEngine Created"); }
    ~DBEngine() override { Record("DBEngine Released"); }

    HRESULT STDMETHODCALLTYPE get_Workspaces(IRecordingWorkspaces** workspaces) override {
        *workspaces = new Workspaces();
        return S_OK;
    }
    // Fails for any name, after logging it and leaving an error description that contains the name
    // for the calling thread.
    HRESULT STDMETHODCALLTYPE OpenDatabase(BSTR name, VARIANT, VARIANT, IDispatch** database) override {
        *database = nullptr;
        Record("DBEngine OpenDatabase " + Narrow(name));
        ComPtr<ICreateErrorInfo> create;
        if (SUCCEEDED(CreateErrorInfo(create.Put()))) {
            create->SetSource(const_cast<LPOLESTR>(L"DAO.DBEngine"));
            std::wstring description =
                L"Could not find file '" + std::wstring(name, SysStringLen(name)) + L"'.";
            create->SetDescription(description.data());
            ComPtr<IErrorInfo> info;
            // The description is written through ICreateErrorInfo but published through
            // IErrorInfo, a second interface of the same object. SetErrorInfo takes its own
            // reference, so both local pointers may go.
            create->QueryInterface(IID_IErrorInfo, info.PutVoid());
            SetErrorInfo(0, info.Get());
        }
        // The result is 0x800A0BD0; its low word, 0x0BD0, is 3024. It is returned even when no
        // error object could be made.
        return MAKE_HRESULT(SEVERITY_ERROR, FACILITY_CONTROL, 3024);
    }
};

// Makes the objects of one class.
template <typename Made>
class Factory final : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
            *object = this;
            // No AddRef is needed, as the factory is a static object whose count is fixed.
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }  // a static object
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        *object = nullptr;
        // Aggregation would need an inner IUnknown separate from the object's own, which these
        // classes do not have.
        if (outer) return CLASS_E_NOAGGREGATION;
        auto* made = new Made();
        HRESULT hr = made->QueryInterface(iid, object);
        // Gives up the reference that came with new. On success the client's reference remains; if
        // the interface was refused, this was the last one and the object is destroyed.
        made->Release();
        return hr;
    }
    // Lets a client keep the DLL loaded between objects. Each TRUE must be matched by a FALSE, or
    // DllCanUnloadNow keeps answering S_FALSE.
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        lock ? ++serverLocks : --serverLocks;
        return S_OK;
    }
};
Factory<Report> reportFactory;
Factory<DBEngine> databaseEngineFactory;

// Gives the form with braces that the registry's CLSID keys use: 38 characters, which with the
// terminator fit the 40 provided.
std::string GuidText(REFGUID guid) {
    wchar_t text[40];
    StringFromGUID2(guid, text, 40);
    return Narrow(text, static_cast<UINT>(wcslen(text)));
}

// Creates the key, with any missing parents, or opens an existing one, then writes one string
// value. An empty name sets the key's default value.
bool SetText(const std::string& key, const char* name, const std::string& text) {
    HKEY handle = nullptr;
    if (RegCreateKeyA(HKEY_CLASSES_ROOT, key.c_str(), &handle) != ERROR_SUCCESS) return false;
    // The stored size of a REG_SZ value includes its terminator, hence the added one.
    LONG result = RegSetValueExA(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                 static_cast<DWORD>(text.size() + 1));
    RegCloseKey(handle);
    return result == ERROR_SUCCESS;
}

constexpr const char* kProgId = "Printwell.Report";

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    // Keeps this DLL's own handle; a null handle would make GetModuleFileName return the path of
    // the host program instead.
    if (reason == DLL_PROCESS_ATTACH) module = instance;
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
    if (IsEqualCLSID(clsid, CLSID_RecordingReport)) return reportFactory.QueryInterface(iid, object);
    if (IsEqualCLSID(clsid, CLSID_RecordingDBEngine))
        return databaseEngineFactory.QueryInterface(iid, object);
    return CLASS_E_CLASSNOTAVAILABLE;
}

// Factories are not counted, so a client that holds only a factory relies on LockServer.
STDAPI DllCanUnloadNow() { return liveObjects == 0 && serverLocks == 0 ? S_OK : S_FALSE; }

STDAPI DllRegisterServer() {
    wchar_t widePath[MAX_PATH];
    GetModuleFileNameW(module, widePath, MAX_PATH);
    ComPtr<ITypeLib> library;
    // Registers the type library first, and a failure here ends the call before any class key is
    // written.
    if (FAILED(LoadTypeLibEx(widePath, REGKIND_REGISTER, library.Put()))) return SELFREG_E_TYPELIB;
    char path[MAX_PATH];
    GetModuleFileNameA(module, path, MAX_PATH);
    const std::string classKey = "CLSID\\" + GuidText(CLSID_RecordingReport);
    const std::string databaseKey = "CLSID\\" + GuidText(CLSID_RecordingDBEngine);
    // The chain stops at the first failed write and leaves the earlier ones in place. Apartment
    // makes COM run each object's calls on the thread of its apartment, which the objects need
    // because their members have no locks.
    bool ok = SetText(kProgId, "", "Recording report engine (tests)") &&
              SetText(std::string(kProgId) + "\\CLSID", "", GuidText(CLSID_RecordingReport)) &&
              SetText(classKey, "", kProgId) && SetText(classKey + "\\ProgID", "", kProgId) &&
              SetText(classKey + "\\InprocServer32", "", path) &&
              SetText(classKey + "\\InprocServer32", "ThreadingModel", "Apartment") &&
              SetText(databaseKey, "", "Recording database engine (tests)") &&
              SetText(databaseKey + "\\InprocServer32", "", path) &&
              SetText(databaseKey + "\\InprocServer32", "ThreadingModel", "Apartment");
    return ok ? S_OK : SELFREG_E_CLASS;
}

STDAPI DllUnregisterServer() {
    // Version 1.0 has to match the version declared in the type library.
    UnRegisterTypeLib(LIBID_PrintwellRecording, 1, 0, LOCALE_NEUTRAL, SYS_WIN32);
    // The trees are removed with their subkeys. Results are ignored, so a partial or absent
    // registration still unregisters with success.
    RegDeleteTreeA(HKEY_CLASSES_ROOT, kProgId);
    RegDeleteTreeA(HKEY_CLASSES_ROOT, ("CLSID\\" + GuidText(CLSID_RecordingReport)).c_str());
    RegDeleteTreeA(HKEY_CLASSES_ROOT, ("CLSID\\" + GuidText(CLSID_RecordingDBEngine)).c_str());
    return S_OK;
}

}  // extern "C"
