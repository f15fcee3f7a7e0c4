// Tallyleaf.dll's life in a host's process: once no object lives,
// CoFreeUnusedLibraries unloads it (the module is gone from the process), and
// the next creation loads it again and works; the module state of a thread
// (module General's database engine, kept from one report to the next) is
// released when the thread ends, and every thread's when the DLL is unloaded.
//
// The module state is seen through its database engine: while these tests
// run, "DAO.DBEngine.36" names the recording database engine of
// PrintwellRecording.dll, which logs its creation and release.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "com_support.h"
#include "tallyleaf_h.h"

namespace tallyleaf::testing {
namespace {

constexpr const char* kDaoProgId = "DAO.DBEngine.36";
constexpr const char* kRecordingDatabaseEngine = "{3D0F6A19-8B2C-4E5D-A1F3-7C9E2B4D6A01}";

// "DAO.DBEngine.36" as the recording database engine while it lives.
class RecordingDao {
public:
    RecordingDao() {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, (std::string(kDaoProgId) + "\\CLSID").c_str(), &key),
                  ERROR_SUCCESS);
        EXPECT_EQ(
            RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(kRecordingDatabaseEngine),
                           static_cast<DWORD>(std::strlen(kRecordingDatabaseEngine) + 1)),
            ERROR_SUCCESS);
        RegCloseKey(key);
    }
    ~RecordingDao() { RegDeleteTreeA(HKEY_CLASSES_ROOT, kDaoProgId); }
    RecordingDao(const RecordingDao&) = delete;
    RecordingDao& operator=(const RecordingDao&) = delete;
};

bool Loaded() { return GetModuleHandleA("Tallyleaf.dll") != nullptr; }

long Count(const std::vector<std::string>& lines, const std::string& wanted) {
    return static_cast<long>(std::count(lines.begin(), lines.end(), wanted));
}

class ModuleLifetimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        definition_ = ComponentFolder() + "\\Lifetime.rdn";
        std::ofstream(definition_) << "a definition the recording engine does not read\n";
        log_ = ComponentFolder() + "\\module-lifetime.log";
        DeleteFileA(log_.c_str());
        SetEnvironmentVariableA("PRINTWELL_RECORDING_LOG", log_.c_str());
    }
    void TearDown() override {
        SetEnvironmentVariableA("PRINTWELL_RECORDING_LOG", nullptr);
        DeleteFileA(definition_.c_str());
        DeleteFileA(log_.c_str());
    }

    // A report run on `report`: it starts the database (the engine is
    // made, no database opens) and ends as a refused run.
    static void Run(_clsReport* report) {
        Text name(L"Lifetime");
        EXPECT_EQ(report->PrintReport(name.Address()), S_OK);
    }

    std::vector<std::string> Log() const { return Lines(log_); }

    RecordingDao dao;
    std::string definition_;
    std::string log_;
};

TEST_F(ModuleLifetimeTest, UnloadsAfterCoFreeUnusedLibrariesAndLoadsAgain) {
    Apartment apartment;
    for (int round = 1; round <= 2; ++round) {
        Ref<_clsReport> report;
        ASSERT_EQ(CoCreateInstance(CLSID_clsReport, nullptr, CLSCTX_INPROC_SERVER, IID__clsReport,
                                   report.PutVoid()),
                  S_OK)
            << "round " << round;
        ASSERT_TRUE(Loaded());
        VARIANT_BOOL used = VARIANT_FALSE;
        Text selector(L"bTenantEnabled");
        ASSERT_EQ(report->UseParameter(selector.Address(), &used), S_OK);
        EXPECT_EQ(used, VARIANT_TRUE);
        Run(report.Get());
        report.Reset();
        // The thread's module state keeps its database engine after the run.
        EXPECT_EQ(Count(Log(), "DBEngine Created"), round);
        EXPECT_EQ(Count(Log(), "DBEngine Released"), round - 1);
        EXPECT_TRUE(Loaded()) << "unloaded before it was asked";

        CoFreeUnusedLibraries();
        EXPECT_FALSE(Loaded()) << "round " << round;
        EXPECT_EQ(Count(Log(), "DBEngine Released"), round) << "the module state outlived the DLL";
    }
    EXPECT_TRUE(InOrder(Log(), {"DBEngine Created", "DBEngine Workspaces(0)",
                                "DBEngine OpenDatabase " + ComponentFolder() + "\\property.mdb", "Created",
                                "Released", "DBEngine Released", "DBEngine Created"}));
}

