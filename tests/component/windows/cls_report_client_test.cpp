// clsReport through COM as a C++ host calls it: early bound through the
// vtable and late bound through IDispatch, its error information, a report
// run that reaches the recording engine ("Printwell.Report" in the test
// prefix) and its print button event, and the server's exports.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "com_support.h"
#include "tallyleaf_h.h"

namespace tallyleaf::testing {
namespace {

// Calls the registered clsReport through real COM and compares HRESULTs, error information and,
// for report runs, the log written by the recording engine. SetUp creates one instance per test,
// which needs the class to be registered beforehand. The same failure is looked at in two ways: a
// vtable call returns its code directly, while Invoke wraps it in an EXCEPINFO. Tests that read
// the log release the instance before deleting files, and the export tests load the DLL
// themselves.
class ClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CoCreateInstance(CLSID_clsReport, nullptr, CLSCTX_INPROC_SERVER, IID__clsReport,
                                   report.PutVoid()),
                  S_OK);
    }

    // Declared before report, so it is destroyed after it: the reference is released while the
    // apartment still exists.
    Apartment apartment;
    Ref<_clsReport> report;
};

std::wstring ErrorDescription() {
    Ref<IErrorInfo> info;
    // GetErrorInfo hands over the thread's error object and clears it. Call this right after the
    // failing call and only once; a second call gets the placeholder text.
    if (GetErrorInfo(0, info.Put()) != S_OK || !info) return L"<no error information>";
    Text description;
    info->GetDescription(description.Address());
    return description.Wide();
}

TEST_F(ClientTest, DuplicateParameterIsHresult800A01C9WithErrorInformation) {
    Ref<ISupportErrorInfo> supports;
    ASSERT_EQ(report->QueryInterface(IID_ISupportErrorInfo, supports.PutVoid()), S_OK);
    // A client asks this before relying on GetErrorInfo, because otherwise the error object might
    // stem from some other call.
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
        // Invoke takes its arguments from last to first: slot 0 holds the value 42 and slot 1 the
        // parameter name.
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
        // The caller keeps ownership of the arguments, so the string allocated for this pass is
        // freed here. Slot 0 holds a plain integer and needs no clearing.
        VariantClear(&arguments[1]);
        // The first pass stores the name; only the second one, with the same name, has to fail.
        if (call == 0) {
            EXPECT_EQ(hr, S_OK);
            continue;
        }
        // Late bound, the return value says only that an exception was raised. The code that a
        // vtable call would return is in scode.
        ASSERT_EQ(hr, DISP_E_EXCEPTION);
        EXPECT_EQ(exception.scode, static_cast<SCODE>(0x800A01C9));
        EXPECT_EQ(Narrow(exception.bstrSource ? exception.bstrSource : L""), "Tallyleaf");
        EXPECT_EQ(Narrow(exception.bstrDescription ? exception.bstrDescription : L""),
                  "This key is already associated with an element of this collection");
        // The strings in an EXCEPINFO belong to the caller. SysFreeString accepts null, so fields
        // left empty need no check.
        SysFreeString(exception.bstrSource);
        SysFreeString(exception.bstrDescription);
        SysFreeString(exception.bstrHelpFile);
    }
}

