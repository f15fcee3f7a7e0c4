// ModulePath/ModuleFolder: the file that holds an address, and its folder.
#include "platform/module_folder.h"

#include <gtest/gtest.h>

#include "platform/windows/windows_api.h"

namespace tallyleaf::platform {
namespace {

// The address of this empty function lies in the test program itself, so the path the system gives
// for the running program is the expected answer.
void FunctionInThisProgram() {}

TEST(ModuleFolder, IsTheFolderOfTheFileThatHoldsTheAddress) {
    char program[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, program, MAX_PATH);
    const std::string path(program, length);
    EXPECT_EQ(ModulePath(reinterpret_cast<const void*>(&FunctionInThisProgram)), path);
    // The folder comes without its last backslash: "C:\t\a.exe" gives "C:\t".
    EXPECT_EQ(ModuleFolder(reinterpret_cast<const void*>(&FunctionInThisProgram)),
              path.substr(0, path.find_last_of('\\')));
}

}  // namespace
}  // namespace tallyleaf::platform
