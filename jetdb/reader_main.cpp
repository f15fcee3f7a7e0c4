// tallyleaf-jet-reader: the process in which libmdb reads a Jet file for
// the engine (see jetdb/reader_process.h). It limits itself, opens the
// file, confines its system calls, and writes its answer in the framed form
// of jetdb/jet_answer.h on standard output; libmdb's warnings go to
// standard error, which the engine reads and summarises.
//
//   tallyleaf-jet-reader FILE
//
// answers the names of the user tables, then reads requests on standard
// input, each the 32-bit little-endian length of a table's name and the
// name, and answers each with that table, whole, until its input ends.
//
// It exits with _exit, never through the exit handlers: nothing of what
// libmdb left behind needs tidying in a process about to end.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "jetdb/jet_answer.h"
#include "jetdb/jet_reader.h"
#include "jetdb/reader_sandbox.h"

namespace {

// Standard output, written in large pieces.
class Output {
public:
    void Add(std::string_view bytes) {
        buffer_.append(bytes);
        if (buffer_.size() >= kPiece) Flush();
    }
    void Flush() {
        std::string_view rest(buffer_);
        while (!rest.empty()) {
            ssize_t written = ::write(STDOUT_FILENO, rest.data(), rest.size());
            if (written < 0 && errno == EINTR) continue;
            // The engine stopped reading: no one is left to answer.
            if (written <= 0) ::_exit(3);
            rest.remove_prefix(static_cast<std::size_t>(written));
        }
        buffer_.clear();
    }

private:
    static constexpr std::size_t kPiece = 64 << 10;
    std::string buffer_;
};

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "tallyleaf-jet-reader: %s: %s\n", what, std::strerror(errno));
    ::_exit(2);
}

// Reads exactly `size` bytes of standard input; false at its end.
bool ReadRequest(char* into, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::read(STDIN_FILENO, into, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        into += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tallyleaf-jet-reader FILE\n");
        ::_exit(2);
    }
    if (!jetdb::reader::LimitResources()) Fail("cannot limit its resources");
    auto reader = jetdb::reader::JetReader::OpenFile(argv[1]);
    if (!jetdb::reader::ConfineSystemCalls()) Fail("cannot confine its system calls");
    Output output;
    jetdb::answer::AnswerWriter writer([&](std::string_view bytes) { output.Add(bytes); });
    reader->AnswerCatalog(writer);
    output.Flush();
    for (;;) {
        unsigned char size[4];
        if (!ReadRequest(reinterpret_cast<char*>(size), sizeof size)) break;
        std::size_t length = size[0] | size[1] << 8 | size[2] << 16 | static_cast<std::size_t>(size[3]) << 24;
        if (length == 0 || length > jetdb::answer::kLongestName) ::_exit(4);
        std::string table(length, '\0');
        if (!ReadRequest(table.data(), length)) break;
        reader->AnswerTable(table, writer);
        output.Flush();
    }
    std::fflush(stderr);
    ::_exit(0);
}
