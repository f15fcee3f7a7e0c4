// The warm-up print: a sample database, settings and output of its own in a
// temporary folder, the process's streams and environment put back after.
#include "host/service/warm_up.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <vector>

#include "host/sample_database.h"
#include "host/single_thread.h"
#include "platform/file_descriptor.h"
#include "platform/registry.h"
#include "platform/thread_state.h"

namespace tallyleaf::host::service {
namespace {

using platform::FileDescriptor;

// Variables the warm-up sets or clears while it prints, put back after: the
// settings stores, and a trace the user's environment may ask every print for.
class WarmUpEnvironment {
public:
    explicit WarmUpEnvironment(const std::string& folder) {
        Set("TALLYLEAF_REGISTRY", folder + "/registry.reg");
        Set("TALLYLEAF_USER_REGISTRY", folder + "/user.reg");
        Set("PRINTWELL_TRACE", std::nullopt);
    }
    ~WarmUpEnvironment() {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    WarmUpEnvironment(const WarmUpEnvironment&) = delete;
    WarmUpEnvironment& operator=(const WarmUpEnvironment&) = delete;

private:
    void Set(const std::string& name, const std::optional<std::string>& value) {
        const char* before = std::getenv(name.c_str());
        saved_.emplace_back(name, before ? std::optional<std::string>(before) : std::nullopt);
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The standard streams pointed at /dev/null while the warm-up prints, so
// its messages never reach the service's log or terminal.
class QuietStreams {
public:
    QuietStreams() {
        FileDescriptor null(::open("/dev/null", O_RDWR | O_CLOEXEC));
        for (int fd = 0; fd < 3; ++fd) {
            saved_[fd] = FileDescriptor(::fcntl(fd, F_DUPFD_CLOEXEC, 3));
            if (null.get() >= 0) ::dup2(null.get(), fd);
        }
    }
    ~QuietStreams() {
        for (int fd = 0; fd < 3; ++fd) {
            if (saved_[fd].get() >= 0)
                ::dup2(saved_[fd].get(), fd);
            else
                ::close(fd);
        }
    }
    QuietStreams(const QuietStreams&) = delete;
    QuietStreams& operator=(const QuietStreams&) = delete;

private:
    FileDescriptor saved_[3];
};

std::string TemporaryRoot() {
    const char* chosen = std::getenv("TMPDIR");
    return chosen && chosen[0] == '/' ? chosen : "/tmp";
}

}  // namespace

std::string WarmUp(const HostMain& host, const std::string& report) {
    std::string pattern = TemporaryRoot() + "/tallyleaf-warm-up.XXXXXX";
    if (!::mkdtemp(pattern.data())) return "no temporary folder could be made in " + TemporaryRoot();
    const std::string folder = pattern;
    std::string problem;
    try {
        SampleDatabaseOptions sample;
        sample.tenants = 1;
        WriteSampleDatabase(folder + "/property.mdb", sample);
        WarmUpEnvironment environment(folder);
        // Written through the registry store itself, into the file the
        // environment now names.
        const char* settings = "SOFTWARE\\Quillbrook\\Settings";
        if (platform::SetTextValue(platform::RegistryRoot::LocalMachine, settings, "apppath", folder) != 0 ||
            platform::SetTextValue(platform::RegistryRoot::LocalMachine, settings, "Networkable", "0") != 0)
            throw std::runtime_error("its settings cannot be written in " + folder);
        QuietStreams quiet;
        std::vector<std::string> words = {"tallyleaf",
                                          "print",
                                          report,
                                          "--tenant",
                                          "O'BRIEN01",
                                          "--from",
                                          "2024-01-01",
                                          "--to",
                                          "2026-12-31",
                                          "--output",
                                          "pdf:" + folder + "/warm-up.pdf"};
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        const int status = host(static_cast<int>(words.size()), argv.data());
        if (status != 0) problem = "the warm-up print ended with exit status " + std::to_string(status);
        // The environment is put back once no thread of the print's can
        // read it any more.
        WaitUntilSingleThreaded();
    } catch (const std::exception& e) {
        problem = std::string("the warm-up print failed: ") + e.what();
    }
    // The database connection, settings and message sources of that print
    // belong to no later one.
    platform::ReleaseThreadState();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return problem;
}

}  // namespace tallyleaf::host::service