TEST_F(ModuleLifetimeTest, ThreadStateIsReleasedWhenTheThreadEnds) {
    Apartment apartment;
    // An object of this thread keeps the DLL loaded throughout.
    Ref<_clsReport> kept;
    ASSERT_EQ(
        CoCreateInstance(CLSID_clsReport, nullptr, CLSCTX_INPROC_SERVER, IID__clsReport, kept.PutVoid()),
        S_OK);

    std::vector<std::string> beforeTheEnd;
    std::thread worker([&] {
        Apartment own;
        {
            Ref<_clsReport> report;
            ASSERT_EQ(CoCreateInstance(CLSID_clsReport, nullptr, CLSCTX_INPROC_SERVER, IID__clsReport,
                                       report.PutVoid()),
                      S_OK);
            Run(report.Get());
        }
        CoFreeUnusedLibraries();
        beforeTheEnd = Log();
    });
    worker.join();
    EXPECT_EQ(Count(beforeTheEnd, "DBEngine Created"), 1);
    EXPECT_EQ(Count(beforeTheEnd, "DBEngine Released"), 0) << "released before the thread ended";
    EXPECT_EQ(Count(Log(), "DBEngine Released"), 1) << "not released when the thread ended";
    EXPECT_TRUE(Loaded());

    // This thread has no state of its own to release; the DLL goes.
    kept.Reset();
    CoFreeUnusedLibraries();
    EXPECT_FALSE(Loaded());
    EXPECT_EQ(Count(Log(), "DBEngine Released"), 1);
}

TEST_F(ModuleLifetimeTest, UnloadingReleasesTheStateOfEveryThread) {
    Apartment apartment;
    ASSERT_FALSE(Loaded()) << "an earlier test left the DLL loaded";
    using GetClassObject = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
    // A report on this thread and one on a thread that goes on living, each
    // through its own load of the DLL, not through COM's.
    auto reportThroughTheDll = [] {
        HMODULE dll = LoadLibraryA((ComponentFolder() + "\\Tallyleaf.dll").c_str());
        EXPECT_NE(dll, nullptr);
        auto getClassObject = reinterpret_cast<GetClassObject>(
            reinterpret_cast<void*>(GetProcAddress(dll, "DllGetClassObject")));
        Ref<IClassFactory> factory;
        EXPECT_EQ(getClassObject(CLSID_clsReport, IID_IClassFactory, factory.PutVoid()), S_OK);
        Ref<_clsReport> report;
        EXPECT_EQ(factory->CreateInstance(nullptr, IID__clsReport, report.PutVoid()), S_OK);
        Run(report.Get());
        return dll;
    };
    HMODULE held = LoadLibraryA((ComponentFolder() + "\\Tallyleaf.dll").c_str());
    ASSERT_NE(held, nullptr);
    HANDLE finish = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE ran = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::thread living([&] {
        Apartment own;
        FreeLibrary(reportThroughTheDll());
        SetEvent(ran);
        WaitForSingleObject(finish, INFINITE);
    });
    WaitForSingleObject(ran, INFINITE);
    HMODULE dll = reportThroughTheDll();
    EXPECT_EQ(Count(Log(), "DBEngine Created"), 2);
    EXPECT_EQ(Count(Log(), "DBEngine Released"), 0);

    FreeLibrary(dll);
    EXPECT_EQ(Count(Log(), "DBEngine Released"), 0);
    FreeLibrary(held);
    EXPECT_FALSE(Loaded());
    EXPECT_EQ(Count(Log(), "DBEngine Released"), 2) << "a thread's module state outlived the DLL";

    // The thread ends after the DLL went, without its code.
    SetEvent(finish);
    living.join();
    CloseHandle(finish);
    CloseHandle(ran);
    EXPECT_EQ(Count(Log(), "DBEngine Released"), 2);
}

}  // namespace
}  // namespace tallyleaf::testing
