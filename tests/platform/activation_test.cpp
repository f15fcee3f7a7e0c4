// Object activation: GUID text, registration into the registry files, and
// creation by ProgID through a real server library built with the tests.
#include "platform/activation.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/fixtures/test_server.h"
#include "platform/registry.h"
#include "platform/temp_registry.h"

namespace tallyleaf::platform {
namespace {

using testing::kTestServerClsid;
using testing::kTestServerProgId;
using testing::TempRegistry;

// Registers a test class through a server library built with the tests, looks it up again and
// creates objects from it. Registration writes text values either under the machine-wide classes
// or under Software\Classes of the current user; FindClass turns a ProgID into a class id and a
// library path, and CreateObject loads that library and asks it for the class. The tests share
// these constants and the process environment, whose TALLYLEAF_ variables choose the registry
// files. A test that registers or creates makes a TempRegistry first, and changes those variables
// after that.
const std::string kServerPath = std::string(TALLYLEAF_BINARY_DIR) + "/libtallyleaf-test-server.so";
// A library that loads but serves no class.
const std::string kNotAServerPath = std::string(TALLYLEAF_BINARY_DIR) + "/libtallyleaf-platform.so";
// Upper case and braces as ToString writes them; the registry key names below are built from this
// text.
constexpr const char* kServerClsidText = "{5E1F0C3A-7D21-4B8E-9A10-3C55E247810F}";

TEST(GuidTest, TextRoundTripAndMalformedForms) {
    // Lower-case digits on purpose: Parse has to accept them while ToString answers in upper case,
    // so the round trip normalises the text instead of echoing it.
    auto guid = Guid::Parse("{5e1f0c3a-7d21-4b8e-9a10-3c55e247810f}");
    ASSERT_TRUE(guid);
    EXPECT_EQ(*guid, kTestServerClsid);
    EXPECT_EQ(guid->ToString(), kServerClsidText);
    // Besides the empty text, each form breaks one rule: no braces, a last group of 11 digits
    // instead of 12, a G that is no hex digit, a first hyphen one place late (the length is still
    // right), and a character after the closing brace.
    for (const char* bad :
         {"", "5E1F0C3A-7D21-4B8E-9A10-3C55E247810F", "{5E1F0C3A-7D21-4B8E-9A10-3C55E247810}",
          "{5E1F0C3A-7D21-4B8E-9A10-3C55E247810G}", "{5E1F0C3A7-D21-4B8E-9A10-3C55E247810F}",
          "{5E1F0C3A-7D21-4B8E-9A10-3C55E247810F}x"}) {
        EXPECT_FALSE(Guid::Parse(bad)) << bad;
    }
}

TEST(ActivationTest, RegistersMachineWideAndCreatesByProgId) {
    TempRegistry temp;
    ASSERT_EQ(CallRegisterServer(kServerPath), S_OK);
    const std::string clsidKey = std::string("CLSID\\") + kServerClsidText;
    // The entries link both ways: the ProgID key leads to the class id, and the class id's key
    // leads back to the ProgID and on to the library.
    EXPECT_EQ(GetTextValue(RegistryRoot::ClassesRoot, "Tallyleaf.TestServer\\CLSID", ""), kServerClsidText);
    EXPECT_EQ(GetTextValue(RegistryRoot::ClassesRoot, clsidKey, ""), "Tallyleaf test server");
    EXPECT_EQ(GetTextValue(RegistryRoot::ClassesRoot, clsidKey + "\\ProgID", ""), kTestServerProgId);
    auto server = GetTextValue(RegistryRoot::ClassesRoot, clsidKey + "\\InprocServer32", "");
    ASSERT_TRUE(server);
    // Only the end is compared, so the test does not depend on how the folder part is spelled in
    // the registry.
    EXPECT_TRUE(server->ends_with("/libtallyleaf-test-server.so")) << *server;
    EXPECT_EQ(GetTextValue(RegistryRoot::ClassesRoot, clsidKey + "\\InprocServer32", "ThreadingModel"),
              "Apartment");
    // The machine-wide write succeeded, so the per-user file must not even have been created.
    EXPECT_FALSE(std::filesystem::exists(temp.userFile()));

    // Registered with capitals and looked up in lower case: ProgIDs match whatever their letter
    // case.
    auto found = FindClass("tallyleaf.testserver");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->clsid, kTestServerClsid);
    EXPECT_EQ(found->libraryPath, *server);
    EXPECT_EQ(CreateObjectAs<testing::Greeter>(kTestServerProgId)->Greet("Ann"), "Hello, Ann");

