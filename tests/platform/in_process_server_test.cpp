// InProcessServer: the factory serves only its class, objects and locks keep
// the library loaded, and registration records the file that holds the
// anchor (here the test program itself) and removes it again.
#include "platform/in_process_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "platform/registry.h"
#include "platform/temp_registry.h"

namespace tallyleaf::platform {
namespace {

// Takes an InProcessServer through its life in a host: ask for a class factory by Guid, create
// objects, ask whether the library may unload, register and unregister. Each class entry carries
// one function that makes an object and one that reports how many are alive; the tests back both
// with an atomic counter that Counted raises and lowers. Unloading is then checked against that
// counter and against the locks taken through factories. Tests that register keep a TempRegistry
// in scope around those calls.
const Guid kClsid{0x1A2B3C4D, 0x5E6F, 0x4071, {0x82, 0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8, 0xF9}};
// Only the address is given to the servers; the value plays no part.
const int anchor = 0;

// Reports its own lifetime to a counter it does not own, so the counter must outlive the objects.
class Counted : public Object {
public:
    explicit Counted(std::atomic<long>& alive) : alive_(alive) { ++alive_; }
    ~Counted() override { --alive_; }

private:
    std::atomic<long>& alive_;
};

class InProcessServerTest : public ::testing::Test {
protected:
    // Declared before server, so it is constructed first and destroyed last; the lambdas in server
    // reach it through this.
    std::atomic<long> alive{0};
    InProcessServer server{
        {"Tallyleaf.ServerTest", kClsid, "Server test class",
         [this] { return std::make_shared<Counted>(alive); }, [this] { return alive.load(); }},
        &anchor};
};

TEST_F(InProcessServerTest, ServesOnlyItsClass) {
    std::shared_ptr<ClassFactory> factory;
    EXPECT_EQ(server.GetClassObject(Guid{}, factory), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_FALSE(factory);
    ASSERT_EQ(server.GetClassObject(kClsid, factory), S_OK);
    ASSERT_TRUE(factory);
    EXPECT_TRUE(std::dynamic_pointer_cast<Counted>(factory->CreateInstance()));
}

TEST_F(InProcessServerTest, LiveObjectsAndLocksKeepItLoaded) {
    std::shared_ptr<ClassFactory> factory;
    ASSERT_EQ(server.GetClassObject(kClsid, factory), S_OK);
    // The factory is still held here, so holding a factory alone does not keep the library loaded.
    EXPECT_EQ(server.CanUnloadNow(), S_OK);
    {
        ObjectRef object = factory->CreateInstance();
        EXPECT_EQ(server.CanUnloadNow(), S_FALSE);
    }
    EXPECT_EQ(server.CanUnloadNow(), S_OK);
    // Locks are counted, also across factories.
    std::shared_ptr<ClassFactory> second;
    ASSERT_EQ(server.GetClassObject(kClsid, second), S_OK);
    factory->LockServer(true);
    second->LockServer(true);
    factory->LockServer(false);
    // Two locks and one unlock leave one. It was taken through second, while the unlock came
    // through factory, so both must share one count.
    EXPECT_EQ(server.CanUnloadNow(), S_FALSE);
    second->LockServer(false);
    EXPECT_EQ(server.CanUnloadNow(), S_OK);
}

TEST_F(InProcessServerTest, RegistersTheFileThatHoldsTheAnchor) {
    tallyleaf::testing::TempRegistry registry;
    // canonical resolves the /proc link to the real path of the running program.
    const std::string program = std::filesystem::canonical("/proc/self/exe").string();
    EXPECT_EQ(server.LibraryPath(), program);
    ASSERT_EQ(server.Register(), S_OK);
    auto found = FindClass("Tallyleaf.ServerTest");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->clsid, kClsid);
    EXPECT_EQ(found->libraryPath, program);
    EXPECT_EQ(GetTextValue(RegistryRoot::ClassesRoot, "CLSID\\" + kClsid.ToString(), ""),
              "Server test class");
    ASSERT_EQ(server.Unregister(), S_OK);
    EXPECT_FALSE(FindClass("Tallyleaf.ServerTest"));
}

// A library with two classes: each factory makes its own class, an object of
// either keeps the library loaded, and registration covers both.
TEST(InProcessServerClassesTest, ServesEachOfItsClasses) {
    // Differs from kClsid in the first field only, 4E against 4D at its end.
    const Guid second{0x1A2B3C4E, 0x5E6F, 0x4071, {0x82, 0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8, 0xF9}};
    std::atomic<long> firstAlive{0}, secondAlive{0};
    InProcessServer server(
        {{"Tallyleaf.ServerTestOne", kClsid, "One", [&] { return std::make_shared<Counted>(firstAlive); },
          [&] { return firstAlive.load(); }},
         {"Tallyleaf.ServerTestTwo", second, "Two", [&] { return std::make_shared<Counted>(secondAlive); },
          [&] { return secondAlive.load(); }}},
        &anchor);
    std::shared_ptr<ClassFactory> factory;
    EXPECT_EQ(server.GetClassObject(Guid{}, factory), CLASS_E_CLASSNOTAVAILABLE);
    ASSERT_EQ(server.GetClassObject(second, factory), S_OK);
    {
        ObjectRef object = factory->CreateInstance();
        EXPECT_EQ(secondAlive.load(), 1);
        EXPECT_EQ(firstAlive.load(), 0);
        EXPECT_EQ(server.CanUnloadNow(), S_FALSE);
    }
    EXPECT_EQ(server.CanUnloadNow(), S_OK);

    tallyleaf::testing::TempRegistry registry;
    ASSERT_EQ(server.Register(), S_OK);
    EXPECT_EQ(FindClass("Tallyleaf.ServerTestOne")->clsid, kClsid);
    EXPECT_EQ(FindClass("Tallyleaf.ServerTestTwo")->clsid, second);
    ASSERT_EQ(server.Unregister(), S_OK);
    EXPECT_FALSE(FindClass("Tallyleaf.ServerTestOne"));
    EXPECT_FALSE(FindClass("Tallyleaf.ServerTestTwo"));
}

}  // namespace
}  // namespace tallyleaf::platform
