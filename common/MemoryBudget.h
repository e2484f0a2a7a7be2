// How much memory a job may take: one budget for every large allocation, from
// what the machine has and what the process is allowed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zeroset {

// The limits the system sets on this process, each where it is known.
struct TMemoryLimits {
    std::optional<std::uint64_t> physical;     // the machine's memory
    std::optional<std::uint64_t> addressSpace; // RLIMIT_AS less the address space mapped now
    std::optional<std::uint64_t> data;         // RLIMIT_DATA less the data segment now
    std::optional<std::uint64_t> cgroup;       // the cgroup's memory.max (or v1 limit_in_bytes)
};

// Reads the limits now: sysconf, getrlimit, /proc/self/statm for what is in
// use, and the cgroup files of this process (v2's memory.max, else v1's
// memory.limit_in_bytes). A limit the system does not set, or does not tell,
// stays empty.
TMemoryLimits ReadMemoryLimits();

// The memory a job may use under limits: the smallest of half the physical
// memory (the rest is the system's and the other programs'), the address
// space and data left under the resource limits, and the cgroup's limit;
// 4 GiB when none of them is known.
std::uint64_t MemoryBudget(const TMemoryLimits& limits) noexcept;

// The limit in a cgroup memory file's text: a number of bytes; nothing for
// "max" (no limit) or a text that is not one number.
std::optional<std::uint64_t> ParseCgroupLimit(std::string_view text) noexcept;

// The cgroup (v2) path of this process from /proc/self/cgroup's text: the
// path of the "0::" line; nothing without one.
std::optional<std::string> CgroupPath(std::string_view procSelfCgroup);

// Nothing when bytes fit within budget; else the refusal for the user, with
// both figures: "The WHAT would need about 13 GB; the limit here is 6 GB;
// ADVICE." (advice without its full stop).
std::optional<std::string> MemoryRefusal(std::string_view what, std::uint64_t bytes,
                                         std::uint64_t budget, std::string_view advice);

// bytes for a message, to one or two significant digits: "13 GB", "3.4 GB",
// "450 MB" (decimal units, rounded to nearest).
std::string MemoryText(std::uint64_t bytes);

} // namespace zeroset
