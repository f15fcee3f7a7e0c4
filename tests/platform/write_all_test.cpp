// WriteAll: every byte through a pipe that takes less than it is given at a
// time, and the error of a pipe nobody reads.
#include "platform/write_all.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace tallyleaf::platform {
namespace {

TEST(WriteAllTest, WritesEveryByteAcrossShortWrites) {
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    // Larger than a pipe holds, so write() returns short while the reader
    // drains it.
    const std::string data(1 << 20, 'x');
    std::string received;
    std::thread reader([&] {
        char buffer[4096];
        for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;) received.append(buffer, n);
    });
    EXPECT_FALSE(WriteAll(pipe[1], data));
    ::close(pipe[1]);
    reader.join();
    ::close(pipe[0]);
    EXPECT_EQ(received.size(), data.size());
    EXPECT_EQ(received, data);
}

TEST(WriteAllTest, GivesTheErrorOfTheWriteThatFailed) {
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    ::close(pipe[0]);
    // The broken pipe is an error here, not a signal that ends the test.
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &previous);
    EXPECT_EQ(WriteAll(pipe[1], "lost"), std::errc::broken_pipe);
    ::sigaction(SIGPIPE, &previous, nullptr);
    ::close(pipe[1]);
    EXPECT_EQ(WriteAll(-1, "x"), std::errc::bad_file_descriptor);
    EXPECT_FALSE(WriteAll(-1, ""));
}

}  // namespace
}  // namespace tallyleaf::platform
