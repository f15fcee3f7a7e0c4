// The walls the Jet reader process puts up around itself before libmdb sees
// a byte of the file: resource limits (no core files, no files written, a
// cap on processor time and, outside the sanitizer builds, on address
// space), death with its parent, and, once the file is open, a seccomp
// filter that allows only what reading an open file and answering on a
// pipe need. Anything else (opening a file, a socket, starting a program)
// kills the process.
#pragma once

namespace jetdb::reader {

inline constexpr int kProcessorSeconds = 120;
inline constexpr unsigned long long kAddressSpaceBytes = 1ull << 30;

// Before the file is opened. Returns false (with errno) when a limit
// cannot be set.
bool LimitResources();

// After the file is opened: from here on only reading, writing to the
// open descriptors, memory management and exiting are allowed.
bool ConfineSystemCalls();

}  // namespace jetdb::reader
