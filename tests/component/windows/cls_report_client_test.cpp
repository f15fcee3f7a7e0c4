// clsReport through COM as a C++ host calls it: early bound through the
// vtable and late bound through IDispatch, its error information, a report
// run that reaches the recording engine ("Printwell.Report" in the test
// prefix) and its print button event, and the server's exports.
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "com_support.h"
#include "tallyleaf_h.h"

namespace tallyleaf::testing {
namespace {

class ClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CoCreateInstance(CLSID_clsReport, nullptr, CLSCTX_INPROC_SERVER, IID__clsReport,
                                   report.PutVoid()),
                  S_OK);
    }

    Apartment apartment;
    Ref<_clsReport> report;
};

std::wstring ErrorDescription() {
    Ref<IErrorInfo> info;
    if (GetErrorInfo(0, info.Put()) != S_OK || !info) return L"<no error information>";
    Text description;
    info->GetDescription(description.Address());
    return description.Wide();
}

TEST_F(ClientTest, DuplicateParameterIsHresult800A01C9WithErrorInformation) {
    Ref<ISupportErrorInfo> supports;
    ASSERT_EQ(report->QueryInterface(IID_ISupportErrorInfo, supports.PutVoid()), S_OK);
    EXPECT_EQ(supports->InterfaceSupportsErrorInfo(IID__clsReport), S_OK);

    Text name(L"DateFrom");
    Value value;
    V_VT(value.Get()) = VT_DATE;
    V_DATE(value.Get()) = 46023;  // 2026-01-01
    ASSERT_EQ(report->SetParam(name.Address(), value.Get()), S_OK);
    Text upper(L"DATEFROM");
    EXPECT_EQ(report->SetParam(upper.Address(), value.Get()), static_cast<HRESULT>(0x800A01C9));
    EXPECT_EQ(ErrorDescription(), L"This key is already associated with an element of this collection");
    EXPECT_EQ(name.Wide(), L"DateFrom") << "the caller's argument stays as it was";
}

TEST_F(ClientTest, LateBoundFailureCarriesNumberSourceAndDescription) {
    DISPID dispid = 0;
    LPOLESTR names[] = {const_cast<LPOLESTR>(L"SetParam")};
    ASSERT_EQ(report->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &dispid), S_OK);
    // SetParam "sTenantCode", 42 twice, the arguments passed by value.
    for (int call = 0; call < 2; ++call) {
        VARIANT arguments[2];
        VariantInit(&arguments[0]);
        V_VT(&arguments[0]) = VT_I4;
        V_I4(&arguments[0]) = 42;
        VariantInit(&arguments[1]);
        V_VT(&arguments[1]) = VT_BSTR;
        V_BSTR(&arguments[1]) = SysAllocString(L"sTenantCode");
        DISPPARAMS params{arguments, nullptr, 2, 0};
        EXCEPINFO exception{};
        UINT bad = 0;
        HRESULT hr = report->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr,
                                    &exception, &bad);
        VariantClear(&arguments[1]);
        if (call == 0) {
            EXPECT_EQ(hr, S_OK);
            continue;
        }
        ASSERT_EQ(hr, DISP_E_EXCEPTION);
        EXPECT_EQ(exception.scode, static_cast<SCODE>(0x800A01C9));
        EXPECT_EQ(Narrow(exception.bstrSource ? exception.bstrSource : L""), "Tallyleaf");
        EXPECT_EQ(Narrow(exception.bstrDescription ? exception.bstrDescription : L""),
                  "This key is already associated with an element of this collection");
        SysFreeString(exception.bstrSource);
        SysFreeString(exception.bstrDescription);
        SysFreeString(exception.bstrHelpFile);
    }
}

TEST_F(ClientTest, AnswersWithoutAReport) {
    Text money;
    ASSERT_EQ(report->NumberFormatWithComma(money.Address()), S_OK);
    EXPECT_EQ(money.Wide(), L"0.00");
    const struct {
        const wchar_t* name;
        VARIANT_BOOL used;
    } selectors[] = {{L"bTenantEnabled", VARIANT_TRUE}, {L"bFromEnabled", VARIANT_TRUE},
                     {L"bToEnabled", VARIANT_TRUE},     {L"bTOENABLED", VARIANT_FALSE},
                     {L"dateto", VARIANT_FALSE},        {L"", VARIANT_FALSE}};
    for (const auto& selector : selectors) {
        Text name(selector.name);
        VARIANT_BOOL used = 1;
        ASSERT_EQ(report->UseParameter(name.Address(), &used), S_OK);
        EXPECT_EQ(used, selector.used) << Narrow(selector.name);
    }
}

