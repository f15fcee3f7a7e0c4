// The print service's address and frames: the key follows the program and
// the environment (but the variables a shell changes on its own), requests
// come back whole with their descriptors, and broken frames are refused
// with no descriptor left open.
#include "host/service/service_messages.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host/service/service_address.h"
#include "support/temp_folder.h"

namespace tallyleaf::host::service {
namespace {

namespace fs = std::filesystem;
using platform::FileDescriptor;
using tallyleaf::testing::TempFolder;

// Checks how the print service is found and how a request, its descriptors and the answers cross a
// Unix socket. The address tests pass in made-up environments and folders and look at the names or
// the refusal that comes back. The message tests hold both ends of a socket pair in one process:
// what is written to one end is read from the other. Good requests go through SendRequest, while
// broken ones are put together by hand from Frame, Body and Write, so that they can break rules
// the real sender might keep. Refusals are also checked for descriptors left open.
std::optional<ServiceAddress> AddressOf(std::vector<std::string> entries) {
    std::vector<char*> environment;
    // The pointers lead into the strings of entries, which was taken by value and lives until the
    // call returns. The null pointer added below ends the list, as in environ.
    for (std::string& entry : entries) environment.push_back(entry.data());
    environment.push_back(nullptr);
    return ServiceAddressFor(environment.data());
}

TEST(ServiceAddressTest, TheKeyFollowsEveryVariableButTheShellsOwn) {
    const std::vector<std::string> base{"XDG_RUNTIME_DIR=/run/user/7", "HOME=/home/a", "LANG=C"};
    const auto address = AddressOf(base);
    ASSERT_TRUE(address);
    EXPECT_EQ(address->folder, "/run/user/7/tallyleaf");
    EXPECT_TRUE(address->socket.starts_with("/run/user/7/tallyleaf/print-")) << address->socket;
    EXPECT_TRUE(address->socket.ends_with(".sock"));
    // Cuts the five characters of ".sock", so both files must share one stem, key included.
    EXPECT_EQ(address->lock, address->socket.substr(0, address->socket.size() - 5) + ".lock");

    // The first list only changes the order. The second adds the variables a shell sets by itself
    // and TALLYLEAF_SERVICE, none of which may lead to another service.
    const std::vector<std::vector<std::string>> same{
        {"LANG=C", "HOME=/home/a", "XDG_RUNTIME_DIR=/run/user/7"},
        {"XDG_RUNTIME_DIR=/run/user/7", "HOME=/home/a", "LANG=C", "PWD=/tmp", "OLDPWD=/", "SHLVL=3",
         "_=/usr/bin/tallyleaf", "TALLYLEAF_SERVICE=on"},
    };
    for (const auto& entries : same) EXPECT_EQ(AddressOf(entries)->socket, address->socket);
    // Each list differs from the base in one point: a changed value, an added variable even though
    // it is empty, a missing one, and one whose name merely begins like another's.
    const std::vector<std::vector<std::string>> other{
        {"XDG_RUNTIME_DIR=/run/user/7", "HOME=/home/b", "LANG=C"},
        {"XDG_RUNTIME_DIR=/run/user/7", "HOME=/home/a", "LANG=C", "PRINTWELL_CACHE_DIR="},
        {"XDG_RUNTIME_DIR=/run/user/7", "HOME=/home/a"},
        {"XDG_RUNTIME_DIR=/run/user/7", "HOME=/home/a", "LANG=C", "LANGX=C"},
    };
    for (const auto& entries : other)
        EXPECT_NE(AddressOf(entries)->socket, address->socket) << entries.back();
    EXPECT_FALSE(AddressOf({"HOME=/home/a"})) << "no runtime folder, no service";
    EXPECT_FALSE(AddressOf({"XDG_RUNTIME_DIR=run/user/7"})) << "a relative runtime folder";
    EXPECT_FALSE(AddressOf({"XDG_RUNTIME_DIR="}));
}

TEST(ServiceAddressTest, TheSocketsFolderMustBeTheUsersAlone) {
    TempFolder folder;
    const std::string made = folder.file("made");
    // An empty answer means the folder can be used; otherwise the text says what is wrong.
    EXPECT_NE(PrivateFolderProblem(made, false), "") << "missing, and not to be made";
    EXPECT_EQ(PrivateFolderProblem(made, true), "");
    EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_all);
    // Asked again without leave to create, so the folder made a moment ago must be accepted as it
    // is.
    EXPECT_EQ(PrivateFolderProblem(made, false), "");

