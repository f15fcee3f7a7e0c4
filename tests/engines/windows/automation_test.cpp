// Automation values and errors between COM and the component: VARIANTs to
// Variants and back, and failed calls to numbered errors.
#include "platform/windows/automation.h"

#include <gtest/gtest.h>

namespace tallyleaf::platform {
namespace {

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
        VARIANT com;
        ToComVariant(value, com);
        EXPECT_EQ(FromComVariant(com), value);
        VariantClear(&com);
    }
}

TEST(Automation, OtherKindsWidenAndReferencesAreFollowed) {
    VARIANT number;
    VariantInit(&number);
    V_VT(&number) = VT_UI1;
    V_UI1(&number) = 200;
    EXPECT_EQ(FromComVariant(number), Variant(std::int16_t{200}));
    V_VT(&number) = VT_CY;
    V_CY(&number).int64 = 123450;  // 12.345
    EXPECT_EQ(FromComVariant(number), Variant(12.345));

    VARIANT inner;
    VariantInit(&inner);
    V_VT(&inner) = VT_BSTR;
    V_BSTR(&inner) = SysAllocString(L"T1");
    VARIANT reference;
    VariantInit(&reference);
    V_VT(&reference) = VT_VARIANT | VT_BYREF;
    V_VARIANTREF(&reference) = &inner;
    EXPECT_EQ(FromComVariant(reference), Variant("T1"));
    BSTR text = V_BSTR(&inner);
    V_VT(&reference) = VT_BSTR | VT_BYREF;
    V_BSTRREF(&reference) = &text;
    EXPECT_EQ(FromComVariant(reference), Variant("T1"));
    VariantClear(&inner);

    SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 0, 1);
    VARIANT arrayValue;
    VariantInit(&arrayValue);
    V_VT(&arrayValue) = VT_ARRAY | VT_I4;
    V_ARRAY(&arrayValue) = array;
    try {
        FromComVariant(arrayValue);
        ADD_FAILURE() << "an array is no value of the component";
    } catch (const Error& error) {
        EXPECT_EQ(error.number(), errors::kTypeMismatch);
    }
    VariantClear(&arrayValue);
}

TEST(Automation, FailedCallsBecomeNumberedErrors) {
    EXCEPINFO info{};
    info.scode = static_cast<SCODE>(0x800A0BD0);  // 3024
    info.bstrSource = SysAllocString(L"DAO.DBEngine");
    info.bstrDescription = SysAllocString(L"Could not find file 'C:\\property.mdb'.");
    Error fromException = ErrorFromHresult(DISP_E_EXCEPTION, &info);
    EXPECT_EQ(fromException.number(), 3024);
    EXPECT_EQ(fromException.source(), "DAO.DBEngine");
    EXPECT_EQ(fromException.description(), "Could not find file 'C:\\property.mdb'.");
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);

    Error control = ErrorFromHresult(static_cast<HRESULT>(0x800A01C9));
    EXPECT_EQ(control.number(), 457);
    EXPECT_EQ(control.description(), "This key is already associated with an element of this collection");
    Error other = ErrorFromHresult(static_cast<HRESULT>(0x80004005));
    EXPECT_EQ(other.number(), static_cast<std::int32_t>(0x80004005));
    EXPECT_EQ(other.description(), "Automation error 0x80004005");
}

TEST(Automation, TextsPassThroughTheAnsiCodePage) {
    Bstr text("apppath \xE9");  // é in the Western code page wine uses by default
    EXPECT_EQ(text.Text(), "apppath \xE9");
    EXPECT_EQ(TextOf(nullptr), "");
}

}  // namespace
}  // namespace tallyleaf::platform
