// Automation values and errors between COM and the component: VARIANTs to
// Variants and back, texts between UTF-16 and UTF-8, and failed calls to
// numbered errors.
#include "platform/windows/automation.h"

#include <gtest/gtest.h>

namespace tallyleaf::platform {
namespace {

// Sends values out through ToComVariant and back through FromComVariant, and texts through Bstr
// and TextOf, expecting what comes back to equal what went in. The remaining tests cover the edges
// of that path: COM kinds that have no direct counterpart, HRESULTs turned into numbered errors,
// and texts that are not well-formed. COM memory made by hand is released by hand, so the
// conversions under test must neither free nor keep what they are given.
TEST(Automation, VariantsCrossBothWays) {
    const Variant values[] = {Variant(),
                              Variant(Null),
                              Variant(true),
                              Variant(false),
                              Variant(std::int16_t{-7}),
                              Variant(std::int32_t{123456}),
                              Variant(2.5),
                              Variant(Date{46387.5}),
                              Variant("Rent Summary"),
                              Variant("")};
    for (const auto& value : values) {
        // The VARIANT is passed on without VariantInit, so ToComVariant must treat it as output
        // only; clearing its old content first would act on garbage.
        VARIANT com;
        ToComVariant(value, com, "a value");
        EXPECT_EQ(FromComVariant(com, "a value"), value);
        // Needed for the text values, whose BSTR belongs to the VARIANT; for numbers and dates it
        // only resets the tag.
        VariantClear(&com);
    }
}

TEST(Automation, OtherKindsWidenAndReferencesAreFollowed) {
    VARIANT number;
    VariantInit(&number);
    V_VT(&number) = VT_UI1;
    V_UI1(&number) = 200;
    // VT_UI1 is unsigned, so 200 must stay 200; read as a signed byte it would turn into -56.
    EXPECT_EQ(FromComVariant(number, "a value"), Variant(std::int16_t{200}));
    V_VT(&number) = VT_CY;
    // A currency value is a 64-bit integer scaled by 10,000, so 123450 / 10000 gives the double
    // expected below.
    V_CY(&number).int64 = 123450;  // 12.345
    EXPECT_EQ(FromComVariant(number, "a value"), Variant(12.345));

    VARIANT inner;
    VariantInit(&inner);
    V_VT(&inner) = VT_BSTR;
    V_BSTR(&inner) = SysAllocString(L"T1");
    VARIANT reference;
    VariantInit(&reference);
    // With VT_BYREF the VARIANT only points at its target and owns nothing, which is why inner is
    // cleared at the end and reference is not.
    V_VT(&reference) = VT_VARIANT | VT_BYREF;
    V_VARIANTREF(&reference) = &inner;
    EXPECT_EQ(FromComVariant(reference, "a value"), Variant("T1"));
    // This copies the pointer, not the characters: text and inner share one string, which is freed
    // once, through inner.
    BSTR text = V_BSTR(&inner);
    V_VT(&reference) = VT_BSTR | VT_BYREF;
    V_BSTRREF(&reference) = &text;
    EXPECT_EQ(FromComVariant(reference, "a value"), Variant("T1"));
    VariantClear(&inner);

    SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 0, 1);
    VARIANT arrayValue;
    VariantInit(&arrayValue);
    // VT_ARRAY without VT_BYREF makes the VARIANT the owner of the array, so the VariantClear
    // below destroys it as well.
    V_VT(&arrayValue) = VT_ARRAY | VT_I4;
    V_ARRAY(&arrayValue) = array;
    try {
        FromComVariant(arrayValue, "a value");
        // ADD_FAILURE records the failure and carries on, so the array is still released if no
        // error is thrown.
        ADD_FAILURE() << "an array is no value of the component";
    } catch (const Error& error) {
        EXPECT_EQ(error.number(), errors::kTypeMismatch);
    }
    VariantClear(&arrayValue);
}

TEST(Automation, FailedCallsBecomeNumberedErrors) {
    EXCEPINFO info{};
    // The low 16 bits carry the error number: 0x0BD0 is 3024.
    info.scode = static_cast<SCODE>(0x800A0BD0);  // 3024
    info.bstrSource = SysAllocString(L"DAO.DBEngine");
    info.bstrDescription = SysAllocString(L"Could not find file 'C:\\property.mdb'.");
    // DISP_E_EXCEPTION says only that the details are in the EXCEPINFO, so number, source and
    // description must all come from there.
    Error fromException = ErrorFromHresult(DISP_E_EXCEPTION, &info);
    EXPECT_EQ(fromException.number(), 3024);
    EXPECT_EQ(fromException.source(), "DAO.DBEngine");
    EXPECT_EQ(fromException.description(), "Could not find file 'C:\\property.mdb'.");
    // The test frees both strings itself; if ErrorFromHresult freed them too, this would be a
    // double free.
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);