    fs::create_directory(folder.file("open"));
    // Sets the mode outright, since the umask would have a say at creation. Mode 0701 gives others
    // a single bit, and that is already too much.
    fs::permissions(folder.file("open"), fs::perms::owner_all | fs::perms::others_exec,
                    fs::perm_options::replace);
    EXPECT_NE(PrivateFolderProblem(folder.file("open"), true).find("mode must be 0700"), std::string::npos);
    folder.write("file", "x");
    EXPECT_NE(PrivateFolderProblem(folder.file("file"), true).find("is not a folder"), std::string::npos);
    // The link leads to the folder accepted above, so the link itself is the only ground for
    // refusal.
    fs::create_directory_symlink(made, folder.file("link"));
    EXPECT_NE(PrivateFolderProblem(folder.file("link"), true).find("is not a folder"), std::string::npos)
        << "a link is never followed to the socket";
}

class ServiceMessagesTest : public ::testing::Test {
protected:
    // Also called by hand in the last test, to start each broken frame on a new connection with no
    // bytes left over from the one before.
    void SetUp() override {
        int ends[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        client = FileDescriptor(ends[0]);
        service = FileDescriptor(ends[1]);
    }

    // The iterator's own descriptor is counted too. It is there in each count, so two counts can
    // still be compared.
    static std::size_t OpenDescriptors() {
        std::size_t count = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
        return count;
    }

    FileDescriptor client, service;
};

TEST_F(ServiceMessagesTest, ARequestArrivesWholeWithItsFolderAndStreams) {
    TempFolder folder;
    PrintRequest request;
    // A line break, a character of two bytes and an empty last argument would be lost or split if
    // the texts were told apart by a separator or cut at the end.
    request.arguments = {"tallyleaf", "print", "Rent Summary", "--param", "Note=two\nlines \xc4\x81", ""};
    request.environment = {"HOME=/home/a", "EMPTY=", "XDG_RUNTIME_DIR=/run/user/7"};
    request.umask = 027;
    request.niceness = 7;
    // Signal n has bit n - 1, so SIGHUP, number 1, is the lowest bit.
    request.ignoredSignals = std::uint64_t{1} << (SIGHUP - 1);
    request.limits = {{RLIMIT_AS, 1u << 30, RLIM_INFINITY}, {RLIMIT_NOFILE, 64, 4096}};
    FileDescriptor here(::open(folder.str().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    FileDescriptor err(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    // Two of the three streams are missing, which tests that the remaining one keeps its place.
    ASSERT_TRUE(SendRequest(client.get(), request, here.get(), {-1, -1, err.get()}));

    auto received = ReceiveRequest(service.get());
    ASSERT_TRUE(received);
    EXPECT_EQ(received->request.arguments, request.arguments);
    EXPECT_EQ(received->request.environment, request.environment);
    EXPECT_EQ(received->request.umask, 027u);
    EXPECT_EQ(received->request.niceness, 7);
    EXPECT_EQ(received->request.ignoredSignals, std::uint64_t{1} << (SIGHUP - 1));
    ASSERT_EQ(received->request.limits.size(), 2u);
    EXPECT_EQ(received->request.limits[1].resource, static_cast<std::uint32_t>(RLIMIT_NOFILE));
    EXPECT_EQ(received->request.limits[1].soft, 64u);
    EXPECT_EQ(received->request.limits[0].hard, RLIM_INFINITY);
    struct stat sent {
    }, got{};
    // A descriptor received over a socket gets a new number, so the folders are compared by inode.
    ASSERT_EQ(::fstat(here.get(), &sent), 0);
    ASSERT_EQ(::fstat(received->folder.get(), &got), 0);
    EXPECT_EQ(sent.st_ino, got.st_ino) << "another folder came";
    EXPECT_EQ(received->streams[0].get(), -1);
    EXPECT_EQ(received->streams[1].get(), -1);
    // Only one stream was sent, yet it must arrive at index 2 and not move up to the first free
    // place.
    EXPECT_GE(received->streams[2].get(), 0);

    // Both answers are sent before either is read. A stream socket keeps no boundaries, so
    // ReceiveAnswer must take exactly one answer and leave the next.
    ASSERT_TRUE(SendAnswer(service.get(), {Answer::Kind::Started, 4321}));
    ASSERT_TRUE(SendAnswer(service.get(), {Answer::Kind::Signalled, SIGINT}));
    const auto started = ReceiveAnswer(client.get());
    const auto ended = ReceiveAnswer(client.get());
    ASSERT_TRUE(started && ended);
    EXPECT_EQ(started->kind, Answer::Kind::Started);
    EXPECT_EQ(started->value, 4321);
    EXPECT_EQ(ended->kind, Answer::Kind::Signalled);
    EXPECT_EQ(ended->value, SIGINT);
    service.Close();
    EXPECT_FALSE(ReceiveAnswer(client.get())) << "the end of the connection is no answer";
}

// A frame as a client might write it: header fields and body given, so each
// case breaks one thing.
struct Frame {
    char magic[4] = {'T', 'L', 'P', 'Q'};
    std::uint32_t version = 1;
    std::int64_t bodySize = -1;  // -1: the body's own
    // One bit for each descriptor the header announces; 0b11 goes with two. The field below sets
    // how many are really sent, so the two can disagree.
    std::uint32_t present = 0;
    std::size_t descriptors = 0;
    std::string body;
};

class Body {
public:
    Body& Number(std::uint64_t value) {
        // Appends the eight bytes as they lie in memory, in the machine's own byte order.
        text.append(reinterpret_cast<const char*>(&value), sizeof value);
        return *this;
    }
    Body& Texts(const std::vector<std::string>& texts) {
        Number(texts.size());
        // A list is its count, then for each text the length and the bytes, with no terminator.
        for (const std::string& t : texts) Number(t.size()).text += t;
        return *this;
    }
    std::string text;
};

std::string GoodBody(std::uint64_t umask = 022, std::uint64_t resource = RLIMIT_AS, std::int64_t niceness = 0,
                     std::uint64_t ignored = 0) {
    // The order is fixed: arguments, environment, umask, nice value, ignored signals, number of
    // limits, then resource, soft and hard for the one limit. The nice value is shifted by 20 to
    // stay unsigned, so -20 to 19 become 0 to 39 and the refused 20 becomes 40.
    return Body()
        .Texts({"tallyleaf", "print"})
        .Texts({"A=1"})
        .Number(umask)
        .Number(static_cast<std::uint64_t>(niceness + 20))
        .Number(ignored)
        .Number(1)
        .Number(resource)
        .Number(1)
        .Number(2)
        .text;
}

bool Write(int socket, const Frame& frame) {
    // Four characters and three 32-bit numbers make 16 bytes without padding, so the struct can be
    // sent as it is.
    struct {
        char magic[4];
        std::uint32_t version, bodySize, present;
    } header{};
    std::memcpy(header.magic, frame.magic, 4);
    header.version = frame.version;
    // A negative size means the true one; any other value goes out even if it contradicts the
    // body.
    header.bodySize = frame.bodySize < 0 ? static_cast<std::uint32_t>(frame.body.size())
                                         : static_cast<std::uint32_t>(frame.bodySize);
    header.present = frame.present;
    // Keeps the descriptors open until sendmsg has passed them on and closes this side's copies on
    // return, so they do not disturb the caller's count.
    std::vector<FileDescriptor> sent;
    for (std::size_t i = 0; i < frame.descriptors; ++i)
        sent.emplace_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    iovec part{&header, sizeof header};
    // Holds at most eight descriptors. A case that sends more needs a larger buffer, as the loop
    // below does not check.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 8)] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    if (!sent.empty()) {
        message.msg_control = control;
        message.msg_controllen = CMSG_SPACE(sizeof(int) * sent.size());
        cmsghdr* rights = CMSG_FIRSTHDR(&message);
        rights->cmsg_level = SOL_SOCKET;
        rights->cmsg_type = SCM_RIGHTS;
        rights->cmsg_len = CMSG_LEN(sizeof(int) * sent.size());
        for (std::size_t i = 0; i < sent.size(); ++i) {
            const int fd = sent[i].get();
            // Copied as bytes because CMSG_DATA need not be aligned for an int.
            std::memcpy(CMSG_DATA(rights) + i * sizeof(int), &fd, sizeof fd);
        }
    }
    // The descriptors travel with the header; the body follows in a send of its own.
    if (::sendmsg(socket, &message, 0) != sizeof header) return false;
    return ::send(socket, frame.body.data(), frame.body.size(), 0) == static_cast<ssize_t>(frame.body.size());
}

TEST_F(ServiceMessagesTest, ABrokenRequestIsRefusedAndLeavesNoDescriptorOpen) {
    {
        // Proves that the unbroken frame is accepted. Without this, a mistake in GoodBody would
        // make each case below pass for the wrong reason.
        Frame good;
        good.body = GoodBody();
        good.present = 0b11;
        good.descriptors = 2;
        ASSERT_TRUE(Write(client.get(), good));
        EXPECT_TRUE(ReceiveRequest(service.get())) << "the frame the cases below break";
    }
    // Some cases only lie in the header: the body over the limit claims 8 MiB and one byte but
    // sends the usual few, and the one cut short claims ten bytes too many. The count beyond the
    // body announces 2^30 texts in a body of eight bytes.
    const std::vector<std::pair<const char*, std::function<void(Frame&)>>> cases = {
        {"another magic", [](Frame& f) { f.magic[3] = 'X'; }},
        {"another version", [](Frame& f) { f.version = 2; }},
        {"a body over the limit", [](Frame& f) { f.bodySize = (8 << 20) + 1; }},
        {"a body cut short", [](Frame& f) { f.bodySize = static_cast<std::int64_t>(f.body.size()) + 10; }},
        {"bytes after the body", [](Frame& f) { f.body += "x"; }},
        {"a count beyond the body", [](Frame& f) { f.body = Body().Number(1u << 30).text; }},
        {"a umask beyond 0777", [](Frame& f) { f.body = GoodBody(01000); }},
        {"no such resource", [](Frame& f) { f.body = GoodBody(022, RLIM_NLIMITS); }},
        {"a nice value beyond 19", [](Frame& f) { f.body = GoodBody(022, RLIMIT_AS, 20); }},
        {"SIGKILL ignored",
         [](Frame& f) { f.body = GoodBody(022, RLIMIT_AS, 0, std::uint64_t{1} << (SIGKILL - 1)); }},
        {"no command line",
         [](Frame& f) { f.body = Body().Texts({}).Texts({}).Number(0).Number(20).Number(0).Number(0).text; }},
        {"fewer descriptors than said", [](Frame& f) { f.descriptors = 1; }},
        {"more descriptors than said", [](Frame& f) { f.descriptors = 3; }},
        {"a descriptor beyond the four",
         [](Frame& f) {
             // Three bits are set and three descriptors sent, so the numbers agree and only the
             // fifth bit is wrong.
             f.present = 0b10011;
             f.descriptors = 3;
         }},
    };
    for (const auto& [what, breakIt] : cases) {
        SetUp();
        // Counted after SetUp, so the new socket pair is in both counts.
        const std::size_t before = OpenDescriptors();
        Frame frame;
        frame.body = GoodBody();
        frame.present = 0b11;
        frame.descriptors = 2;
        breakIt(frame);
        // The shutdown after it ends the stream, so a receiver still waiting for announced bytes
        // meets the end and does not block the test.
        Write(client.get(), frame);
        ::shutdown(client.get(), SHUT_WR);
        EXPECT_FALSE(ReceiveRequest(service.get())) << what;
        // Descriptors that came with a refused frame are already open in this process, so the
        // receiver has to close them itself.
        EXPECT_EQ(OpenDescriptors(), before) << what << ": a descriptor was left open";
    }
}

}  // namespace
}  // namespace tallyleaf::host::service
