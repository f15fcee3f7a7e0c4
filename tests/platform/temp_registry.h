// A pair of registry files in a fresh temporary folder for one test: points
// TALLYLEAF_REGISTRY and TALLYLEAF_USER_REGISTRY at them while it lives and
// restores the environment afterwards.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace tallyleaf::testing {

// The constructor makes the folder, derives both paths and keeps the old variable values before it
// sets the new ones; the destructor puts the environment back and then deletes the folder. Neither
// registry file is created here, so a test starts with both missing and can fill them through
// Write. The environment belongs to the whole process, so objects whose lives overlap must nest,
// and no other thread may use it while it changes.
class TempRegistry {
public:
    TempRegistry() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tallyleaf-registry-XXXXXX").string();
        folder_ = ::mkdtemp(pattern.data());
        machine_ = folder_ / "registry.reg";
        // The subfolder "user" does not exist yet: whatever writes this file first has to create
        // it, as Write does.
        user_ = folder_ / "user" / "user.reg";
        Save("TALLYLEAF_REGISTRY", savedMachine_);
        Save("TALLYLEAF_USER_REGISTRY", savedUser_);
        ::setenv("TALLYLEAF_REGISTRY", machine_.c_str(), 1);
        ::setenv("TALLYLEAF_USER_REGISTRY", user_.c_str(), 1);
    }
    ~TempRegistry() {
        Restore("TALLYLEAF_REGISTRY", savedMachine_);
        Restore("TALLYLEAF_USER_REGISTRY", savedUser_);
        // With an error code, a failed removal does not throw out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    TempRegistry(const TempRegistry&) = delete;
    TempRegistry& operator=(const TempRegistry&) = delete;

    const std::filesystem::path& folder() const { return folder_; }
    const std::filesystem::path& machineFile() const { return machine_; }
    const std::filesystem::path& userFile() const { return user_; }

    static void Write(const std::filesystem::path& path, const std::string& text) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string Read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    // An unset variable leaves the slot empty, which differs from a variable set to "": Restore
    // unsets the first and sets the second again.
    static void Save(const char* name, std::optional<std::string>& slot) {
        if (const char* value = ::getenv(name)) slot = value;
    }
    static void Restore(const char* name, const std::optional<std::string>& slot) {
        if (slot) {
            ::setenv(name, slot->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }

    std::filesystem::path folder_, machine_, user_;
    std::optional<std::string> savedMachine_, savedUser_;
};

}  // namespace tallyleaf::testing
