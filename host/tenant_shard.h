// One part of a batch's tenancies (--shard K/N), so that N processes, on one
// machine or spread over a cluster by its scheduler, print every tenancy
// exactly once between them. A tenancy's part follows from its tenant code
// alone: XXH3-64 (seed 0) of the code's UTF-8 bytes, modulo N, plus one.
// XXH3 is a published, stable algorithm that gives the same value on every
// platform and byte order, so the parts do not depend on the database's order, the
// machine or the build.
//
// --shard auto/N takes the part from the scheduler's index of the task: a
// Kubernetes Indexed Job's JOB_COMPLETION_INDEX (0 to N-1), else a Slurm
// array's SLURM_ARRAY_TASK_ID, read the same way (submit the array as
// --array=0-(N-1)). Part = index + 1.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tallyleaf::host {

struct TenantShard {
    unsigned part = 1;   // 1 to parts
    unsigned parts = 1;  // N
    // Where an automatic part came from, "JOB_COMPLETION_INDEX=2"; empty
    // when the command line gave it.
    std::string source;
};

// The variable of the environment named, or nullopt when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string& name)>;

// The largest N: more parts than that would be a slip of the keyboard.
inline constexpr unsigned kMaxShardParts = 100000;

// Reads "K/N" (1 <= K <= N) or "auto/N". UsageError, naming the value and
// what is wanted, when it is neither, when N or K is out of range, when auto
// finds neither variable or an index that is not one of 0 to N-1, or a Slurm
// array that counts from 1.
TenantShard ParseTenantShard(const std::string& text, const EnvironmentLookup& environment);

// The hash that places a tenant code.
std::uint64_t TenantShardHash(const std::string& code);

// The part (1 to parts) that holds `code`.
unsigned TenantShardPart(const std::string& code, unsigned parts);

}  // namespace tallyleaf::host
