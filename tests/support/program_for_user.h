// The tallyleaf program as another user can start it. The build's own when
// every folder above it lets others through; otherwise (a tree cloned into
// a private temporary folder, say) a copy of the program with the
// libraries, helpers and files it loads beside it, in a folder of the test
// that the user may enter. The copy is the same program: the component
// folder is wherever the program lies.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/run_command.h"
#include "support/temp_folder.h"

namespace tallyleaf::testing {

inline bool OthersMayEnterEveryFolderOf(const std::filesystem::path& folder) {
    for (std::filesystem::path part = folder;; part = part.parent_path()) {
        struct stat status {};
        if (::stat(part.c_str(), &status) != 0 || (status.st_mode & S_IXOTH) == 0) return false;
        if (part == part.parent_path()) return true;
    }
}

// `into` must outlive the runs of the program it holds.
inline std::string ProgramForAnotherUser(const TempFolder& into) {
    namespace fs = std::filesystem;
    const fs::path build = fs::absolute(BinaryFolder());
    if (OthersMayEnterEveryFolderOf(build)) return (build / "tallyleaf").string();
    const fs::path copy = into.path() / "bin";
    fs::create_directories(copy);
    for (const auto& entry : fs::directory_iterator(build)) {
        const std::string name = entry.path().filename().string();
        if (name == "tallyleaf" || name == "tallyleaf-jet-reader" || name.ends_with(".so") ||
            name.ends_with(".rdn") || name.ends_with(".bmp"))
            fs::copy_file(entry.path(), copy / name);
    }
    fs::permissions(into.path(), fs::perms(0755));
    fs::permissions(copy, fs::perms(0755));
    return (copy / "tallyleaf").string();
}

}  // namespace tallyleaf::testing