// Names are Unicode texts: different names stay different whatever the
// ANSI code page holds, and letter case is ignored in every script.
TEST_F(ClientTest, ParameterNamesAreUnicodeAndIgnoreCaseInEveryScript) {
    const struct {
        const wchar_t* first;
        const wchar_t* second;
        HRESULT second_answer;
    } cases[] = {
        {L"\u0101key", L"\u0103key", S_OK},                                    // ākey, ăkey
        {L"\u4E2Dkey", L"\u65E5key", S_OK},                                    // 中key, 日key
        {L"\u00C4pfel", L"\u00E4PFEL", static_cast<HRESULT>(0x800A01C9)},      // Äpfel, äPFEL
        {L"\u03A3\u03B9", L"\u03C3\u0399", static_cast<HRESULT>(0x800A01C9)},  // Σι, σΙ
        {L"\u0131d", L"ID", S_OK},                                             // ıd, ID
    };
    for (const auto& c : cases) {
        // A new instance for each case, so that names stored by one case cannot clash with those
        // of the next.
        Ref<_clsReport> fresh;
        ASSERT_EQ(
            CoCreateInstance(CLSID_clsReport, nullptr, CLSCTX_INPROC_SERVER, IID__clsReport, fresh.PutVoid()),
            S_OK);
        Text first(c.first);
        Text second(c.second);
        Value value;
        ASSERT_EQ(fresh->SetParam(first.Address(), value.Get()), S_OK) << Narrow(c.first);
        EXPECT_EQ(fresh->SetParam(second.Address(), value.Get()), c.second_answer)
            << Narrow(c.first) << " / " << Narrow(c.second);
    }

    // Late bound, as a script calls it, the names passed by value.
    DISPID setParam = 0;
    LPOLESTR member[] = {const_cast<LPOLESTR>(L"SetParam")};
    ASSERT_EQ(report->GetIDsOfNames(IID_NULL, member, 1, LOCALE_USER_DEFAULT, &setParam), S_OK);
    // Sets a parameter through Invoke and unwraps DISP_E_EXCEPTION into its scode, so the results
    // compare with the same codes as vtable calls. Every call goes to the fixture's one instance,
    // so the names add up from call to call.
    auto lateBound = [&](const wchar_t* name) {
        VARIANT arguments[2];
        VariantInit(&arguments[0]);
        V_VT(&arguments[0]) = VT_I4;
        V_I4(&arguments[0]) = 1;
        VariantInit(&arguments[1]);
        V_VT(&arguments[1]) = VT_BSTR;
        V_BSTR(&arguments[1]) = SysAllocString(name);
        DISPPARAMS params{arguments, nullptr, 2, 0};
        EXCEPINFO exception{};
        HRESULT hr = report->Invoke(setParam, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params,
                                    nullptr, &exception, nullptr);
        VariantClear(&arguments[1]);
        SysFreeString(exception.bstrSource);
        SysFreeString(exception.bstrDescription);
        SysFreeString(exception.bstrHelpFile);
        return hr == DISP_E_EXCEPTION ? static_cast<HRESULT>(exception.scode) : hr;
    };
    EXPECT_EQ(lateBound(L"\u0395\u03BD\u03BF\u03AF\u03BA\u03B9\u03BF"), S_OK);  // Ενοίκιο
    EXPECT_EQ(lateBound(L"\u0415\u043D\u043E\u03AF\u043A\u03B9\u043E"), S_OK)   // Cyrillic look-alikes
        << "letters of other scripts that look alike are other names";
    // The first Greek name again in capitals with its accent kept: U+038A is the capital of
    // U+03AF, so this differs in case only and clashes.
    EXPECT_EQ(lateBound(L"\u0395\u039D\u039F\u038A\u039A\u0399\u039F"), static_cast<HRESULT>(0x800A01C9));

    // A selector name with a letter no ANSI code page maps to "a" is not "a".
    Text almost(L"bTenantEn\u0101bled");
    // Starts as true, so that the expected false can only have been written by the call.
    VARIANT_BOOL used = VARIANT_TRUE;
    ASSERT_EQ(report->UseParameter(almost.Address(), &used), S_OK);
    EXPECT_EQ(used, VARIANT_FALSE);

    // A name that is not whole characters is refused, naming what it is.
    const wchar_t lone[] = {L'k', wchar_t(0xD800), L'y', 0};
    // 0xD800 is the first half of a surrogate pair, and the letter y cannot be its second half, so
    // these units do not form whole characters.
    Text broken(lone);
    Value value;
    EXPECT_EQ(report->SetParam(broken.Address(), value.Get()), static_cast<HRESULT>(0x800A0005));
    EXPECT_NE(ErrorDescription().find(L"the parameter name is not a text of whole UTF-16 characters"),
              std::wstring::npos);
    // Set back to true, because the call before left it false and a call that wrote nothing would
    // otherwise pass.
    used = VARIANT_TRUE;
    ASSERT_EQ(report->UseParameter(broken.Address(), &used), S_OK) << "UseParameter never fails";
    EXPECT_EQ(used, VARIANT_FALSE);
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
        // 1 is neither VARIANT_TRUE, which is -1, nor VARIANT_FALSE, which is 0. Either expected
        // answer therefore shows that the call wrote its result.
        VARIANT_BOOL used = 1;
        ASSERT_EQ(report->UseParameter(name.Address(), &used), S_OK);
        EXPECT_EQ(used, selector.used) << Narrow(selector.name);
    }
}

