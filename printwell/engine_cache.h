// The engine's cache folder: files it makes once and reuses in later
// processes (a coded picture, the fonts a definition uses), so a process
// that prints one report does not make them again. It is PRINTWELL_CACHE_DIR
// when that is set (set but empty: no cache files at all), otherwise
// "printwell" in $XDG_CACHE_HOME, or in ~/.cache. Everything in it can be
// made again: a missing or unwritable folder, or a damaged file, only means
// the work is done again, never an error.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace printwell {

// The folder for files of `kind` ("pictures", "fonts"), made (mode 0700)
// when missing; nullopt when there is no cache or it cannot be made.
std::optional<std::string> EngineCacheFolder(std::string_view kind);

// Writes `contents` as the file `name` in `folder`, whole or not at all;
// keeps at most `mostFiles` files of its kind (its extension) there,
// removing the oldest of that kind; other kinds are left alone. Failures are
// ignored: the cache stays as it was.
void WriteCacheFile(const std::string& folder, const std::string& name, std::string_view contents,
                    std::size_t mostFiles);

// The contents of the file `name` in `folder`; nullopt when it cannot be read.
std::optional<std::string> ReadCacheFile(const std::string& folder, const std::string& name);

// A name for contents: a 128-bit hash (XXH3) of `purpose` and `contents`
// in hexadecimal. `purpose` names what is made and how ("picture 2"), so what
// another version of the engine made never matches.
std::string ContentKey(std::string_view purpose, std::string_view contents);

}  // namespace printwell
