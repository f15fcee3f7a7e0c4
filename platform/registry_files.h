// The registry's files on disk (Linux): a cache of parsed files, read again
// when a file changes on disk, and the one way a file changes: take its
// lock, read it as it is now, apply the change, and put the new file in its
// place. Used by registry.cpp only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/registry.h"
#include "platform/registry_file.h"

namespace tallyleaf::platform::registry_files {

struct LoadedFile {
    RegistryResult result = kRegistrySuccess;
    std::shared_ptr<const RegistryFile> file;  // an empty file when none exists
};

// The file as it is on disk now. A file that is not a registry file and
// lines that cannot be read are reported on standard error, once per process.
LoadedFile Load(const std::string& path);

// Whether this process may change the file: it is a registry file (or none
// exists yet), it or its folder may be written, and no test marked it.
bool IsWritable(const std::string& path);

// Takes "<path>.lock" exclusively, reads the file as it is now, applies
// `change` and replaces the file, so writers in this and other processes
// never lose each other's values. Nothing is written unless `change`
// answers success; 5 when the file may not be changed.
RegistryResult Modify(const std::string& path, const std::function<RegistryResult(RegistryFile&)>& change);

void SetReadOnlyForTesting(const std::string& path, bool readOnly);

}  // namespace tallyleaf::platform::registry_files
