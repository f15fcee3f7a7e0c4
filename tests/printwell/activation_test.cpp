// The engine as a class server: registration of "Printwell.Report" in a
// temporary registry, creation by ProgID through the platform's activation,
// the factory's settings from the environment, and unloading.
#include "platform/activation.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "engines/report.h"
#include "platform/registry.h"
#include "platform/temp_registry.h"
#include "printwell/report.h"
#include "support.h"

// The tests call the library's entry points directly. The answers of DllCanUnloadNow are compared
// with objects made through activation, so both must reach the same loaded copy of the library.
extern "C" tallyleaf::platform::HRESULT DllCanUnloadNow();
extern "C" tallyleaf::platform::HRESULT DllGetClassObject(
    const tallyleaf::platform::Guid&, std::shared_ptr<tallyleaf::platform::ClassFactory>&);

namespace printwell {
namespace {

using namespace tallyleaf::platform;

const std::string kLibrary = std::string(TALLYLEAF_BINARY_DIR) + "/libprintwell.so";

// Sets an environment variable for one test.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
        // Copied into a string before setenv, because the pointer getenv gives may not survive a
        // change to the environment.
        if (const char* old = std::getenv(name)) previous_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment() {
        if (previous_)
            ::setenv(name_, previous_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive this object; the tests pass a literal.
    const char* name_;
    // Empty when the variable was not set at all, which the destructor restores with unsetenv; a
    // variable set to an empty text is put back as such.
    std::optional<std::string> previous_;
};

TEST(ActivationTest, RegistersAndIsCreatedByProgId) {
    tallyleaf::testing::TempRegistry registry;
    ASSERT_EQ(CallRegisterServer(kLibrary), S_OK);
    // Asked for in lower case although the class is "Printwell.Report": the lookup ignores case.
    auto found = FindClass("printwell.report");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->clsid, kReportClsid);
    EXPECT_TRUE(found->libraryPath.ends_with("/libprintwell.so")) << found->libraryPath;
    const std::string server = "CLSID\\" + kReportClsid.ToString() + "\\InprocServer32";
    EXPECT_EQ(GetTextValue(RegistryRoot::ClassesRoot, server, "ThreadingModel"), "Apartment");

    // The object the factory makes takes its settings from the environment.
    testing::TempFolder folder;
    const std::string definition =
        testing::WriteFile(folder.file("fixture.rdn"), testing::kFixtureDefinition);
    // Set before the object is created, since the factory reads it then; "trace:" and a path
    // choose the trace file mode checked below.
    ScopedEnvironment output("PRINTWELL_OUTPUT", "trace:" + folder.file("run.jsonl"));
    {
        // The block ends the life of the only reference, which turns the server's answer from
        // S_FALSE to S_OK.
        auto report = CreateObjectAs<tallyleaf::engines::Report>(tallyleaf::engines::kReportProgId);
        ASSERT_TRUE(report);
        EXPECT_NE(std::dynamic_pointer_cast<printwell::Report>(report), nullptr);
        EXPECT_EQ(report->OutputMode(), modes::kTraceFile);
        report->LoadDefinition(definition);
        report->PrintSection(report->GetSection("detail")->Name());
        report->EndReport();
        EXPECT_TRUE(report->Finished());
        EXPECT_EQ(DllCanUnloadNow(), S_FALSE);  // an object is alive
    }
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    EXPECT_EQ(testing::ReadLines(folder.file("run.jsonl")).size(), 3u);

    ASSERT_EQ(CallUnregisterServer(kLibrary), S_OK);
    EXPECT_FALSE(FindClass(kReportProgId));
}

TEST(ActivationTest, TheFactoryServesOnlyItsClassAndLocksTheServer) {
    std::shared_ptr<ClassFactory> factory;
    EXPECT_EQ(DllGetClassObject(Guid{}, factory), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_FALSE(factory);
    ASSERT_EQ(DllGetClassObject(kReportClsid, factory), S_OK);
    // No object exists here, so the lock alone keeps the server loaded. The factory is still held
    // when S_OK is expected: holding one does not count.
    factory->LockServer(true);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    factory->LockServer(false);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

}  // namespace
}  // namespace printwell