// Adds a definition file, a log file and the environment variables of the recording engine to the
// client fixture. The definition only has to exist, since this engine does not read it; what a run
// did is judged from the log.
class EngineRunTest : public ClientTest {
protected:
    void SetUp() override {
        definition_ = ComponentFolder() + "\\RecordingRun.rdn";
        std::ofstream(definition_) << "a definition the recording engine does not read\n";
        log_ = ComponentFolder() + "\\recording-run.log";
        // A log left by an earlier run could satisfy the expected steps without this run having
        // taken them.
        DeleteFileA(log_.c_str());
        SetEnvironmentVariableA("PRINTWELL_RECORDING_LOG", log_.c_str());
        SetEnvironmentVariableA("PRINTWELL_RECORDING_PRESS_PRINT", "1");
        // Creates the instance last, when the definition is in place and the variables are already
        // set for the engine.
        ClientTest::SetUp();
    }
    // Runs before the fixture's members are destroyed. That is why the tests reset report
    // themselves at their end: the engine is then gone before its log is deleted.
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
    // The second run happens inside the event call: its load and its EndReport with mode 2 come
    // between "raised" and "returned". The first run ended with mode 3, and OutputMode=2 switches
    // to the printer before the definition is loaded again.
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
    // The memo is passed by address, so the component could change the caller's string. Cutting it
    // into pieces must not do so.
    EXPECT_EQ(memo.Wide(), L"abcdefghijklmnopqrstuvwxy");
    // The bar in a FitText line separates the piece that fits from the rest. 25 letters give
    // pieces of 10, 10 and 5; the last line has nothing after the bar, which ends the loop.
    EXPECT_TRUE(InOrder(Lines(log_), {"FitText abcdefghij|klmnopqrstuvwxy", "Text detail.memo=abcdefghij",
                                      "PrintSection detail", "FitText klmnopqrst|uvwxy",
                                      "Text detail.memo=klmnopqrst", "PrintSection detail", "FitText uvwxy|",
                                      "Text detail.memo=uvwxy", "PrintSection detail"}));

    // Releasing the instance ends the event connection and the engine.
    report.Reset();
    // Unadvise has to come before Released: the event connection is closed while the engine still
    // exists.
    EXPECT_TRUE(InOrder(Lines(log_), {"Unadvise", "Released"}));
}

// Texts reach the engine whole: a report name, a memo and a logo path in
// scripts no ANSI code page holds together.
TEST_F(EngineRunTest, UnicodeTextsReachTheEngineAndComeBackWhole) {
    const std::wstring name = L"\u041E\u0442\u0447\u0451\u0442 \u4E2D\u6587";  // Отчёт 中文
    const std::wstring definition = WideComponentFolder() + L"\\" + name + L".rdn";
    // The path is built from the wide string, so the file name does not pass through the ANSI code
    // page, which could not hold both scripts.
    std::ofstream(std::filesystem::path(definition)) << "a definition the recording engine does not read\n";
    Text given(name.c_str());
    ASSERT_EQ(report->PrintReport(given.Address()), S_OK) << Narrow(ErrorDescription());
    EXPECT_TRUE(InOrder(Lines(log_), {"Created", "LoadDefinition " + Narrow(definition)}));

    // The engine places ten UTF-16 units a piece, but never half of the
    // character beyond U+FFFF that would straddle the tenth.
    const std::wstring memo = L"\u00C4\u00D6\u00DC \u03A3\u03B9\u03B3\u03BC\u03B1\xD801\xDC00\u4E2D\u6587";
    Text text(memo.c_str());
    Text section(L"detail");
    Text field(L"memo");
    ASSERT_EQ(report->PrintMemoField(text.Address(), section.Address(), field.Address()), S_OK)
        << Narrow(ErrorDescription());
    // The memo has 13 units, and the surrogate pair takes the 10th and 11th. A cut after ten would
    // split it, so the first piece holds 9 units and the second the remaining 4: the pair and two
    // more characters.
    EXPECT_TRUE(InOrder(Lines(log_), {"Text detail.memo=" + Narrow(memo.substr(0, 9)), "PrintSection detail",
                                      "Text detail.memo=" + Narrow(memo.substr(9)), "PrintSection detail"}));

    // The logo setting names a file in a folder with such a name.
    const std::wstring folder =
        WideComponentFolder() + L"\\\u30ED\u30B4 \u03BB\u03BF\u03B3\u03CC\u03C4\u03C5\u03C0\u03BF";
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring logo = folder + L"\\\u0142\u00F3g\u00F8.bmp";
    std::ofstream(std::filesystem::path(logo)) << "BM";
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Quillbrook\\Configure", &key), ERROR_SUCCESS);
    // The size is in bytes and includes the terminating null, as REG_SZ data requires; hence the +
    // 1 and the factor for wide characters.
    RegSetValueExW(key, L"ReportLogo", 0, REG_SZ, reinterpret_cast<const BYTE*>(logo.c_str()),
                   static_cast<DWORD>((logo.size() + 1) * sizeof(wchar_t)));
    Text answer;
    // EXPECT rather than ASSERT, so that a wrong answer does not skip the removal of the setting
    // below.
    EXPECT_EQ(report->ReportLogoFilename(answer.Address()), S_OK);
    EXPECT_EQ(answer.Wide(), logo);
    // Removes only the value, so that later tests do not find this logo; the key itself stays.
    RegDeleteValueW(key, L"ReportLogo");
    RegCloseKey(key);

    report.Reset();
    DeleteFileW(logo.c_str());
    // RemoveDirectoryW takes only an empty folder, so the logo file has to be deleted first.
    RemoveDirectoryW(folder.c_str());
    DeleteFileW(definition.c_str());
}

