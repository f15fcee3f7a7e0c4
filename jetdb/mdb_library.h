// The few things every user of libmdb (Debian's mdbtools) in this engine
// shares: its headers in the order C++ needs them, owning handles for its
// objects, and the lock that keeps its calls on one thread at a time.
//
// libmdb keeps some state of its own outside the handles (its options and
// debug flags are read once, lazily), so two threads opening two files at
// once are not safe without the lock. Reading a table is rare and short
// next to the queries that follow, so one lock for the process costs
// nothing that shows.
#pragma once

#include <memory>
#include <mutex>

// glib first: mdbtools.h includes it inside an extern "C" block, where the
// C++ parts of glib's headers do not compile; included before, it is skipped.
#include <glib.h>
#include <mdbtools.h>

namespace jetdb {

struct MdbHandleCloser {
    void operator()(MdbHandle* mdb) const { mdb_close(mdb); }
};
struct MdbTableFreer {
    void operator()(MdbTableDef* table) const { mdb_free_tabledef(table); }
};
struct GlibFreer {
    void operator()(void* memory) const { g_free(memory); }
};

using MdbHandlePtr = std::unique_ptr<MdbHandle, MdbHandleCloser>;
using MdbTablePtr = std::unique_ptr<MdbTableDef, MdbTableFreer>;
using GlibText = std::unique_ptr<char, GlibFreer>;
using GlibBytes = std::unique_ptr<void, GlibFreer>;

inline std::mutex& MdbLibraryLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace jetdb
