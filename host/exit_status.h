// The exit status of the tallyleaf command, for scripts: what became of the
// report, or why there was none. README.md and tallyleaf(1) list the same
// table; tests/host/exit_status_test.cpp runs a case for each row.
#pragma once

namespace tallyleaf::host::exit_status {

inline constexpr int kDone = 0;           // printed or sent (or the command did its work)
inline constexpr int kError = 1;          // an error; in a batch, a report failed
inline constexpr int kUsage = 2;          // the command line cannot be used as given
inline constexpr int kRefused = 3;        // a message box of the report ended the run without output
inline constexpr int kNoDefinition = 4;   // no such report definition
inline constexpr int kInterrupted = 130;  // SIGINT (Ctrl-C)
inline constexpr int kTerminated = 143;   // SIGTERM

// 128 + the signal's number, as a shell reports a command a signal ended.
inline constexpr int ForSignal(int signal) { return 128 + signal; }

}  // namespace tallyleaf::host::exit_status
