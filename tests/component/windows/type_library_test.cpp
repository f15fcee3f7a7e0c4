// Tallyleaf.dll as a client finds it after regsvr32: the registered type
// library with its interface and class, every DISPID through GetIDsOfNames,
// the registry entries of the class and the version resource.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "com_support.h"
#include "component/identity.h"
#include "tallyleaf_h.h"

namespace tallyleaf::testing {
namespace {

bool Same(const GUID& a, const platform::Guid& b) {
    // The two GUID types are distinct, so they are compared field by field.
    return a.Data1 == b.data1 && a.Data2 == b.data2 && a.Data3 == b.data3 &&
           std::equal(std::begin(a.Data4), std::end(a.Data4), b.data4.begin());
}

std::string RegistryText(const std::string& key, const char* name = "") {
    char data[1024];
    DWORD size = sizeof data;
    DWORD type = 0;
    HKEY handle = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_QUERY_VALUE, &handle) != ERROR_SUCCESS)
        return "<none>";
    LONG result = RegQueryValueExA(handle, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(handle);
    if (result != ERROR_SUCCESS || type != REG_SZ) return "<none>";
    // The stored size counts the terminating null only if the writer stored one. "Apartment" with
    // its null has size 10 and gives nine characters; without it, size 9 gives the same text. The
    // size > 0 test keeps an empty value from indexing before the buffer.
    return std::string(data, size > 0 && data[size - 1] == 0 ? size - 1 : size);
}

std::string GuidText(const GUID& guid) {
    // The braced form takes 38 characters and a null, so 40 is enough.
    wchar_t text[40];
    StringFromGUID2(guid, text, 40);
    return Narrow(text);
}

class TypeLibraryTest : public ::testing::Test {
protected:
    // As a fixture member it is built before the test body and destroyed after the body's locals,
    // so every Ref in a test is released before CoUninitialize.
    Apartment apartment;
};

TEST_F(TypeLibraryTest, GuidsOfTheTypeLibraryAreThoseOfIdentity) {
    EXPECT_TRUE(Same(LIBID_Tallyleaf, component::kTypeLibraryId));
    EXPECT_TRUE(Same(IID__clsReport, component::kClsReportInterfaceId));
    EXPECT_TRUE(Same(CLSID_clsReport, component::kClsReportClassId));
}

TEST_F(TypeLibraryTest, EveryMethodHasItsDispidThroughGetIDsOfNames) {
    CLSID clsid{};
    // The class is looked up by its ProgID and created from the result, so this path fails if the
    // registration is missing, even though the constant is known.
    ASSERT_EQ(CLSIDFromProgID(L"Tallyleaf.clsReport", &clsid), S_OK);
    EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_clsReport));
    Ref<IDispatch> report;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, report.PutVoid()), S_OK);

    // The DISPIDs have gaps (0x60030001 is followed by 0x60030006), so they are written out and
    // not computed from the position.
    const struct {
        const wchar_t* name;
        DISPID dispid;
    } methods[] = {
        {L"PrintReport", 0x60030000},        {L"SetParam", 0x60030001},
        {L"ReportLogoFilename", 0x60030006}, {L"NumberFormatWithComma", 0x60030007},
        {L"ExtraChargesGroups", 0x60030008}, {L"PrintMemoField", 0x6003000A},
        {L"UseParameter", 0x6003000B},       {L"usePARAMETER", 0x6003000B},  // names ignore case
    };
    for (const auto& method : methods) {
        LPOLESTR names[] = {const_cast<LPOLESTR>(method.name)};
        // Zero is none of the expected DISPIDs, so an output left unset fails the comparison
        // below.
        DISPID dispid = 0;
        EXPECT_EQ(report->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &dispid), S_OK)
            << Narrow(method.name);
        EXPECT_EQ(dispid, method.dispid) << Narrow(method.name);
    }
    LPOLESTR unknown[] = {const_cast<LPOLESTR>(L"GetParam")};
    DISPID dispid = 0;
    EXPECT_EQ(report->GetIDsOfNames(IID_NULL, unknown, 1, LOCALE_USER_DEFAULT, &dispid), DISP_E_UNKNOWNNAME)
        << "private members stay out of the interface";
}

