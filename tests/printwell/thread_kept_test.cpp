// ThreadKept: a worker thread's value is destroyed when the thread ends; the
// main thread's is left for the process's end (checked in a child process,
// whose exit would otherwise destroy it).
#include "printwell/thread_kept.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

namespace printwell {
namespace {

// Writes one byte to `fd` when destroyed (never for a moved-from value).
struct Telling {
    int fd = -1;
    Telling() = default;
    Telling(Telling&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    ~Telling() {
        if (fd >= 0) (void)!::write(fd, "d", 1);
    }
};

// Whether the value was destroyed: a byte in the pipe.
bool Destroyed(int readEnd) {
    char byte = 0;
    return ::read(readEnd, &byte, 1) == 1;
}

struct Pipe {
    int ends[2] = {-1, -1};
    Pipe() { EXPECT_EQ(::pipe(ends), 0); }
    ~Pipe() {
        for (int end : ends)
            if (end >= 0) ::close(end);
    }
    void CloseWriteEnd() { ::close(std::exchange(ends[1], -1)); }
};

TEST(ThreadKept, AWorkerThreadsValueIsDestroyedWhenTheThreadEnds) {
    Pipe pipe;
    std::thread([&] {
        thread_local ThreadKept<Telling> kept;
        kept.Get().fd = pipe.ends[1];
    }).join();
    pipe.CloseWriteEnd();
    EXPECT_TRUE(Destroyed(pipe.ends[0]));
}

TEST(ThreadKept, TheMainThreadsValueIsLeftToTheEndOfTheProcess) {
    for (const bool kept : {true, false}) {
        SCOPED_TRACE(kept ? "kept" : "a plain thread_local, for comparison");
        Pipe pipe;
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (kept) {
                thread_local ThreadKept<Telling> value;
                value.Get().fd = pipe.ends[1];
            } else {
                thread_local Telling value;
                value.fd = pipe.ends[1];
            }
            std::exit(0);  // runs the thread's destructors, as the end of main does
        }
        pipe.CloseWriteEnd();
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_EQ(Destroyed(pipe.ends[0]), !kept);
    }
}

}  // namespace
}  // namespace printwell
