// The memory budget: the smallest of the limits the system sets, each read
// from where the system keeps it, and the figures of its messages.
#include "common/MemoryBudget.h"

#include <cstdint>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace zeroset {
namespace {

constexpr std::uint64_t GB = 1'000'000'000;

TEST(MemoryBudget, TheSmallestKnownLimitDecides) {
    struct TRow {
        const char* name;
        TMemoryLimits limits;
        std::uint64_t budget;
    };
    const TRow rows[] = {
        {"physical memory alone: half of it", {16 * GB, {}, {}, {}}, 8 * GB},
        {"address space below half", {16 * GB, 3 * GB, {}, {}}, 3 * GB},
        {"data below the address space", {16 * GB, 3 * GB, 2 * GB, {}}, 2 * GB},
        {"cgroup below all", {16 * GB, 3 * GB, 2 * GB, 1 * GB}, 1 * GB},
        {"cgroup without physical memory", {{}, {}, {}, 5 * GB}, 5 * GB},
        {"nothing used up under a limit", {16 * GB, 0, {}, {}}, 0},
        {"nothing known", {}, std::uint64_t{4} << 30},
    };
    for (const TRow& row : rows) {
        EXPECT_EQ(MemoryBudget(row.limits), row.budget) << row.name;
    }
}

TEST(MemoryBudget, CgroupFilesAreReadAsTheirNumbers) {
    EXPECT_EQ(ParseCgroupLimit("6442450944\n"), std::uint64_t{6442450944});
    EXPECT_EQ(ParseCgroupLimit("max\n"), std::nullopt);
    EXPECT_EQ(ParseCgroupLimit(""), std::nullopt);
    EXPECT_EQ(ParseCgroupLimit("12 34"), std::nullopt);
    EXPECT_EQ(CgroupPath("0::/user.slice/session-2.scope\n"),
              std::optional<std::string>("/user.slice/session-2.scope"));
    EXPECT_EQ(CgroupPath("12:memory:/docker/ab\n11:cpu:/docker/ab\n0::/docker/ab\n"),
              std::optional<std::string>("/docker/ab"));
    EXPECT_EQ(CgroupPath("4:memory:/old\n"), std::nullopt);
}

// A soft address-space limit (ulimit -v) set in this very process shows in
// the limits, less what the process has mapped already, and so in the budget.
TEST(MemoryBudget, TheAddressSpaceLimitOfThisProcessCounts) {
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &saved), 0);
    const std::uint64_t wanted = std::uint64_t{64} << 30;
    if (saved.rlim_cur != RLIM_INFINITY && saved.rlim_cur < wanted) {
        GTEST_SKIP() << "the address space is limited below the test's limit already";
    }
    // A process that has already mapped much of that (AddressSanitizer
    // reserves terabytes for its shadow) could not go on under the limit.
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    ASSERT_TRUE(statm >> pages);
    if (pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)) > wanted / 4) {
        GTEST_SKIP() << "this process maps too much address space for the test's limit";
    }
    rlimit lowered = saved;
    lowered.rlim_cur = wanted;
    ASSERT_EQ(setrlimit(RLIMIT_AS, &lowered), 0);
    const TMemoryLimits limits = ReadMemoryLimits();
    ASSERT_EQ(setrlimit(RLIMIT_AS, &saved), 0);
    ASSERT_TRUE(limits.addressSpace.has_value());
    EXPECT_LT(*limits.addressSpace, wanted);
    EXPECT_GT(*limits.addressSpace, wanted / 2);
    EXPECT_LE(MemoryBudget(limits), *limits.addressSpace);
}

TEST(MemoryBudget, FiguresHaveOneOrTwoSignificantDigits) {
    struct TRow {
        std::uint64_t bytes;
        const char* text;
    };
    const TRow rows[] = {
        {13'100'000'000, "13 GB"}, {1'090'000'000, "1.1 GB"},   {3'440'000'000, "3.4 GB"},
        {6 * GB, "6 GB"},          {450'200'000, "450 MB"},     {12'340'000, "12 MB"},
        {1'500'000, "1.5 MB"},     {123'400'000'000, "120 GB"},
    };
    for (const TRow& row : rows) {
        EXPECT_EQ(MemoryText(row.bytes), row.text) << row.bytes;
    }
}

} // namespace
} // namespace zeroset
