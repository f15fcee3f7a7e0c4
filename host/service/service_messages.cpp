// The request and answer frames, and the descriptors that go with a request.
#include "host/service/service_messages.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "platform/send_all.h"

namespace tallyleaf::host::service {
namespace {

// Turns requests and answers into bytes on a stream socket and back. A request is a fixed header,
// sent together with the descriptors, then a body whose size the header states; an answer is one
// twelve-byte frame. SendRequest fills the body through Writer, and ReceiveRequest takes it apart
// through Reader in the same field order, so a change to one side needs the same change to the
// other. Whatever arrives is checked before it is used, and a failed check gives nullopt.
constexpr char kRequestMagic[4] = {'T', 'L', 'P', 'Q'};
constexpr char kAnswerMagic[4] = {'T', 'L', 'P', 'A'};
// ReceiveRequest refuses any other number, so a changed request layout needs a new one here.
// Answers carry no version.
constexpr std::uint32_t kVersion = 1;
// Far above any command line and environment the kernel lets a program start with.
constexpr std::uint32_t kLargestBody = 8u << 20;
constexpr std::size_t kDescriptors = 4;  // the folder and three streams

struct Header {
    char magic[4];
    std::uint32_t version;
    std::uint32_t bodySize;
    std::uint32_t present;  // bit 0 the folder, bits 1-3 stdin, stdout, stderr
};

// Numbers take eight bytes whatever their type in the request, and a text is its length followed
// by its bytes without a terminator: "pdf" takes 8 + 3 = 11 bytes.
class Writer {
public:
    void Number(std::uint64_t value) { Bytes(&value, sizeof value); }
    void Text(const std::string& text) {
        Number(text.size());
        Bytes(text.data(), text.size());
    }
    void Texts(const std::vector<std::string>& texts) {
        Number(texts.size());
        for (const std::string& text : texts) Text(text);
    }
    const std::string& Body() const { return body_; }

private:
    void Bytes(const void* data, std::size_t size) { body_.append(static_cast<const char*>(data), size); }
    std::string body_;
};

// Keeps only a reference, so the body must outlive the reader. at_ never passes the body's end,
// which keeps the subtractions below from wrapping. After a false the position may lie inside a
// field, so reading must stop there.
class Reader {
public:
    explicit Reader(const std::string& body) : body_(body) {}
    bool Number(std::uint64_t& value) {
        if (body_.size() - at_ < sizeof value) return false;
        std::memcpy(&value, body_.data() + at_, sizeof value);
        at_ += sizeof value;
        return true;
    }
    bool Text(std::string& text) {
        std::uint64_t size = 0;
        // Compared with what is left rather than as at_ + size, which a huge size could wrap past
        // zero.
        if (!Number(size) || size > body_.size() - at_) return false;
        text.assign(body_, at_, size);
        at_ += size;
        return true;
    }
    bool Texts(std::vector<std::string>& texts) {
        std::uint64_t count = 0;
        // Each text takes at least its length's eight bytes.
        if (!Number(count) || count > (body_.size() - at_) / sizeof(std::uint64_t)) return false;
        // The bound above limits this allocation: with 80 bytes left, a count over 10 is refused
        // before anything is resized.
        texts.resize(count);
        for (std::string& text : texts)
            if (!Text(text)) return false;
        return true;
    }
    bool AtEnd() const { return at_ == body_.size(); }

private:
    const std::string& body_;
    std::size_t at_ = 0;
};

// A stream may hand over fewer bytes than asked for, so this reads on until size is reached. The
// peer closing early counts as failure; a size of 0 succeeds without reading.
bool ReceiveAll(int socket, char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t got = ::recv(socket, bytes, size, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        bytes += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace

using platform::SendAll;

bool SendRequest(int socket, const PrintRequest& request, int folder, const std::array<int, 3>& streams) {
    Writer writer;
    writer.Texts(request.arguments);
    writer.Texts(request.environment);
    writer.Number(request.umask);
    // Shifted so that -20 to 19 travels as 0 to 39: a nice value of -5 goes as 15, and the
    // receiver takes the 20 off again.
    writer.Number(static_cast<std::uint64_t>(request.niceness + 20));
    writer.Number(request.ignoredSignals);
    writer.Number(request.limits.size());
    for (const ResourceLimit& limit : request.limits) {
        writer.Number(limit.resource);
        writer.Number(limit.soft);
        writer.Number(limit.hard);
    }
    Header header{};
    std::memcpy(header.magic, kRequestMagic, sizeof header.magic);
    header.version = kVersion;
    header.bodySize = static_cast<std::uint32_t>(writer.Body().size());
    // Checked before the first send, so a size cut short by the cast above never reaches the peer.
    if (writer.Body().size() > kLargestBody) return false;

    int descriptors[kDescriptors];
    std::size_t count = 0;
    const int all[kDescriptors] = {folder, streams[0], streams[1], streams[2]};
    // Closes the gaps left by closed streams and records them in the bits: with stdin closed,
    // present is 1 + 4 + 8 = 13 and three descriptors go out.
    for (std::size_t i = 0; i < kDescriptors; ++i) {
        if (all[i] < 0) continue;
        header.present |= 1u << i;
        descriptors[count++] = all[i];
    }
    iovec part{&header, sizeof header};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kDescriptors)] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    if (count > 0) {
        message.msg_control = control;
        message.msg_controllen = CMSG_SPACE(sizeof(int) * count);
        cmsghdr* rights = CMSG_FIRSTHDR(&message);
        rights->cmsg_level = SOL_SOCKET;
        rights->cmsg_type = SCM_RIGHTS;
        rights->cmsg_len = CMSG_LEN(sizeof(int) * count);
        std::memcpy(CMSG_DATA(rights), descriptors, sizeof(int) * count);
    }
    ssize_t sent;
    // The descriptors need some ordinary data to travel with, here the header. MSG_NOSIGNAL turns
    // a vanished peer into an error instead of a SIGPIPE that could end the process.
    do sent = ::sendmsg(socket, &message, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    // A socket of the stream kind takes a header this small whole or not at all.
    if (sent != static_cast<ssize_t>(sizeof header)) return false;
    return SendAll(socket, writer.Body().data(), writer.Body().size());
}

std::optional<ReceivedRequest> ReceiveRequest(int socket) {
    ReceivedRequest received;
    Header header{};
    iovec part{&header, sizeof header};
    // Zeroed because the loop below also runs after a failed recvmsg: it then meets an empty
    // header that matches no level and ends.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kDescriptors)] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t got;
    do got = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    while (got < 0 && errno == EINTR);
    // Descriptors that came are owned before anything is checked, so a
    // broken request leaves none open.
    std::vector<platform::FileDescriptor> descriptors;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        const std::size_t n = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < n; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
            descriptors.emplace_back(fd);
        }
    }
    if (got <= 0) return std::nullopt;
    // Only the header's remaining bytes are read here; the descriptors came with its first part.
    if (static_cast<std::size_t>(got) < sizeof header &&
        !ReceiveAll(socket, reinterpret_cast<char*>(&header) + got,
                    sizeof header - static_cast<std::size_t>(got)))
        return std::nullopt;
    // MSG_CTRUNC means more control data came than the buffer holds, so some descriptors were
    // dropped.
    if (std::memcmp(header.magic, kRequestMagic, sizeof header.magic) != 0 || header.version != kVersion ||
        header.bodySize > kLargestBody || (message.msg_flags & MSG_CTRUNC) != 0)
        return std::nullopt;
    std::size_t expected = 0;
    for (std::size_t i = 0; i < kDescriptors; ++i) expected += (header.present >> i) & 1u;
    // With the bits and the number of descriptors equal, next below cannot run past the vector.
    if ((header.present >> kDescriptors) != 0 || expected != descriptors.size()) return std::nullopt;
    std::size_t next = 0;
    // Undoes the sender's packing: for present 13 the three descriptors become the folder, stdout
    // and stderr, and stdin's place stays unset.
    for (std::size_t i = 0; i < kDescriptors; ++i) {
        if (((header.present >> i) & 1u) == 0) continue;
        platform::FileDescriptor& into = i == 0 ? received.folder : received.streams[i - 1];
        into = std::move(descriptors[next++]);
    }