class EngineRunTest : public ClientTest {
protected:
    void SetUp() override {
        definition_ = ComponentFolder() + "\\RecordingRun.rdn";
        std::ofstream(definition_) << "a definition the recording engine does not read\n";
        log_ = ComponentFolder() + "\\recording-run.log";
        DeleteFileA(log_.c_str());
        SetEnvironmentVariableA("PRINTWELL_RECORDING_LOG", log_.c_str());
        SetEnvironmentVariableA("PRINTWELL_RECORDING_PRESS_PRINT", "1");
        ClientTest::SetUp();
    }
    void TearDown() override {
        SetEnvironmentVariableA("PRINTWELL_RECORDING_LOG", nullptr);
        SetEnvironmentVariableA("PRINTWELL_RECORDING_PRESS_PRINT", nullptr);
        DeleteFileA(definition_.c_str());
        DeleteFileA(log_.c_str());
    }

    std::string definition_;
    std::string log_;
};

TEST_F(EngineRunTest, PrintReportReachesTheEngineAndItsPrintButtonRerunsForThePrinter) {
    Text tenant(L"sTenantCode");
    Value code;
    V_VT(code.Get()) = VT_BSTR;
    V_BSTR(code.Get()) = SysAllocString(L"T1");
    ASSERT_EQ(report->SetParam(tenant.Address(), code.Get()), S_OK);

    // No DAO under wine: the database does not open ("Start ADO"), so the run
    // finds no tenant and ends as a refused run; the engine's print button,
    // pressed at EndReport, runs it again for the printer.
    Text name(L"RecordingRun");
    ASSERT_EQ(report->PrintReport(name.Address()), S_OK) << Narrow(ErrorDescription());

    const std::string load = "LoadDefinition " + definition_;
    EXPECT_TRUE(InOrder(Lines(log_),
                        {"Created", "Advise", load, "Cancelled=True", "EndReport mode=3 cancelled=True",
                         "PrintToPrinterButton raised", "OutputMode=2", load, "Cancelled=True",
                         "EndReport mode=2 cancelled=True", "PrintToPrinterButton returned 0x00000000"}));

    // The memo goes through the same engine, ten characters a print.
    Text memo(L"abcdefghijklmnopqrstuvwxy");
    Text section(L"detail");
    Text field(L"memo");
    ASSERT_EQ(report->PrintMemoField(memo.Address(), section.Address(), field.Address()), S_OK)
        << Narrow(ErrorDescription());
    EXPECT_EQ(memo.Wide(), L"abcdefghijklmnopqrstuvwxy");
    EXPECT_TRUE(InOrder(Lines(log_), {"FitText abcdefghij|klmnopqrstuvwxy", "Text detail.memo=abcdefghij",
                                      "PrintSection detail", "FitText klmnopqrst|uvwxy",
                                      "Text detail.memo=klmnopqrst", "PrintSection detail", "FitText uvwxy|",
                                      "Text detail.memo=uvwxy", "PrintSection detail"}));

    // Releasing the instance ends the event connection and the engine.
    report.Reset();
    EXPECT_TRUE(InOrder(Lines(log_), {"Unadvise", "Released"}));
}