// The definition path is the component folder, "\", the name as the host
// gives it and ".rdn": folder parts and ".." included.
TEST_F(EngineRunTest, DefinitionInASubfolderPrints) {
    const std::string folder = ComponentFolder() + "\\Reports";
    CreateDirectoryA(folder.c_str(), nullptr);
    const std::string definition = folder + "\\InSubfolder.rdn";
    std::ofstream(definition) << "a definition the recording engine does not read\n";
    // The last part of the component folder's path, without its backslash. Going up by ".." and
    // down by this name leads back to the same folder.
    const std::string componentFolderName =
        ComponentFolder().substr(ComponentFolder().find_last_of('\\') + 1);
    // Windows accepts both separators. The log must show the one the host gave, which proves that
    // the name is not rewritten on its way to the engine.
    for (const std::wstring name : {L"Reports\\InSubfolder", L"Reports/InSubfolder"}) {
        // With the log removed, "Created" must appear again for the second name, so each
        // PrintReport on the same instance creates an engine anew.
        DeleteFileA(log_.c_str());
        Text given(name.c_str());
        ASSERT_EQ(report->PrintReport(given.Address()), S_OK) << Narrow(ErrorDescription());
        EXPECT_TRUE(InOrder(
            Lines(log_), {"Created", "LoadDefinition " + ComponentFolder() + "\\" + Narrow(name) + ".rdn"}));
    }
    const std::string up = "..\\" + componentFolderName + "\\Reports\\InSubfolder";
    DeleteFileA(log_.c_str());
    // Widens one char at a time, which holds for a folder name in ASCII.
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
    // The step through void* keeps compilers from warning about a cast between unrelated function
    // types. A missing export stays null, so callers can test the result.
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
    // This is the id of an interface, not of a class, so the server has to refuse it. The S_OK
    // that follows shows that a refused request leaves nothing counted.
    EXPECT_EQ(getClassObject(IID__clsReport, IID_IClassFactory, factory.PutVoid()),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(canUnloadNow(), S_OK);
    ASSERT_EQ(getClassObject(CLSID_clsReport, IID_IClassFactory, factory.PutVoid()), S_OK);
    EXPECT_EQ(canUnloadNow(), S_FALSE) << "a factory is alive";
    Ref<IUnknown> aggregated;
    Ref<IUnknown> outer;
    // Any IUnknown will do as the outer object, so the factory lends its own. A non-null outer
    // asks for aggregation, which this class refuses.
    factory->QueryInterface(IID_IUnknown, outer.PutVoid());
    EXPECT_EQ(factory->CreateInstance(outer.Get(), IID_IUnknown, aggregated.PutVoid()),
              CLASS_E_NOAGGREGATION);
    // outer is a second reference to the factory. While it is held, resetting factory below would
    // not free it, and the next check could not tell what keeps the server busy.
    outer.Reset();
    Ref<IDispatch> object;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, object.PutVoid()), S_OK);
    factory.Reset();
    EXPECT_EQ(canUnloadNow(), S_FALSE) << "an object is alive";
    object.Reset();
    EXPECT_EQ(canUnloadNow(), S_OK);
    // Comes after every reference is released, because a later Release would call into code that
    // is no longer loaded.
    FreeLibrary(dll);
}

TEST(ServerExports, UnregisterRemovesTheEntriesAndRegisterRestoresThem) {
    Apartment apartment;
    HMODULE dll = LoadLibraryA((ComponentFolder() + "\\Tallyleaf.dll").c_str());
    ASSERT_NE(dll, nullptr);
    using NoArguments = HRESULT(WINAPI*)();
    auto registerServer = Export<NoArguments>(dll, "DllRegisterServer");
    auto unregisterServer = Export<NoArguments>(dll, "DllUnregisterServer");
    // Answers two things separately: whether the ProgID resolves to a class id, and whether
    // version 1.0 of the type library loads from its registration. Both have to change together.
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
    // Registering again also restores the state the client tests depend on: their CoCreateInstance
    // finds the class through these entries.
    ASSERT_EQ(registerServer(), S_OK);
    EXPECT_EQ(registered(), std::make_pair(true, true));
    FreeLibrary(dll);
}

}  // namespace
}  // namespace tallyleaf::testing
