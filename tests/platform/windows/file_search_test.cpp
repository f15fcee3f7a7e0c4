// FileExists by FindFirstFileA: normal files are found; folders, hidden and
// system files, patterns and missing names are not.
#include "platform/file_search.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/windows/windows_api.h"

namespace tallyleaf::platform {
namespace {

// Each test works in a folder below the system's temporary path, with the process id in its name
// so that programs running side by side do not share it. Make puts files there and TearDown
// removes them by a fixed list of names. A test that makes a file under a new name must add it to
// that list, or the file stays and keeps the folder from being removed.
class FileSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        folder_ = std::string(temp) + "tallyleaf-file-search-" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(folder_.c_str(), nullptr);
    }
    void TearDown() override {
        for (const char* name : {"normal.rdn", "hidden.rdn", "system.rdn", "readonly.rdn"}) {
            std::string path = folder_ + "\\" + name;
            // Windows refuses to delete a read-only file, so the attributes are reset first. For
            // names the test did not make, both calls fail without effect.
            SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileA(path.c_str());
        }
        // RemoveDirectoryA removes only empty folders, so the inner one goes before the outer.
        RemoveDirectoryA((folder_ + "\\folder.rdn").c_str());
        RemoveDirectoryA(folder_.c_str());
    }
    std::string Make(const char* name, DWORD attributes) {
        std::string path = folder_ + "\\" + name;
        HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        CloseHandle(file);
        if (attributes != FILE_ATTRIBUTE_NORMAL) SetFileAttributesA(path.c_str(), attributes);
        return path;
    }

    std::string folder_;
};

TEST_F(FileSearchTest, OnlyNormalFilesCountAsPresent) {
    EXPECT_TRUE(FileExists(Make("normal.rdn", FILE_ATTRIBUTE_NORMAL)));
    EXPECT_TRUE(FileExists(Make("readonly.rdn", FILE_ATTRIBUTE_READONLY)));
    EXPECT_FALSE(FileExists(Make("hidden.rdn", FILE_ATTRIBUTE_HIDDEN)));
    EXPECT_FALSE(FileExists(Make("system.rdn", FILE_ATTRIBUTE_SYSTEM)));
    CreateDirectoryA((folder_ + "\\folder.rdn").c_str(), nullptr);
    EXPECT_FALSE(FileExists(folder_ + "\\folder.rdn"));
    EXPECT_FALSE(FileExists(folder_ + "\\missing.rdn"));
    // normal.rdn and readonly.rdn exist by now and match this pattern, so a search that took it as
    // it stands would find a file.
    EXPECT_FALSE(FileExists(folder_ + "\\*.rdn")) << "a pattern names no file";
    EXPECT_FALSE(FileExists(""));
}

}  // namespace
}  // namespace tallyleaf::platform