    ASSERT_EQ(CallUnregisterServer(kServerPath), S_OK);
    EXPECT_FALSE(FindClass(kTestServerProgId));
    // The class id's branch is checked as well as the ProgID, because a lookup by ProgID alone
    // would not notice entries left behind there.
    EXPECT_FALSE(GetTextValue(RegistryRoot::ClassesRoot, clsidKey + "\\InprocServer32", ""));
}

TEST(ActivationTest, UserWhoCannotWriteTheMachineFileRegistersPerUser) {
    TempRegistry temp;
    ::setenv("TALLYLEAF_REGISTRY", "/proc/tallyleaf-none/registry.reg", 1);
    // Nobody can create a folder under /proc, not even root, whom permission bits would not stop.
    // Registration still answers S_OK because it falls back to the user's own classes.
    ASSERT_EQ(CallRegisterServer(kServerPath), S_OK);
    EXPECT_EQ(GetTextValue(RegistryRoot::CurrentUser, "Software\\Classes\\Tallyleaf.TestServer\\CLSID", ""),
              kServerClsidText);
    EXPECT_EQ(CreateObjectAs<testing::Greeter>(kTestServerProgId)->Greet("Bo"), "Hello, Bo");

    // Registered later machine-wide, the per-user entries no longer hide it.
    ::setenv("TALLYLEAF_REGISTRY", temp.machineFile().c_str(), 1);
    // The same call with a writable machine file has to do two things: write the entries there and
    // drop the per-user ones, which would otherwise go on taking precedence.
    ASSERT_EQ(CallRegisterServer(kServerPath), S_OK);
    EXPECT_FALSE(
        GetTextValue(RegistryRoot::CurrentUser, "Software\\Classes\\Tallyleaf.TestServer\\CLSID", ""));
    EXPECT_TRUE(GetTextValue(RegistryRoot::ClassesRoot, "Tallyleaf.TestServer\\CLSID", ""));

    ::setenv("TALLYLEAF_USER_REGISTRY", "/proc/tallyleaf-none/user.reg", 1);
    ::setenv("TALLYLEAF_REGISTRY", "/proc/tallyleaf-none/registry.reg", 1);
    // With neither file writable there is no fallback left, and the failure comes back as a result
    // code, not as an exception.
    EXPECT_EQ(RegisterClass("Nowhere.Class", kTestServerClsid, kServerPath), SELFREG_E_CLASS);
}

TEST(ActivationTest, PerUserClassesComeFirst) {
    TempRegistry temp;
    const std::string clsidKey = std::string("CLSID\\") + kServerClsidText;
    ASSERT_EQ(SetTextValue(RegistryRoot::ClassesRoot, "Tallyleaf.TestServer\\CLSID", "", kServerClsidText),
              0);
    // No library exists at this path, so the creation below can succeed only if the per-user path
    // is the one used.
    ASSERT_EQ(
        SetTextValue(RegistryRoot::ClassesRoot, clsidKey + "\\InprocServer32", "", "/missing/libold.so"), 0);
    ASSERT_EQ(SetTextValue(RegistryRoot::CurrentUser, "Software\\Classes\\" + clsidKey + "\\InprocServer32",
                           "", kServerPath),
              0);
    // The ProgID is found machine-wide and the library per user, so precedence is settled key by
    // key, not by choosing one root for the whole lookup.
    EXPECT_EQ(FindClass(kTestServerProgId)->libraryPath, kServerPath);
    EXPECT_EQ(CreateObjectAs<testing::Greeter>(kTestServerProgId)->Greet("Cy"), "Hello, Cy");
}

TEST(ActivationTest, FailuresAreError429NamingProgIdAndCause) {
    TempRegistry temp;
    const Guid otherClsid = *Guid::Parse("{00000000-1111-2222-3333-444444444444}");
    // RegisterClass accepts a path that cannot be loaded; the failure surfaces only when an object
    // is created.
    ASSERT_EQ(RegisterClass("Test.Missing", otherClsid, "/no/such/libmissing.so"), S_OK);
    ASSERT_EQ(RegisterClass("Test.NotAServer", *Guid::Parse("{00000000-1111-2222-3333-555555555555}"),
                            kNotAServerPath),
              S_OK);
    ASSERT_EQ(
        RegisterClass("Test.WrongClass", *Guid::Parse("{00000000-1111-2222-3333-666666666666}"), kServerPath),
        S_OK);
    // The cases follow the stages of a creation: finding the class, loading its library, finding
    // the export, and asking it for the class. The cause is a fragment to search for, as the
    // loader's own message may follow it.
    struct Case {
        const char* progId;
        std::string cause;
    } const cases[] = {
        {"Printwell.Report",
         "the class is not registered. Register its library with 'tallyleaf register LIBRARY'."},
        {"Test.Missing", "library '/no/such/libmissing.so' cannot be loaded: "},
        {"Test.NotAServer", "' does not export DllGetClassObject"},
        {"Test.WrongClass", "' does not serve the class {00000000-1111-2222-3333-666666666666}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.progId);
        try {
            CreateObject(c.progId);
            // A non-fatal failure, so the remaining cases still run.
            ADD_FAILURE() << "created";
        } catch (const Error& e) {
            EXPECT_EQ(e.number(), 429);
            EXPECT_TRUE(e.description().starts_with(std::string("ActiveX component can't create object '") +
                                                    c.progId + "': "))
                << e.description();
            EXPECT_NE(e.description().find(c.cause), std::string::npos) << e.description();
        }
    }
}

TEST(ActivationTest, CallingServerExportsOfWhatIsNoServerIsError429) {
    // The path is given directly, so no registry entry is involved. Both failures carry number
    // 429, and only the description tells a library that cannot be loaded from one that lacks the
    // export.
    for (const auto& [path, cause] : {std::pair{std::string("/no/such/lib.so"), "it cannot be loaded"},
                                      std::pair{kNotAServerPath, "does not export DllRegisterServer"}}) {
        try {
            CallRegisterServer(path);
            ADD_FAILURE() << path;
        } catch (const Error& e) {
            EXPECT_EQ(e.number(), 429);
            EXPECT_NE(e.description().find("'" + path + "'"), std::string::npos) << e.description();
            EXPECT_NE(e.description().find(cause), std::string::npos) << e.description();
        }
    }
}

}  // namespace
}  // namespace tallyleaf::platform