    std::string body(header.bodySize, '\0');
    if (!ReceiveAll(socket, body.data(), body.size())) return std::nullopt;
    Reader reader(body);
    PrintRequest& request = received.request;
    std::uint64_t umask = 0, niceness = 0, ignored = 0, limits = 0;
    // Ranges are checked on the full 64 bits, before the casts below could make a bad value look
    // good.
    if (!reader.Texts(request.arguments) || !reader.Texts(request.environment) || !reader.Number(umask) ||
        umask > 0777 || !reader.Number(niceness) || niceness > 39 || !reader.Number(ignored) ||
        !reader.Number(limits) || limits > 64)
        return std::nullopt;
    for (int signal = 1; signal <= 64; ++signal)
        if ((ignored >> (signal - 1) & 1u) != 0 && !IgnorableSignal(signal)) return std::nullopt;
    request.ignoredSignals = ignored;
    request.umask = static_cast<std::uint32_t>(umask);
    request.niceness = static_cast<std::int32_t>(niceness) - 20;
    request.limits.resize(limits);
    for (ResourceLimit& limit : request.limits) {
        std::uint64_t resource = 0;
        if (!reader.Number(resource) || resource >= RLIM_NLIMITS || !reader.Number(limit.soft) ||
            !reader.Number(limit.hard))
            return std::nullopt;
        limit.resource = static_cast<std::uint32_t>(resource);
    }
    // Bytes left over mean the two sides disagree about the layout.
    if (!reader.AtEnd() || request.arguments.empty()) return std::nullopt;
    return received;
}

// Magic, kind and value are copied to offsets 0, 4 and 8, so the frame does not depend on how
// Answer is laid out.
bool SendAnswer(int socket, const Answer& answer) {
    char frame[12];
    const auto kind = static_cast<std::uint32_t>(answer.kind);
    std::memcpy(frame, kAnswerMagic, 4);
    std::memcpy(frame + 4, &kind, 4);
    std::memcpy(frame + 8, &answer.value, 4);
    return SendAll(socket, frame, sizeof frame);
}

std::optional<Answer> ReceiveAnswer(int socket) {
    char frame[12];
    if (!ReceiveAll(socket, frame, sizeof frame) || std::memcmp(frame, kAnswerMagic, 4) != 0)
        return std::nullopt;
    std::uint32_t kind = 0;
    Answer answer;
    std::memcpy(&kind, frame + 4, 4);
    std::memcpy(&answer.value, frame + 8, 4);
    // Checked before the cast, and tied to the values of Answer::Kind: a kind added there is
    // refused until this range grows.
    if (kind < 1 || kind > 4) return std::nullopt;
    answer.kind = static_cast<Answer::Kind>(kind);
    return answer;
}

// -1 is a valid nice value as well as getpriority's error result, so errno is cleared first and
// decides. A failure counts as 0.
std::int32_t CurrentNiceness() {
    errno = 0;
    const int niceness = ::getpriority(PRIO_PROCESS, 0);
    return errno == 0 ? niceness : 0;
}

bool IgnorableSignal(int signal) {
    return signal >= 1 && signal <= 64 && signal < NSIG && signal != SIGKILL && signal != SIGSTOP;
}

// Passing no new action makes sigaction only report the present one. Signal 2 sets bit 1; a signal
// that sigaction refuses is left out.
std::uint64_t CurrentlyIgnoredSignals() {
    std::uint64_t ignored = 0;
    for (int signal = 1; signal <= 64; ++signal) {
        struct sigaction now {};
        if (IgnorableSignal(signal) && ::sigaction(signal, nullptr, &now) == 0 && now.sa_handler == SIG_IGN)
            ignored |= std::uint64_t{1} << (signal - 1);
    }
    return ignored;
}

// A limit that cannot be read is left out, so the list may be shorter; it stays well under the 64
// entries ReceiveRequest accepts.
std::vector<ResourceLimit> CurrentLimits() {
    std::vector<ResourceLimit> limits;
    for (int resource : {RLIMIT_AS, RLIMIT_DATA, RLIMIT_STACK, RLIMIT_CPU, RLIMIT_FSIZE, RLIMIT_NOFILE,
                         RLIMIT_CORE, RLIMIT_NPROC}) {
        rlimit limit{};
        if (::getrlimit(resource, &limit) == 0)
            limits.push_back({static_cast<std::uint32_t>(resource), limit.rlim_cur, limit.rlim_max});
    }
    return limits;
}

}  // namespace tallyleaf::host::service
