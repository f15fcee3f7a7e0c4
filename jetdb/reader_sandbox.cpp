// Resource limits and the seccomp filter of the Jet reader process.
#include "jetdb/reader_sandbox.h"

#include <seccomp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <initializer_list>
#include <memory>

#if defined(__SANITIZE_ADDRESS__)
#define TALLYLEAF_READER_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TALLYLEAF_READER_SANITIZED 1
#endif
#endif

namespace jetdb::reader {

namespace {

bool Limit(int resource, rlim_t value) {
    struct rlimit limit {
        value, value
    };
    return ::setrlimit(resource, &limit) == 0;
}

struct FilterReleaser {
    void operator()(void* filter) const { seccomp_release(filter); }
};

}  // namespace

bool LimitResources() {
    // The reader dies with the process that asked; one whose parent is
    // already gone has no one to answer.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() == 1) return false;
    if (!Limit(RLIMIT_CORE, 0) || !Limit(RLIMIT_FSIZE, 0)) return false;
    struct rlimit cpu {
        kProcessorSeconds, kProcessorSeconds + 5
    };
    if (::setrlimit(RLIMIT_CPU, &cpu) != 0) return false;
#ifndef TALLYLEAF_READER_SANITIZED
    // The address sanitizer reserves terabytes of shadow memory; there the
    // engine's watch on the reader's resident memory is the limit.
    if (!Limit(RLIMIT_AS, kAddressSpaceBytes)) return false;
#endif
    return true;
}

bool ConfineSystemCalls() {
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
    std::unique_ptr<void, FilterReleaser> filter(seccomp_init(SCMP_ACT_KILL_PROCESS));
    if (!filter) return false;
    for (int call : {
             SCMP_SYS(read),           SCMP_SYS(readv),
             SCMP_SYS(pread64),        SCMP_SYS(lseek),
             SCMP_SYS(fstat),          SCMP_SYS(newfstatat),
             SCMP_SYS(write),          SCMP_SYS(writev),
             SCMP_SYS(close),          SCMP_SYS(brk),
             SCMP_SYS(munmap),         SCMP_SYS(mremap),
             SCMP_SYS(madvise),        SCMP_SYS(futex),
             SCMP_SYS(getpid),         SCMP_SYS(gettid),
             SCMP_SYS(clock_gettime),  SCMP_SYS(rt_sigreturn),
             SCMP_SYS(rt_sigprocmask), SCMP_SYS(rt_sigaction),
             SCMP_SYS(sigaltstack),    SCMP_SYS(sched_yield),
             SCMP_SYS(exit),           SCMP_SYS(exit_group),
         }) {
        if (seccomp_rule_add(filter.get(), SCMP_ACT_ALLOW, call, 0) != 0) return false;
    }
    // Memory, but never executable memory.
    for (int call : {SCMP_SYS(mmap), SCMP_SYS(mprotect)}) {
        scmp_arg_cmp notExecutable{2, SCMP_CMP_MASKED_EQ, PROT_EXEC, 0};
        if (seccomp_rule_add_array(filter.get(), SCMP_ACT_ALLOW, call, 1, &notExecutable) != 0) return false;
    }
    // abort() signals itself, so an internal error ends as SIGABRT.
    scmp_arg_cmp itself{0, SCMP_CMP_EQ, static_cast<scmp_datum_t>(::getpid()), 0};
    if (seccomp_rule_add_array(filter.get(), SCMP_ACT_ALLOW, SCMP_SYS(tgkill), 1, &itself) != 0) return false;
    return seccomp_load(filter.get()) == 0;
}

}  // namespace jetdb::reader
