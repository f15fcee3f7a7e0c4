// The in-process server of libtallyleaf.so: its factory, registration,
// creation by ProgID, and DllCanUnloadNow.
#include <gtest/gtest.h>

#include <cstdlib>

#include "component/cls_report_interface.h"
#include "component/host_tools_interface.h"
#include "component/identity.h"
#include "platform/activation.h"
#include "platform/error.h"
#include "platform/registry.h"
#include "platform/temp_registry.h"
#include "support/temp_folder.h"

extern "C" {
// Exercises the library through its exported entry points. DllGetClassObject hands out a factory
// directly, while DllRegisterServer writes the entries that FindClass and CreateObjectAs then
// resolve by ProgID. DllCanUnloadNow is asked between the steps to show what keeps the library in
// use. The fixture holds a temporary registry, and the tests that register also unregister before
// they end.
tallyleaf::platform::HRESULT DllGetClassObject(const tallyleaf::platform::Guid& clsid,
                                               std::shared_ptr<tallyleaf::platform::ClassFactory>& factory);
tallyleaf::platform::HRESULT DllCanUnloadNow();
tallyleaf::platform::HRESULT DllRegisterServer();
tallyleaf::platform::HRESULT DllUnregisterServer();
}

namespace tallyleaf::component {
namespace {

using tallyleaf::testing::TempFolder;

class ClassFactoryTest : public ::testing::Test {
protected:
    tallyleaf::testing::TempRegistry registry;
    TempFolder folder;
};

TEST_F(ClassFactoryTest, FactoryServesOnlyItsClassAndCountsInstancesAndLocks) {
    std::shared_ptr<platform::ClassFactory> factory;
    EXPECT_EQ(DllGetClassObject(platform::Guid{}, factory), platform::CLASS_E_CLASSNOTAVAILABLE);
    ASSERT_EQ(DllGetClassObject(kClsReportClassId, factory), platform::S_OK);
    ASSERT_TRUE(factory);

    // The factory is still held here and the answer is S_OK: holding a factory does not count as
    // use, only its instances and locks do.
    EXPECT_EQ(DllCanUnloadNow(), platform::S_OK);
    {
        // The instance is released at the end of this block, which lets the library be unloaded
        // again.
        auto instance = factory->CreateInstance();
        EXPECT_TRUE(std::dynamic_pointer_cast<_clsReport>(instance));
        EXPECT_EQ(DllCanUnloadNow(), platform::S_FALSE);
    }
    EXPECT_EQ(DllCanUnloadNow(), platform::S_OK);
    // A lock keeps the library in use with no instance alive, until the matching
    // LockServer(false).
    factory->LockServer(true);
    EXPECT_EQ(DllCanUnloadNow(), platform::S_FALSE);
    factory->LockServer(false);
    EXPECT_EQ(DllCanUnloadNow(), platform::S_OK);
}

TEST_F(ClassFactoryTest, RegistersAndIsCreatedByProgId) {
    ASSERT_EQ(DllRegisterServer(), platform::S_OK);
    auto registration = platform::FindClass(kClsReportProgId);
    ASSERT_TRUE(registration);
    EXPECT_EQ(registration->clsid, kClsReportClassId);
    EXPECT_NE(registration->libraryPath.find("libtallyleaf.so"), std::string::npos);
    std::string file = TempFolder::read(registry.machineFile().string());
    EXPECT_NE(file.find("\"ThreadingModel\"=\"Apartment\""), std::string::npos);

    auto report = platform::CreateObjectAs<_clsReport>(kClsReportProgId);
    EXPECT_TRUE(report->UseParameter("bTenantEnabled"));
    EXPECT_FALSE(report->UseParameter("sTenantCode"));
    EXPECT_EQ(report->NumberFormatWithComma(), "0.00");
    report->SetParam("DateFrom", platform::Variant(platform::Date{46000}));
    try {
        // The date differs as well as the case of the name, so the refusal depends on the name
        // alone.
        report->SetParam("DATEFROM", platform::Variant(platform::Date{46001}));
        FAIL() << "expected error 457";
    } catch (const platform::Error& e) {
        EXPECT_EQ(e.number(), 457);
        // 457 is 0x1C9, and 0x800A0000 + 0x1C9 gives 0x800A01C9. The cast is needed because an
        // HRESULT is signed and this one is negative.
        EXPECT_EQ(static_cast<std::uint32_t>(e.hresult()), 0x800A01C9u);
        EXPECT_EQ(e.description(), "This key is already associated with an element of this collection");
    }
    // A missing definition: success, nothing else happens.
    EXPECT_NO_THROW(report->PrintReport("NoSuchReport"));

    ASSERT_EQ(DllUnregisterServer(), platform::S_OK);
    EXPECT_FALSE(platform::FindClass(kClsReportProgId));
}

// The host's tools are a class of their own in the same library: registered
// and unregistered with the report class, created by their ProgID, counted
// for unloading, and reaching the database as the reports do.
TEST_F(ClassFactoryTest, HostToolsAreAClassOfTheirOwn) {
    ASSERT_EQ(DllRegisterServer(), platform::S_OK);
    auto registration = platform::FindClass(kHostToolsProgId);
    ASSERT_TRUE(registration);
    EXPECT_EQ(registration->clsid, kHostToolsClassId);
    // Both ProgIDs have to lead to the same library file.
    EXPECT_EQ(registration->libraryPath, platform::FindClass(kClsReportProgId)->libraryPath);
    {
        auto tools = platform::CreateObjectAs<HostTools>(kHostToolsProgId);
        EXPECT_FALSE(std::dynamic_pointer_cast<_clsReport>(tools));
        EXPECT_EQ(DllCanUnloadNow(), platform::S_FALSE);
        // No database in the (empty) application folder: error 75, after the
        // data access showed why.
        ASSERT_EQ(platform::SetTextValue(platform::RegistryRoot::LocalMachine,
                                         "SOFTWARE\\Quillbrook\\Settings", "apppath", folder.str()),
                  platform::kRegistrySuccess);
        try {
            tools->ListTenancies({});
            // ADD_FAILURE records the failure and carries on, where FAIL would leave the test and
            // skip the unregistration below.
            ADD_FAILURE() << "a missing database was listed";
        } catch (const platform::Error& e) {
            EXPECT_EQ(e.number(), platform::errors::kPathFileAccess);
            EXPECT_NE(e.description().find("the database could not be opened"), std::string::npos);
        }
    }
    // The tools object went away with its block, so the error thrown by ListTenancies left nothing
    // behind that counts as use.
    EXPECT_EQ(DllCanUnloadNow(), platform::S_OK);
    ASSERT_EQ(DllUnregisterServer(), platform::S_OK);
    EXPECT_FALSE(platform::FindClass(kHostToolsProgId));
}

}  // namespace
}  // namespace tallyleaf::component