TEST_F(TypeLibraryTest, LibraryInterfaceAndClassAreDeclaredAsAHostExpects) {
    Ref<ITypeLib> library;
    // LoadRegTypeLib may return a library with a higher minor version than the one asked for,
    // hence the exact version checks below.
    ASSERT_EQ(LoadRegTypeLib(LIBID_Tallyleaf, 1, 0, 0, library.Put()), S_OK);
    TLIBATTR* libraryAttributes = nullptr;
    ASSERT_EQ(library->GetLibAttr(&libraryAttributes), S_OK);
    EXPECT_EQ(libraryAttributes->wMajorVerNum, 1);
    EXPECT_EQ(libraryAttributes->wMinorVerNum, 0);
    EXPECT_EQ(libraryAttributes->lcid, 0u);
    EXPECT_EQ(libraryAttributes->syskind, SYS_WIN32);
    // The attributes belong to the object that handed them out and go back to it; they must not be
    // read afterwards.
    library->ReleaseTLibAttr(libraryAttributes);
    Text libraryName;
    // Index -1 asks for the documentation of the library itself, not of one of its types.
    ASSERT_EQ(library->GetDocumentation(-1, libraryName.Address(), nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(libraryName.Wide(), L"Tallyleaf");

    // The dual interface: hidden, nonextensible, oleautomation.
    Ref<ITypeInfo> dispatchPart;
    // For a dual interface this yields the dispatch view; the vtable view is reached from it
    // below.
    ASSERT_EQ(library->GetTypeInfoOfGuid(IID__clsReport, dispatchPart.Put()), S_OK);
    TYPEATTR* attributes = nullptr;
    ASSERT_EQ(dispatchPart->GetTypeAttr(&attributes), S_OK);
    const WORD wanted = TYPEFLAG_FDUAL | TYPEFLAG_FHIDDEN | TYPEFLAG_FNONEXTENSIBLE;
    EXPECT_EQ(attributes->wTypeFlags & wanted, wanted);
    dispatchPart->ReleaseTypeAttr(attributes);

    // Its vtable part: the seven methods after IDispatch's, in order.
    HREFTYPE vtableReference = 0;
    // Index -1 asks for the vtable side of a dual interface. The reference has meaning only to the
    // type info that gave it, so dispatchPart also resolves it.
    ASSERT_EQ(dispatchPart->GetRefTypeOfImplType(-1, &vtableReference), S_OK);
    Ref<ITypeInfo> vtablePart;
    ASSERT_EQ(dispatchPart->GetRefTypeInfo(vtableReference, vtablePart.Put()), S_OK);
    ASSERT_EQ(vtablePart->GetTypeAttr(&attributes), S_OK);
    EXPECT_EQ(attributes->typekind, TKIND_INTERFACE);
    EXPECT_EQ(attributes->wTypeFlags & (wanted | TYPEFLAG_FOLEAUTOMATION), wanted | TYPEFLAG_FOLEAUTOMATION);
    // An assertion, because the loop below indexes seven functions and seven table rows.
    ASSERT_EQ(attributes->cFuncs, 7);
    vtablePart->ReleaseTypeAttr(attributes);

    const struct {
        const wchar_t* name;
        DISPID dispid;
        std::vector<std::wstring> parameters;  // the named ones, all [in, out]
        VARTYPE result;                        // VT_EMPTY: none
    } expected[] = {
        {L"PrintReport", 0x60030000, {L"ReportFilename"}, VT_EMPTY},
        {L"SetParam", 0x60030001, {L"ParamName", L"ParamValue"}, VT_EMPTY},
        {L"ReportLogoFilename", 0x60030006, {}, VT_BSTR},
        {L"NumberFormatWithComma", 0x60030007, {}, VT_BSTR},
        {L"ExtraChargesGroups", 0x60030008, {}, VT_BSTR},
        {L"PrintMemoField", 0x6003000A, {L"sMemo", L"sSection", L"sField"}, VT_EMPTY},
        {L"UseParameter", 0x6003000B, {L"ParamName"}, VT_BOOL},
    };
    for (UINT i = 0; i < 7; ++i) {
        FUNCDESC* function = nullptr;
        ASSERT_EQ(vtablePart->GetFuncDesc(i, &function), S_OK);
        const auto& want = expected[i];
        EXPECT_EQ(function->memid, want.dispid) << i;
        EXPECT_EQ(function->invkind, INVOKE_FUNC) << "a plain method, no property: " << i;
        // With four-byte pointers the first method lies at 7 * 4 = 28 and the last at 13 * 4 = 52.
        EXPECT_EQ(function->oVft, static_cast<SHORT>((7 + i) * sizeof(void*)))
            << "after IDispatch's seven: " << i;
        EXPECT_EQ(function->elemdescFunc.tdesc.vt, VT_HRESULT) << i;
        const SHORT named = static_cast<SHORT>(want.parameters.size());
        // A result adds one trailing parameter: UseParameter has 1 + 1 = 2, SetParam 2 + 0 = 2. A
        // wrong count stops the test before the parameter array is indexed.
        ASSERT_EQ(function->cParams, named + (want.result != VT_EMPTY ? 1 : 0)) << i;
        for (SHORT p = 0; p < named; ++p) {
            const ELEMDESC& parameter = function->lprgelemdescParam[p];
            EXPECT_EQ(parameter.paramdesc.wParamFlags & (PARAMFLAG_FIN | PARAMFLAG_FOUT),
                      PARAMFLAG_FIN | PARAMFLAG_FOUT)
                << i << "/" << p;
            EXPECT_EQ(parameter.tdesc.vt, VT_PTR) << "passed by reference: " << i << "/" << p;
            EXPECT_EQ(parameter.paramdesc.wParamFlags & PARAMFLAG_FOPT, 0)
                << "not optional: " << i << "/" << p;
        }
        if (want.result != VT_EMPTY) {
            const ELEMDESC& result = function->lprgelemdescParam[named];
            EXPECT_EQ(result.paramdesc.wParamFlags & (PARAMFLAG_FOUT | PARAMFLAG_FRETVAL),
                      PARAMFLAG_FOUT | PARAMFLAG_FRETVAL)
                << i;
            // lptdesc is valid only for a pointer type, so this has to hold before the next line
            // follows it.
            ASSERT_EQ(result.tdesc.vt, VT_PTR) << i;
            EXPECT_EQ(result.tdesc.lptdesc->vt, want.result) << i;
        }
        // GetNames puts the method's name first and its parameters after it; the longest row here,
        // PrintMemoField, needs four entries.
        BSTR names[8] = {};
        UINT count = 0;
        ASSERT_EQ(vtablePart->GetNames(function->memid, names, 8, &count), S_OK);
        std::vector<std::wstring> got;
        for (UINT n = 0; n < count; ++n) {
            got.emplace_back(names[n], SysStringLen(names[n]));
            // The caller owns the returned strings; each is freed once copied.
            SysFreeString(names[n]);
        }
        std::vector<std::wstring> wanted_names{want.name};
        wanted_names.insert(wanted_names.end(), want.parameters.begin(), want.parameters.end());
        EXPECT_EQ(got, wanted_names) << "the result has no name: " << i;
        vtablePart->ReleaseFuncDesc(function);
    }

    // The class: creatable, _clsReport its one, default interface, no events.
    Ref<ITypeInfo> coclass;
    ASSERT_EQ(library->GetTypeInfoOfGuid(CLSID_clsReport, coclass.Put()), S_OK);
    ASSERT_EQ(coclass->GetTypeAttr(&attributes), S_OK);
    EXPECT_EQ(attributes->typekind, TKIND_COCLASS);
    EXPECT_NE(attributes->wTypeFlags & TYPEFLAG_FCANCREATE, 0);
    EXPECT_EQ(attributes->cImplTypes, 1);
    coclass->ReleaseTypeAttr(attributes);
    INT flags = 0;
    ASSERT_EQ(coclass->GetImplTypeFlags(0, &flags), S_OK);
    // Compared whole, not masked, so a source or restricted flag would fail too.
    EXPECT_EQ(flags, IMPLTYPEFLAG_FDEFAULT);
}

TEST_F(TypeLibraryTest, RegistrationNamesTheDllAsApartmentServer) {
    const std::string clsid = GuidText(CLSID_clsReport);
    EXPECT_EQ(RegistryText("Tallyleaf.clsReport\\CLSID"), clsid);
    EXPECT_EQ(RegistryText("CLSID\\" + clsid + "\\ProgID"), "Tallyleaf.clsReport");
    EXPECT_EQ(RegistryText("CLSID\\" + clsid + "\\InprocServer32", "ThreadingModel"), "Apartment");
    EXPECT_EQ(RegistryText("CLSID\\" + clsid + "\\TypeLib"), GuidText(LIBID_Tallyleaf));
    std::string server = RegistryText("CLSID\\" + clsid + "\\InprocServer32");
    // Paths on Windows ignore case, and so does this comparison. CompareStringA returns nonzero
    // for unequal strings as well, so the result must be compared with CSTR_EQUAL.
    EXPECT_EQ(CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, server.c_str(), -1,
                             (ComponentFolder() + "\\Tallyleaf.dll").c_str(), -1),
              CSTR_EQUAL)
        << server;
    // Only the presence of the entry is checked, not the path in it. Version 1.0 and locale 0 are
    // those passed to LoadRegTypeLib above.
    EXPECT_NE(RegistryText("TypeLib\\" + GuidText(LIBID_Tallyleaf) + "\\1.0\\0\\win32"), "<none>");
    EXPECT_EQ(RegistryText("Interface\\" + GuidText(IID__clsReport) + "\\TypeLib"),
              GuidText(LIBID_Tallyleaf));
}

TEST_F(TypeLibraryTest, VersionResourceNamesTheProductAndSelfRegistration) {
    const std::string dll = ComponentFolder() + "\\Tallyleaf.dll";
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(dll.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<char> data(size);
    ASSERT_TRUE(GetFileVersionInfoA(dll.c_str(), 0, size, data.data()));
    // VerQueryValueA returns a pointer into data, so the text is copied out. strnlen stops at the
    // null but never reads past the reported length.
    auto text = [&](const char* name) -> std::string {
        char* value = nullptr;
        UINT length = 0;
        std::string path = std::string("\\StringFileInfo\\040904B0\\") + name;
        if (!VerQueryValueA(data.data(), path.c_str(), reinterpret_cast<void**>(&value), &length))
            return "<none>";
        return length > 0 ? std::string(value, strnlen(value, length)) : std::string();
    };
    EXPECT_EQ(text("ProductName"), "Tallyleaf");
    EXPECT_EQ(text("InternalName"), "Tallyleaf");
    EXPECT_EQ(text("FileVersion"), "1.00.0014");
    EXPECT_EQ(text("ProductVersion"), "1.00.0014");
    EXPECT_NE(text("OLESelfRegister"), "<none>");
}

}  // namespace
}  // namespace tallyleaf::testing
