// The messages about registry files that cannot be used as they are.
#include "platform/registry_problems.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "platform/unicode_text.h"

namespace tallyleaf::platform {

namespace {

// Puts the problems of a parsed registry file on standard error and remembers, for each path, what
// has been said. ReportRegistryFileProblems finds or creates the path's record under a static
// mutex, and the flags and the set in it decide whether a message is new. Line text passes through
// Printable before Say writes it. The set's key is line number and text together, so a line that
// is edited but still unreadable is reported again.
struct Reported {
    bool notRegistry = false;
    bool more = false;
    std::set<std::pair<std::size_t, std::string>> lines;
};

// A line as it can be shown on a terminal: control characters, and bytes
// that are not UTF-8, as \xNN.
std::string Printable(const std::string& text) {
    // Judged for the whole text: one invalid sequence makes each byte from 0x80 up come out
    // escaped, even those of well-formed characters.
    const bool utf8 = IsValidUtf8(text);
    std::string out;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || (!utf8 && byte >= 0x80)) {
            // Room for backslash, x, two digits and the terminating zero: byte 0x1B becomes \x1B.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

void Say(const std::string& text) {
    std::fprintf(stderr, "tallyleaf: %s\n", text.c_str());
    std::fflush(stderr);
}

}  // namespace

void ReportRegistryFileProblems(const std::string& path, const RegistryFile& file) {
    static std::mutex mutex;
    static std::map<std::string, Reported> reported;
    // A file without problems returns before the lock is taken and gets no record.
    if (file.IsRegistryFile() && file.problemCount() == 0) return;
    std::lock_guard lock(mutex);
    Reported& done = reported[path];
    if (!file.IsRegistryFile()) {
        if (done.notRegistry) return;
        done.notRegistry = true;
        Say(path +
            " is not a registry file: its first line is neither REGEDIT4 nor Windows Registry Editor "
            "Version 5.00. No setting is read from it, and it is left unchanged: what would be written "
            "there is not written. Give the file one of those first lines, or point TALLYLEAF_REGISTRY "
            "or TALLYLEAF_USER_REGISTRY at a registry file.");
        return;
    }
    for (const auto& problem : file.problems()) {
        if (!done.lines.emplace(problem.line, problem.text).second) continue;
        Say(path + ":" + std::to_string(problem.line) + ": " + problem.reason +
            "; the line is ignored and kept as it is until it is corrected: " + Printable(problem.text));
    }
    // problems() may hold fewer entries than problemCount() counts; with 25 counted and 20 held,
    // the message says 5.
    if (file.problemCount() > file.problems().size() && !done.more) {
        done.more = true;
        Say(path + ": " + std::to_string(file.problemCount() - file.problems().size()) +
            " more lines cannot be read; they are ignored and kept as they are.");
    }
}

}  // namespace tallyleaf::platform
