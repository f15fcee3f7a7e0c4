// What the Jet reader needs of libmdb (Debian's mdbtools): its headers in
// the order C++ needs them, and owning handles for its objects. libmdb is
// used only in the reader process (and the fuzz target), one file and one
// thread at a time.
#pragma once

#include <memory>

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

}  // namespace jetdb
