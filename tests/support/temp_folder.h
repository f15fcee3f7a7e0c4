// A fresh folder under the system's temporary folder, removed at the end.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>
#ifdef _WIN32
#include <io.h>
#endif

namespace tallyleaf::testing {

// Creates a uniquely named folder on construction and deletes the whole tree on destruction, so a
// test's files last as long as the object. The other members work from the one stored path: a
// caller writes an entry by name and gets back the full path that read takes. Copying is disabled
// because two owners would delete the same folder.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tallyleaf-test-XXXXXX").string();
#ifdef _WIN32
        // No mkdtemp on Windows: a fresh name, then a folder that did not exist yet.
        for (int attempt = 0;; ++attempt) {
            std::string name = pattern;
            // create_directory returns false for a folder that already exists, so a name taken
            // meanwhile leads to another try from the unchanged pattern.
            if (_mktemp_s(name.data(), name.size() + 1) == 0 && std::filesystem::create_directory(name)) {
                path_ = name;
                break;
            }
            if (attempt == 100) throw std::runtime_error("cannot make a temporary folder");
        }
#else
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
        path_ = pattern;
#endif
    }
    ~TempFolder() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

    std::string write(const std::string& name, const std::string& content) const {
        // The temporary stream closes at the end of this statement, so the content is written out
        // before the path is returned.
        std::ofstream(path_ / name, std::ios::binary) << content;
        return file(name);
    }
    // The names of the entries in the folder.
    std::vector<std::string> names() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path_))
            names.push_back(entry.path().filename().string());
        return names;
    }
    static std::string read(const std::string& path) {
        // A file that cannot be opened reads as empty text, not as an error.
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    std::filesystem::path path_;
};

}  // namespace tallyleaf::testing