// The definition path is the component folder, "\", the name as the host
// gives it and ".rdn": folder parts and ".." included.
TEST_F(EngineRunTest, DefinitionInASubfolderPrints) {
    const std::string folder = ComponentFolder() + "\\Reports";
    CreateDirectoryA(folder.c_str(), nullptr);
    const std::string definition = folder + "\\InSubfolder.rdn";
    std::ofstream(definition) << "a definition the recording engine does not read\n";
    const std::string componentFolderName =
        ComponentFolder().substr(ComponentFolder().find_last_of('\\') + 1);
    for (const std::wstring name : {L"Reports\\InSubfolder", L"Reports/InSubfolder"}) {
        DeleteFileA(log_.c_str());
        Text given(name.c_str());
        ASSERT_EQ(report->PrintReport(given.Address()), S_OK) << Narrow(ErrorDescription());
        EXPECT_TRUE(InOrder(
            Lines(log_), {"Created", "LoadDefinition " + ComponentFolder() + "\\" + Narrow(name) + ".rdn"}));
    }
    const std::string up = "..\\" + componentFolderName + "\\Reports\\InSubfolder";
    DeleteFileA(log_.c_str());
    Text given(std::wstring(up.begin(), up.end()).c_str());
    ASSERT_EQ(report->PrintReport(given.Address()), S_OK) << Narrow(ErrorDescription());
    EXPECT_TRUE(
        InOrder(Lines(log_), {"Created", "LoadDefinition " + ComponentFolder() + "\\" + up + ".rdn"}));
    report.Reset();
    DeleteFileA(definition.c_str());
    RemoveDirectoryA(folder.c_str());
}

// An export of a loaded DLL as the function type it has.
template <typename Function>
Function Export(HMODULE dll, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
}

TEST(ServerExports, RefuseOtherClassesAndUnloadOnlyWhenIdle) {
    Apartment apartment;
    HMODULE dll = LoadLibraryA((ComponentFolder() + "\\Tallyleaf.dll").c_str());
    ASSERT_NE(dll, nullptr);
    using GetClassObject = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
    using NoArguments = HRESULT(WINAPI*)();
    auto getClassObject = Export<GetClassObject>(dll, "DllGetClassObject");
    auto canUnloadNow = Export<NoArguments>(dll, "DllCanUnloadNow");
    ASSERT_NE(getClassObject, nullptr);
    ASSERT_NE(canUnloadNow, nullptr);
    ASSERT_NE(GetProcAddress(dll, "DllRegisterServer"), nullptr);
    ASSERT_NE(GetProcAddress(dll, "DllUnregisterServer"), nullptr);

    Ref<IClassFactory> factory;
    EXPECT_EQ(getClassObject(IID__clsReport, IID_IClassFactory, factory.PutVoid()),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(canUnloadNow(), S_OK);
    ASSERT_EQ(getClassObject(CLSID_clsReport, IID_IClassFactory, factory.PutVoid()), S_OK);
    EXPECT_EQ(canUnloadNow(), S_FALSE) << "a factory is alive";
    Ref<IUnknown> aggregated;
    Ref<IUnknown> outer;
    factory->QueryInterface(IID_IUnknown, outer.PutVoid());
    EXPECT_EQ(factory->CreateInstance(outer.Get(), IID_IUnknown, aggregated.PutVoid()),
              CLASS_E_NOAGGREGATION);
    outer.Reset();
    Ref<IDispatch> object;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, object.PutVoid()), S_OK);
    factory.Reset();
    EXPECT_EQ(canUnloadNow(), S_FALSE) << "an object is alive";
    object.Reset();
    EXPECT_EQ(canUnloadNow(), S_OK);
    FreeLibrary(dll);
}

TEST(ServerExports, UnregisterRemovesTheEntriesAndRegisterRestoresThem) {
    Apartment apartment;
    HMODULE dll = LoadLibraryA((ComponentFolder() + "\\Tallyleaf.dll").c_str());
    ASSERT_NE(dll, nullptr);
    using NoArguments = HRESULT(WINAPI*)();
    auto registerServer = Export<NoArguments>(dll, "DllRegisterServer");
    auto unregisterServer = Export<NoArguments>(dll, "DllUnregisterServer");
    auto registered = [] {
        CLSID clsid{};
        Ref<ITypeLib> library;
        return std::make_pair(CLSIDFromProgID(L"Tallyleaf.clsReport", &clsid) == S_OK,
                              LoadRegTypeLib(LIBID_Tallyleaf, 1, 0, 0, library.Put()) == S_OK);
    };
    ASSERT_EQ(unregisterServer(), S_OK);
    EXPECT_EQ(registered(), std::make_pair(false, false));
    // What is not registered is removed successfully.
    EXPECT_EQ(unregisterServer(), S_OK);
    EXPECT_EQ(registered(), std::make_pair(false, false));
    ASSERT_EQ(registerServer(), S_OK);
    EXPECT_EQ(registered(), std::make_pair(true, true));
    FreeLibrary(dll);
}

}  // namespace
}  // namespace tallyleaf::testing
