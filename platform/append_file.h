// A file opened for appending, by its path as the component holds it
// (UTF-8): the error log. Open only while one entry is written.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace tallyleaf::platform {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using AppendFile = std::unique_ptr<std::FILE, FileCloser>;

// The file at `path` opened for appending bytes, created when missing; null
// when it cannot be opened.
AppendFile OpenForAppending(const std::string& path);

}  // namespace tallyleaf::platform
