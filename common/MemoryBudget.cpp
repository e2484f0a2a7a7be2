#include "common/MemoryBudget.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

#if __has_include(<sys/resource.h>) && __has_include(<unistd.h>)
#include <sys/resource.h>
#include <unistd.h>
#define ZEROSET_HAVE_RLIMIT 1
#endif

namespace zeroset {

namespace {

// Where no limit is known at all.
constexpr std::uint64_t UnknownBudget = std::uint64_t{4} << 30;

// The start of a small system file (these hold a line or a few), or nothing
// where it cannot be read.
std::optional<std::string> ReadText(const char* path) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        return std::nullopt;
    }
    std::array<char, 4096> buffer{};
    const std::size_t count = std::fread(buffer.data(), 1, buffer.size(), file);
    std::fclose(file);
    return std::string(buffer.data(), count);
}

// The leading unsigned numbers of text, separated by spaces.
template <std::size_t N>
bool ReadNumbers(std::string_view text, std::array<std::uint64_t, N>& numbers) {
    const char* at = text.data();
    const char* const end = text.data() + text.size();
    for (std::uint64_t& number : numbers) {
        while (at != end && *at == ' ') {
            ++at;
        }
        const auto result = std::from_chars(at, end, number);
        if (result.ec != std::errc()) {
            return false;
        }
        at = result.ptr;
    }
    return true;
}

std::optional<std::uint64_t> CgroupLimit() {
    // v2: the process's own cgroup, then the root of the hierarchy it sees
    // (inside a container the two are often the same directory).
    std::optional<std::uint64_t> limit;
    const auto take = [&limit](const std::optional<std::string>& text) {
        if (text) {
            if (const auto value = ParseCgroupLimit(*text)) {
                limit = std::min(limit.value_or(*value), *value);
            }
        }
    };
    if (const auto self = ReadText("/proc/self/cgroup")) {
        if (const auto path = CgroupPath(*self); path && *path != "/") {
            const std::string file =
                std::string("/sys/fs/cgroup").append(*path).append("/memory.max");
            take(ReadText(file.c_str()));
        }
    }
    take(ReadText("/sys/fs/cgroup/memory.max"));
    // v1, where its memory controller is mounted.
    take(ReadText("/sys/fs/cgroup/memory/memory.limit_in_bytes"));
    return limit;
}

#ifdef ZEROSET_HAVE_RLIMIT
// The soft limit of resource less what is already in use, or nothing when
// the resource is not limited.
std::optional<std::uint64_t> Left(int resource, std::uint64_t used) {
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return std::nullopt;
    }
    const auto soft = static_cast<std::uint64_t>(limit.rlim_cur);
    return soft > used ? soft - used : 0;
}
#endif

} // namespace

std::optional<std::uint64_t> ParseCgroupLimit(std::string_view text) noexcept {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.remove_suffix(1);
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::string> CgroupPath(std::string_view procSelfCgroup) {
    while (!procSelfCgroup.empty()) {
        const std::size_t end = std::min(procSelfCgroup.find('\n'), procSelfCgroup.size());
        const std::string_view line = procSelfCgroup.substr(0, end);
        if (line.starts_with("0::")) {
            return std::string(line.substr(3));
        }
        procSelfCgroup.remove_prefix(std::min(end + 1, procSelfCgroup.size()));
    }
    return std::nullopt;
}

TMemoryLimits ReadMemoryLimits() {
    TMemoryLimits limits;
#ifdef ZEROSET_HAVE_RLIMIT
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages > 0 && pageSize > 0) {
        limits.physical = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
    }
    // statm: the whole address space, then resident, shared, text, library
    // and data + stack, in pages.
    std::uint64_t mapped = 0;
    std::uint64_t data = 0;
    std::array<std::uint64_t, 6> statm{};
    if (const auto text = ReadText("/proc/self/statm");
        text && pageSize > 0 && ReadNumbers(*text, statm)) {
        mapped = statm[0] * static_cast<std::uint64_t>(pageSize);
        data = statm[5] * static_cast<std::uint64_t>(pageSize);
    }
    limits.addressSpace = Left(RLIMIT_AS, mapped);
    limits.data = Left(RLIMIT_DATA, data);
#endif
    limits.cgroup = CgroupLimit();
    return limits;
}

std::uint64_t MemoryBudget(const TMemoryLimits& limits) noexcept {
    std::optional<std::uint64_t> budget;
    const auto take = [&budget](std::optional<std::uint64_t> value) {
        if (value) {
            budget = std::min(budget.value_or(*value), *value);
        }
    };
    if (limits.physical) {
        take(*limits.physical / 2);
    }
    take(limits.addressSpace);
    take(limits.data);
    take(limits.cgroup);
    return budget.value_or(UnknownBudget);
}

std::optional<std::string> MemoryRefusal(std::string_view what, std::uint64_t bytes,
                                         std::uint64_t budget, std::string_view advice) {
    if (bytes <= budget) {
        return std::nullopt;
    }
    std::string text("The ");
    text.append(what).append(" would need about ").append(MemoryText(bytes));
    text.append("; the limit here is ").append(MemoryText(budget)).append("; ");
    text.append(advice).append(".");
    return text;
}

std::string MemoryText(std::uint64_t bytes) {
    const bool giga = bytes >= 999'500'000;
    const double units = static_cast<double>(bytes) / (giga ? 1e9 : 1e6);
    // In tenths of a unit below 10 units (1.1, 3.4, 6), else two significant
    // digits (13, 450, 1200).
    const bool tenths = units < 9.95;
    double scale = tenths ? 0.1 : 1.0;
    while (units / scale >= 99.5) {
        scale *= 10.0;
    }
    const auto digits = static_cast<std::uint64_t>(std::round(units / scale));
    // Integers only: their text does not depend on the locale.
    std::array<char, 32> text{};
    const auto whole = static_cast<unsigned long long>(
        tenths ? digits / 10 : digits * static_cast<std::uint64_t>(scale));
    const auto tenth = static_cast<unsigned long long>(tenths ? digits % 10 : 0);
    const int length = tenth != 0
                           ? std::snprintf(text.data(), text.size(), "%llu.%llu", whole, tenth)
                           : std::snprintf(text.data(), text.size(), "%llu", whole);
    const char* const end = text.data() + std::clamp(length, 0, static_cast<int>(text.size()) - 1);
    std::string result(static_cast<const char*>(text.data()), end);
    result.append(giga ? " GB" : " MB");
    return result;
}

} // namespace zeroset
