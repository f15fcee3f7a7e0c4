// --shard: what K/N and auto/N read (the scheduler's variables among them),
// what they refuse, and the hash that places a tenant code, pinned so that
// a part never changes between builds or machines.
#include "host/tenant_shard.h"

#include <gtest/gtest.h>

#include <map>

#include "host/usage_error.h"

namespace tallyleaf::host {
namespace {

EnvironmentLookup With(std::map<std::string, std::string> variables) {
    return [variables](const std::string& name) -> std::optional<std::string> {
        const auto found = variables.find(name);
        if (found == variables.end()) return std::nullopt;
        return found->second;
    };
}

TEST(TenantShard, ReadsThePartFromTheCommandLineOrTheScheduler) {
    struct Case {
        std::string text;
        std::map<std::string, std::string> environment;
        unsigned part, parts;
        std::string source;
    };
    const Case cases[] = {
        {"1/1", {}, 1, 1, ""},
        {"1/4", {}, 1, 4, ""},
        {"4/4", {{"JOB_COMPLETION_INDEX", "0"}}, 4, 4, ""},  // given, the scheduler is not asked
        {"auto/4", {{"JOB_COMPLETION_INDEX", "0"}}, 1, 4, "JOB_COMPLETION_INDEX=0"},
        {"auto/4", {{"JOB_COMPLETION_INDEX", "3"}}, 4, 4, "JOB_COMPLETION_INDEX=3"},
        {"auto/4", {{"SLURM_ARRAY_TASK_ID", "2"}}, 3, 4, "SLURM_ARRAY_TASK_ID=2"},
        // Kubernetes first, should both be set.
        {"auto/4",
         {{"JOB_COMPLETION_INDEX", "1"}, {"SLURM_ARRAY_TASK_ID", "3"}},
         2,
         4,
         "JOB_COMPLETION_INDEX=1"},
        // An array counted from 0, and one of its tasks run again alone.
        {"auto/4",
         {{"SLURM_ARRAY_TASK_ID", "3"}, {"SLURM_ARRAY_TASK_MIN", "0"}, {"SLURM_ARRAY_TASK_MAX", "3"}},
         4,
         4,
         "SLURM_ARRAY_TASK_ID=3"},
        {"auto/4",
         {{"SLURM_ARRAY_TASK_ID", "1"}, {"SLURM_ARRAY_TASK_MIN", "1"}, {"SLURM_ARRAY_TASK_MAX", "1"}},
         2,
         4,
         "SLURM_ARRAY_TASK_ID=1"},
    };
    for (const Case& c : cases) {
        const TenantShard shard = ParseTenantShard(c.text, With(c.environment));
        EXPECT_EQ(shard.part, c.part) << c.text;
        EXPECT_EQ(shard.parts, c.parts) << c.text;
        EXPECT_EQ(shard.source, c.source) << c.text;
    }
}

TEST(TenantShard, RefusesWhatIsNoPartSayingWhatIsWanted) {
    struct Case {
        std::string text;
        std::map<std::string, std::string> environment;
        std::string said;
    };
    const Case cases[] = {
        {"2", {}, "is not K/N or auto/N"},
        {"", {}, "is not K/N or auto/N"},
        {"0/4", {}, "the part must be a whole number from 1 to 4"},
        {"5/4", {}, "the part must be a whole number from 1 to 4"},
        {"-1/4", {}, "the part must be a whole number from 1 to 4"},
        {" 1/4", {}, "the part must be a whole number from 1 to 4"},
        {"1/0", {}, "the number of parts must be a whole number from 1 to 100000"},
        {"1/100001", {}, "the number of parts must be a whole number from 1 to 100000"},
        {"1/x", {}, "the number of parts must be"},
        {"1/4/2", {}, "the number of parts must be"},
        {"auto/4", {}, "needs JOB_COMPLETION_INDEX or SLURM_ARRAY_TASK_ID, and neither is set"},
        {"auto/4", {{"JOB_COMPLETION_INDEX", "4"}}, "JOB_COMPLETION_INDEX=\"4\" is not an index from 0 to 3"},
        {"auto/4", {{"JOB_COMPLETION_INDEX", ""}}, "JOB_COMPLETION_INDEX=\"\" is not an index from 0 to 3"},
        {"auto/4", {{"SLURM_ARRAY_TASK_ID", "x"}}, "SLURM_ARRAY_TASK_ID=\"x\" is not an index from 0 to 3"},
        // A whole array numbered 1 to 4 is refused on every task, its first too.
        {"auto/4",
         {{"SLURM_ARRAY_TASK_ID", "1"}, {"SLURM_ARRAY_TASK_MIN", "1"}, {"SLURM_ARRAY_TASK_MAX", "4"}},
         "the Slurm array counts from 1 (SLURM_ARRAY_TASK_MIN=1, SLURM_ARRAY_TASK_MAX=4), but auto takes the "
         "index counted from 0. Submit the array as --array=0-3"},
    };
    for (const Case& c : cases) {
        try {
            ParseTenantShard(c.text, With(c.environment));
            ADD_FAILURE() << c.text << " was taken";
        } catch (const UsageError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(c.said), std::string::npos) << c.text << ": " << message;
            EXPECT_NE(message.find("Give --shard K/N"), std::string::npos) << message;
        }
    }
}

TEST(TenantShard, TheHashIsXxh3OfTheCodesBytes) {
    // XXH3-64 with seed 0: the first is the algorithm's own value for no
    // bytes, the others are fixed by it as well. A part must never change,
    // or a rerun of one part would print other tenants.
    EXPECT_EQ(TenantShardHash(""), 0x2d06800538d394c2u);
    EXPECT_EQ(TenantShardHash("T00001"), 0xe94bcf2d4772b21du);
    EXPECT_EQ(TenantShardHash("O'BRIEN01"), 0x18b3c2a1bea2c10bu);
    EXPECT_EQ(TenantShardHash("Zo\xc3\xab-01"), 0xa511dfcb36bc3511u);
    EXPECT_EQ(TenantShardPart("T00001", 4), 2u);
    EXPECT_EQ(TenantShardPart("O'BRIEN01", 4), 4u);
    EXPECT_EQ(TenantShardPart("anything", 1), 1u);
}

TEST(TenantShard, PartsShareTheTenantsEvenly) {
    // Codes that differ in their last digits only, as generated codes do.
    std::map<unsigned, int> count;
    for (int i = 1; i <= 10000; ++i) {
        char code[16];
        std::snprintf(code, sizeof code, "T%05d", i);
        const unsigned part = TenantShardPart(code, 7);
        ASSERT_GE(part, 1u);
        ASSERT_LE(part, 7u);
        ++count[part];
    }
    for (const auto& [part, n] : count) EXPECT_NEAR(n, 10000 / 7, 10000 / 7 / 10) << "part " << part;
}

}  // namespace
}  // namespace tallyleaf::host
