// engines::Report over the report engine's COM object: every member by late
// binding (names resolved once per kind of object), and the
// PrintToPrinterButton event through the object's connection point. The
// event interface is found from the object's class information (its default
// source interface), so any engine that declares its events that way works.
#include <mutex>

#include "engines/report.h"
#include "engines/windows/com_engines.h"
#include "platform/conversions.h"
#include "platform/windows/com_activation.h"
#include "platform/windows/com_object.h"
#include "platform/windows/late_binding.h"
#include "platform/windows/module_objects.h"

namespace tallyleaf::engines {
namespace {

using platform::Argument;
using platform::Bstr;
using platform::ComPtr;
using platform::DispidCache;
using platform::LateBound;
using platform::Variant;

// Reads a flag the engine may answer as a number: any value but zero counts as true.
bool TruthOf(const Variant& value) {
    return value.type() == Variant::Type::Boolean ? value.asBoolean() : platform::ToDouble(value) != 0;
}

// The member caches of the three kinds of engine object.
struct Caches {
    std::shared_ptr<DispidCache> report = std::make_shared<DispidCache>();
    std::shared_ptr<DispidCache> section = std::make_shared<DispidCache>();
    std::shared_ptr<DispidCache> field = std::make_shared<DispidCache>();
};

class ComReportField final : public ReportField {
public:
    ComReportField(ComPtr<IDispatch> object, const Caches& caches)
        : object_(std::move(object), caches.field) {}
    void SetText(const std::string& text) override { object_.Put("Text", Variant(text)); }
    // Gives FitText the engine's own field object, which it has to pass back to the engine.
    const ComPtr<IDispatch>& Dispatch() const { return object_.Dispatch(); }

private:
    LateBound object_;
};

class ComReportSection final : public ReportSection {
public:
    ComReportSection(ComPtr<IDispatch> object, std::shared_ptr<const Caches> caches)
        : object_(std::move(object), caches->section), caches_(std::move(caches)) {}
    std::string Name() const override { return platform::ToText(object_.Get("Name")); }
    void Clear() override { object_.Call("Clear"); }
    // Each call makes a new wrapper around the engine's field; wrappers of the same report share
    // the field cache, so "Text" is resolved once for them.
    std::shared_ptr<ReportField> GetField(const Variant& name) override {
        std::vector<Argument> arguments;
        arguments.emplace_back(name);
        return std::make_shared<ComReportField>(object_.CallForObject("GetField", std::move(arguments)),
                                                *caches_);
    }

private:
    mutable LateBound object_;
    std::shared_ptr<const Caches> caches_;
};

// The sink the engine calls for its events: an IDispatch that answers to
// the engine's source interface and turns PrintToPrinterButton into a call
// of the connected ReportEvents.
class EventSink final : public platform::ComObject<IDispatch> {
public:
    EventSink(IID sourceInterface, DISPID printToPrinterButton, std::weak_ptr<ReportEvents> events)
        : source_(sourceInterface), printToPrinterButton_(printToPrinterButton), events_(std::move(events)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        // The source interface must be answered too, because a connection point asks a new sink
        // for that interface and refuses one that lacks it. The IDispatch pointer serves for it,
        // as the events come in through Invoke.
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, source_)) {
            *object = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        if (!count) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
        if (info) *info = nullptr;
        return E_NOTIMPL;
    }
    // The engine calls its events by the DISPIDs of its own source interface, so the sink offers
    // no lookup by name.
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID dispid, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*,
                                     EXCEPINFO* exception, UINT*) override {
        // Events this component does not handle are accepted and ignored.
        if (dispid != printToPrinterButton_) return S_OK;
        // The lock keeps the receiver alive until the call returns. A receiver already destroyed
        // makes the event a successful no-op.
        auto events = events_.lock();
        if (!events) return S_OK;
        // No C++ exception may cross the COM boundary into the engine, so each one becomes an
        // HRESULT here.
        try {
            events->PrintToPrinterButton();
            return S_OK;
        } catch (const platform::Error& error) {
            // The caller may pass no EXCEPINFO; the error's details are then dropped and only
            // DISP_E_EXCEPTION tells of it. When there is one, wCode stays zero because scode
            // carries the error, and Detach hands over the strings, which the caller frees.
            if (exception) {
                *exception = EXCEPINFO{};
                exception->scode = error.hresult();
                exception->bstrSource = Bstr::ForMessage(error.source()).Detach();
                exception->bstrDescription = Bstr::ForMessage(error.description()).Detach();
            }
            return DISP_E_EXCEPTION;
        } catch (...) {
            return E_FAIL;
        }
    }

private:
    // Private, so a sink cannot live on the stack or be deleted from outside; it goes with its
    // last reference.
    ~EventSink() = default;

