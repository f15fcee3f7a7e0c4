// The cache folder from the engine's settings, whole-file writes through
// platform::AtomicFile, and keys from XXH3.
#include "printwell/engine_cache.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "platform/atomic_file.h"
#include "printwell/output_settings.h"

// The hash is compiled in, so no library of its own is loaded.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace printwell {
namespace {

namespace fs = std::filesystem;

// The cache's top folder, as the environment names it.
std::optional<fs::path> CacheRoot() {
    const std::optional<std::string> root = ReadCacheFolderSetting();
    if (!root) return std::nullopt;
    return fs::path(*root);
}

// Removes the oldest files of `folder` of the kind (extension) `kind`
// until at most `mostFiles` of them are left (the one just written is the
// newest); temporary files of writers that are still at work are left
// alone. Only files of one kind compete: the font folder's copies are its
// oldest files and are in use by every set made from them, so indexes
// written for other definitions or environments must never push them out
// (a print of another process would then find its fonts gone and draw
// boxes for its text).
void Prune(const fs::path& folder, const fs::path& kind, std::size_t mostFiles) {
    std::error_code error;
    std::vector<std::pair<fs::file_time_type, fs::path>> files;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.' || it->path().extension() != kind || !it->is_regular_file(error))
            continue;
        files.emplace_back(it->last_write_time(error), it->path());
    }
    if (files.size() <= mostFiles) return;
    std::sort(files.begin(), files.end());
    for (std::size_t i = 0; i + mostFiles < files.size(); ++i) fs::remove(files[i].second, error);
}

}  // namespace

std::optional<std::string> EngineCacheFolder(std::string_view kind) {
    const std::optional<fs::path> root = CacheRoot();
    if (!root) return std::nullopt;
    const fs::path folder = *root / kind;
    std::error_code error;
    if (fs::is_directory(folder, error)) return folder.string();
    // Made step by step so every new level is the user's alone.
    fs::path made;
    for (const fs::path& part : folder) {
        made /= part;
        if (!fs::exists(made, error) && ::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST)
            return std::nullopt;
    }
    if (!fs::is_directory(folder, error)) return std::nullopt;
    return folder.string();
}

void WriteCacheFile(const std::string& folder, const std::string& name, std::string_view contents,
                    std::size_t mostFiles) {
    tallyleaf::platform::AtomicFile file((fs::path(folder) / name).string(), 0600);
    if (file.error() || file.Write(contents)) return;
    // A cache file need not survive a crash: a damaged one is made again.
    if (file.Commit({.sync = false, .replace = true})) return;
    Prune(folder, fs::path(name).extension(), mostFiles);
}

std::optional<std::string> ReadCacheFile(const std::string& folder, const std::string& name) {
    // In one read of the size the file has: a stream read byte by byte
    // cost more than decoding the picture it holds.
    std::ifstream file(fs::path(folder) / name, std::ios::binary | std::ios::ate);
    if (!file) return std::nullopt;
    const std::streamoff size = file.tellg();
    if (size < 0) return std::nullopt;
    std::string contents(static_cast<std::size_t>(size), '\0');
    file.seekg(0);
    if (!file.read(contents.data(), size) || file.peek() != std::ifstream::traits_type::eof())
        return std::nullopt;
    return contents;
}

std::string ContentKey(std::string_view purpose, std::string_view contents) {
    // XXH3 reads a logo in microseconds, where a cryptographic hash took
    // longer than the rest of the picture's work; 128 bits keep accidental
    // collisions out of reach, and nothing here needs more.
    const XXH64_hash_t seed = XXH3_64bits(purpose.data(), purpose.size());
    const XXH128_hash_t hash = XXH3_128bits_withSeed(contents.data(), contents.size(), seed);
    return fmt::format("{:016x}{:016x}", hash.high64, hash.low64);
}

}  // namespace printwell
