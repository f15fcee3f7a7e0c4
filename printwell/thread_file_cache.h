// A per-thread cache of what the engine makes from a file (a parsed
// definition, a decoded picture), so a thread that prints the same report
// many times reads each file once. An entry is used only while the file is
// the same one, same size and same modification time; any change, or a file
// that cannot be looked at, makes the caller build it again. Each thread has
// its own entries, so the objects need not be shareable between threads.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/file_stamp.h"
#include "printwell/thread_kept.h"

namespace printwell {

template <typename Value>
class ThreadFileCache {
public:
    // The value made from `path`: the cached one while the file is
    // unchanged, otherwise `make()`'s, kept when the file could be looked at.
    static Value Get(const std::string& path, const std::function<Value()>& make) {
        auto& entries = Entries();
        const std::optional<tallyleaf::platform::FileStamp> stamp = tallyleaf::platform::FileStamp::Of(path);
        if (stamp) {
            if (auto it = entries.find(path); it != entries.end() && it->second.stamp == *stamp)
                return it->second.value;
        }
        Value value = make();
        if (stamp) entries.insert_or_assign(path, Entry{*stamp, value});
        return value;
    }

private:
    struct Entry {
        tallyleaf::platform::FileStamp stamp;
        Value value;
    };

    static std::map<std::string, Entry>& Entries() {
        thread_local ThreadKept<std::map<std::string, Entry>> entries;
        return entries.Get();
    }
};

}  // namespace printwell