    // Without an EXCEPINFO the number has to come from the HRESULT itself, 0x01C9 being 457, and
    // the description from that number.
    Error control = ErrorFromHresult(static_cast<HRESULT>(0x800A01C9));
    EXPECT_EQ(control.number(), 457);
    EXPECT_EQ(control.description(), "This key is already associated with an element of this collection");
    Error other = ErrorFromHresult(static_cast<HRESULT>(0x80004005));
    // This code is not of the 0x800A form, so it is kept whole; as a signed 32-bit number it is
    // -2147467259.
    EXPECT_EQ(other.number(), static_cast<std::int32_t>(0x80004005));
    EXPECT_EQ(other.description(), "Automation error 0x80004005");
}

// Every text of whole characters crosses exactly, whatever the ANSI code
// page could hold.
TEST(Automation, TextsCrossAsUtf8AndUtf16Exactly) {
    const struct {
        const char* utf8;
        std::wstring utf16;
    } texts[] = {
        {"", L""},
        {"Rent Summary", L"Rent Summary"},
        {"\xC3\x84pfel", L"\u00C4pfel"},                                       // Äpfel
        {"\xC4\x81key", L"\u0101key"},                                         // ākey, not "akey"
        {"\xC4\x83key", L"\u0103key"},                                         // ăkey
        {"\xE4\xB8\xADkey", L"\u4E2Dkey"},                                     // 中key, not "?key"
        {"e\xCC\x81", L"e\u0301"},                                             // e and a combining acute
        {"\xF0\x90\x90\x80", std::wstring{wchar_t(0xD801), wchar_t(0xDC00)}},  // beyond U+FFFF
    };
    for (const auto& text : texts) {
        Bstr bstr(text.utf8, "a test text");
        // An empty text may be held as a null BSTR, for which SysStringLen gives 0. Taking the
        // length from the BSTR rather than from a terminator also catches surplus characters.
        EXPECT_EQ(std::wstring(bstr.Get() ? bstr.Get() : L"", SysStringLen(bstr.Get())), text.utf16)
            << text.utf8;
        EXPECT_EQ(bstr.Text("a test text"), text.utf8);
    }
    EXPECT_EQ(TextOf(nullptr, "a test text"), "");
}

// What is not whole characters is an error naming the text's purpose; only
// messages take the replacement character instead.
TEST(Automation, TextsThatAreNotWholeCharactersAreErrorsNamingTheirPurpose) {
    const std::wstring loneSurrogate = {L'k', wchar_t(0xD801), L'y'};
    BSTR lone = SysAllocStringLen(loneSurrogate.data(), static_cast<UINT>(loneSurrogate.size()));
    try {
        // 0xD801 opens a surrogate pair, but the next unit is 'y' and not a closing surrogate, so
        // there is no character to convert.
        TextOf(lone, "the parameter name");
        ADD_FAILURE() << "an unpaired surrogate became a text";
    } catch (const Error& error) {
        EXPECT_EQ(error.number(), errors::kInvalidProcedureCall);
        EXPECT_NE(error.description().find("the parameter name is not a text of whole UTF-16 characters"),
                  std::string::npos)
            << error.description();
    }
    EXPECT_EQ(Utf8ForMessage(loneSurrogate), "k\xEF\xBF\xBDy");
    SysFreeString(lone);

    try {
        // 0xE9 announces a three-byte UTF-8 sequence and the text ends right after it, so the
        // constructor itself has to throw.
        Bstr("caf\xE9", "the memo text");  // Latin-1 bytes, not UTF-8
        ADD_FAILURE() << "bytes that are not UTF-8 became a text";
    } catch (const Error& error) {
        EXPECT_EQ(error.number(), errors::kInvalidProcedureCall);
        EXPECT_NE(error.description().find("the memo text is not a text of whole UTF-8 characters"),
                  std::string::npos)
            << error.description();
    }
    EXPECT_EQ(WideForMessage("caf\xE9"), L"caf\uFFFD");
}

}  // namespace
}  // namespace tallyleaf::platform