    platform::ModuleObject counted_;  // the module stays loaded while the engine holds the sink
    IID source_;
    DISPID printToPrinterButton_;
    // Weak, so an engine that still holds the sink does not keep the receiver alive.
    std::weak_ptr<ReportEvents> events_;
};

// The engine's default source interface, from its class information.
ComPtr<ITypeInfo> SourceInterfaceOf(const ComPtr<IDispatch>& object) {
    ComPtr<IProvideClassInfo> provider = object.As<IProvideClassInfo>(IID_IProvideClassInfo);
    ComPtr<ITypeInfo> classInfo;
    if (!provider || FAILED(provider->GetClassInfo(classInfo.Put())) || !classInfo) return {};
    TYPEATTR* attributes = nullptr;
    if (FAILED(classInfo->GetTypeAttr(&attributes))) return {};
    // Copied out because the attributes must be given back to the type information, and the loop
    // needs the count after that.
    WORD count = attributes->cImplTypes;
    classInfo->ReleaseTypeAttr(attributes);
    for (UINT i = 0; i < count; ++i) {
        INT flags = 0;
        if (FAILED(classInfo->GetImplTypeFlags(i, &flags))) continue;
        // A class may list several interfaces, including ones it implements itself. Only an entry
        // with both flags is the one on which it raises its events by default.
        if ((flags & IMPLTYPEFLAG_FSOURCE) == 0 || (flags & IMPLTYPEFLAG_FDEFAULT) == 0) continue;
        HREFTYPE reference = 0;
        ComPtr<ITypeInfo> source;
        if (SUCCEEDED(classInfo->GetRefTypeOfImplType(i, &reference)) &&
            SUCCEEDED(classInfo->GetRefTypeInfo(reference, source.Put())))
            return source;
    }
    // An empty result means that no events can be found, which Advise treats as nothing to
    // connect, not as an error.
    return {};
}

class ComReport final : public Report {
public:
    explicit ComReport(ComPtr<IDispatch> object)
        : caches_(std::make_shared<Caches>()), object_(std::move(object), caches_->report) {}
    // Ends the event connection, since the engine object may outlive this wrapper if others hold
    // it, and would then keep the sink and with it the module.
    ~ComReport() override { Unadvise(); }

    bool Cancelled() const override { return TruthOf(object_.Get("Cancelled")); }
    void SetCancelled(bool cancelled) override { object_.Put("Cancelled", Variant(cancelled)); }
    Variant LoadDefinition(const std::string& path) override { return Call("LoadDefinition", Variant(path)); }
    std::shared_ptr<ReportSection> GetSection(const Variant& name) override {
        std::vector<Argument> arguments;
        arguments.emplace_back(name);
        return std::make_shared<ComReportSection>(object_.CallForObject("GetSection", std::move(arguments)),
                                                  caches_);
    }
    std::int32_t OutputMode() const override {
        // Goes through double to accept whichever numeric type the engine answers with; a double
        // holds every 32-bit integer exactly.
        return static_cast<std::int32_t>(platform::ToDouble(object_.Get("OutputMode")));
    }
    void SetOutputMode(std::int32_t mode) override { object_.Put("OutputMode", Variant(mode)); }
    void PrintSection(const std::string& name) override { Call("PrintSection", Variant(name)); }
    void EndReport() override { object_.Call("EndReport"); }
    // The engine changes both texts in place through by-reference strings, which are copied back
    // only after the call has succeeded; if the call throws, the caller's texts are untouched.
    // With "abcdef" and room for three characters, text comes back as "abc" and rest as "def", so
    // a caller can go on with rest until it is empty.
    void FitText(ReportField& field, std::string& text, std::string& rest) override {
        // Only a field made by this adapter has a COM object to pass; any other implementation of
        // ReportField is refused as a type mismatch.
        auto* comField = dynamic_cast<ComReportField*>(&field);
        if (!comField) throw platform::Error::Runtime(platform::errors::kTypeMismatch);
        // These two must outlive the call, because the arguments refer to them instead of holding
        // copies.
        Bstr textArgument(text, "the memo text");
        Bstr restArgument(rest, "the rest of the memo text");
        std::vector<Argument> arguments;
        arguments.push_back(Argument::Object(comField->Dispatch()));
        arguments.push_back(Argument::TextByReference(textArgument));
        arguments.push_back(Argument::TextByReference(restArgument));
        object_.Call("FitText", std::move(arguments));
        text = textArgument.Text("the text FitText placed");
        rest = restArgument.Text("the rest FitText gave back");
    }
    bool Finished() const override { return TruthOf(object_.Get("Finished")); }
    void SetEmailSubject(const std::string& subject) override {
        object_.Put("EmailSubject", Variant(subject));
    }
    void SetEmailAddress(const std::string& address) override {
        object_.Put("EmailAddress", Variant(address));
    }

