// Parsing --shard and placing tenant codes in parts.
#include "host/tenant_shard.h"

#include <fmt/format.h>
#include <xxhash.h>

#include "host/usage_error.h"

namespace tallyleaf::host {
namespace {

// Turns the text of --shard into a part and a number of parts, and works out from a tenant code
// which part holds it. ParseTenantShard splits the text at the slash and checks N, then reads K
// itself or lets AutomaticPart derive it through the environment lookup it was handed. Refusals go
// through Refuse, which throws, so the lines after a failed check can use the value without
// testing it again. TenantShardPart numbers parts from 1 as TenantShard::part does, so the two can
// be compared directly.
constexpr const char* kForms =
    "Give --shard K/N for part K of N (1 <= K <= N), or --shard auto/N to take the part from "
    "JOB_COMPLETION_INDEX (a Kubernetes Indexed Job) or SLURM_ARRAY_TASK_ID (a Slurm array "
    "submitted as --array=0-(N-1))";

// A whole number without sign or blanks, up to `max`; nullopt otherwise.
std::optional<unsigned long> Number(const std::string& text, unsigned long max) {
    // Nine digits reach at most 999999999, which fits even a 32-bit unsigned long, so the sum
    // below cannot wrap. Leading zeros count towards the nine.
    if (text.empty() || text.size() > 9) return std::nullopt;
    unsigned long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned long>(c - '0');
    }
    if (value > max) return std::nullopt;
    return value;
}

[[noreturn]] void Refuse(const std::string& why) { throw UsageError(why + ". " + kForms); }

// The part from the scheduler's index of this task.
TenantShard AutomaticPart(unsigned parts, const EnvironmentLookup& environment) {
    std::string variable = "JOB_COMPLETION_INDEX";
    std::optional<std::string> index = environment(variable);
    if (!index) {
        variable = "SLURM_ARRAY_TASK_ID";
        index = environment(variable);
        // A whole array numbered 1 to N would leave part N+1 out of range
        // and part 1 unprinted; say so on every task, before any prints.
        const auto first = environment("SLURM_ARRAY_TASK_MIN");
        const auto last = environment("SLURM_ARRAY_TASK_MAX");
        // Without this, auto/4 under an array 1 to 4 would accept indexes 1 to 3 as parts 2 to 4
        // and refuse only index 4.
        if (index && first && last && *first == "1" && Number(*last, kMaxShardParts) == parts)
            Refuse(
                fmt::format("--shard auto/{}: the Slurm array counts from 1 (SLURM_ARRAY_TASK_MIN=1, "
                            "SLURM_ARRAY_TASK_MAX={}), but auto takes the index counted from 0. "
                            "Submit the array as --array=0-{}",
                            parts, *last, parts - 1));
    }
    if (!index)
        Refuse(
            fmt::format("--shard auto/{} needs JOB_COMPLETION_INDEX or SLURM_ARRAY_TASK_ID, and neither "
                        "is set",
                        parts));
    const auto value = Number(*index, kMaxShardParts);
    if (!value || *value >= parts)
        Refuse(fmt::format("--shard auto/{}: {}=\"{}\" is not an index from 0 to {}", parts, variable, *index,
                           parts - 1));
    // The check above keeps the index below `parts`, so the part stays within 1 to N: index 2 of
    // auto/4 is part 3.
    return TenantShard{static_cast<unsigned>(*value) + 1, parts, fmt::format("{}={}", variable, *index)};
}

}  // namespace

TenantShard ParseTenantShard(const std::string& text, const EnvironmentLookup& environment) {
    const auto slash = text.find('/');
    if (slash == std::string::npos) Refuse(fmt::format("--shard \"{}\" is not K/N or auto/N", text));
    const std::string first = text.substr(0, slash);
    // All that follows the first slash has to be the number, so "1/2/3" is refused here.
    const auto parts = Number(text.substr(slash + 1), kMaxShardParts);
    if (!parts || *parts == 0)
        Refuse(fmt::format("--shard \"{}\": the number of parts must be a whole number from 1 to {}", text,
                           kMaxShardParts));
    const auto n = static_cast<unsigned>(*parts);
    if (first == "auto") return AutomaticPart(n, environment);
    const auto part = Number(first, kMaxShardParts);
    if (!part || *part == 0 || *part > n)
        Refuse(fmt::format("--shard \"{}\": the part must be a whole number from 1 to {}", text, n));
    return TenantShard{static_cast<unsigned>(*part), n, {}};
}

std::uint64_t TenantShardHash(const std::string& code) { return XXH3_64bits(code.data(), code.size()); }

// `parts` must not be 0, as the remainder would be undefined. The remainder is taken on all 64
// bits before the cast; narrowing the hash first would move codes to other parts. A hash of 10
// with 4 parts gives 10 % 4 + 1 = 3.
unsigned TenantShardPart(const std::string& code, unsigned parts) {
    return static_cast<unsigned>(TenantShardHash(code) % parts) + 1;
}

}  // namespace tallyleaf::host