    void Advise(std::weak_ptr<ReportEvents> sink) override {
        // Ends any earlier connection first: point_ and cookie_ have room for one, and overwriting
        // them would leave the old sink connected with no way to remove it.
        Unadvise();
        ComPtr<ITypeInfo> source = SourceInterfaceOf(object_.Dispatch());
        if (!source) return;  // an engine without events: nothing to connect
        TYPEATTR* attributes = nullptr;
        if (FAILED(source->GetTypeAttr(&attributes))) return;
        // Copied before ReleaseTypeAttr, after which the attributes may no longer be read.
        IID sourceId = attributes->guid;
        source->ReleaseTypeAttr(attributes);
        // A modifiable string, because GetIDsOfNames takes non-const name pointers.
        std::wstring name = L"PrintToPrinterButton";
        LPOLESTR names[] = {name.data()};
        DISPID printToPrinterButton = DISPID_UNKNOWN;
        source->GetIDsOfNames(names, 1, &printToPrinterButton);

        auto container = object_.Dispatch().As<IConnectionPointContainer>(IID_IConnectionPointContainer);
        if (!container) return;
        ComPtr<IConnectionPoint> point;
        if (FAILED(container->FindConnectionPoint(sourceId, point.Put())) || !point) return;
        // A new sink starts with one reference, which Adopt takes over without adding another. The
        // engine takes its own during Advise, so the sink survives when this pointer goes out of
        // scope.
        auto eventSink =
            ComPtr<IDispatch>::Adopt(new EventSink(sourceId, printToPrinterButton, std::move(sink)));
        DWORD cookie = 0;
        // An engine that offers no events is accepted above, but one that offers them and refuses
        // the sink is an error. point_ and cookie_ are set only after success, so Unadvise never
        // uses a cookie that was not given.
        platform::ThrowIfFailed(point->Advise(eventSink.Get(), &cookie),
                                "connecting to the report engine's events");
        point_ = std::move(point);
        cookie_ = cookie;
    }
    // May be called repeatedly or without a connection: once point_ is reset, nothing more is sent
    // to the engine. The engine's answer is ignored, so a failed disconnect does not stop the
    // destructor or a new Advise.
    void Unadvise() override {
        if (point_) point_->Unadvise(cookie_);
        point_.Reset();
        cookie_ = 0;
    }

private:
    Variant Call(const char* name, const Variant& argument) {
        std::vector<Argument> arguments;
        arguments.emplace_back(argument);
        return object_.Call(name, std::move(arguments));
    }

    // Declared before object_, whose initialiser reads caches_->report.
    std::shared_ptr<Caches> caches_;
    mutable LateBound object_;
    ComPtr<IConnectionPoint> point_;
    // Has meaning only while point_ is set.
    DWORD cookie_ = 0;
};

}  // namespace

// Safe to call from several threads at once: one registers while the others wait. If registration
// throws, the flag stays unset and the next call tries again.
void RegisterComReportEngine() {
    static std::once_flag once;
    std::call_once(once, [] {
        platform::RegisterLateBoundAdapter(kReportProgId,
                                           [](ComPtr<IDispatch> object) -> platform::ObjectRef {
                                               // Every created engine object gets its own
                                               // ComReport, and so its own caches and event
                                               // connection.
                                               return std::make_shared<ComReport>(std::move(object));
                                           });
    });
}

}  // namespace tallyleaf::engines
