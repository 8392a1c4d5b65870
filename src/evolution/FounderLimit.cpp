/*
 * Works out how many founders a new population may have on this machine and refuses a larger
 * count. The machine's memory, process limits and free disk are read into a resources value first;
 * the limit is then computed from that value alone, so the arithmetic can be run on made-up
 * figures. Each bound carries the text that explains it, and a bound and its text are replaced
 * together, so the refusal names the one that binds.
 */
#include "evolution/FounderLimit.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <system_error>

#include "database/opening/Room.h"
#include "support/Error.h"
#include "support/ParUtil.h"
#include "support/ProgressReport.h"

namespace kestrova {

namespace {

// A record's size is a 32-bit count of bytes.
constexpr std::uint64_t kMaxRecordBytes = std::numeric_limits<std::uint32_t>::max();
// The list of the living: an 8-byte count, then 8 bytes an agent.
constexpr std::int64_t kMaxListed = static_cast<std::int64_t>((kMaxRecordBytes - 8) / 8);

// Megabytes are cut down to whole ones by the shift, gigabytes rounded to one decimal: 1,088 MB
// reads "1.1 GB".
std::string bytesText(std::uint64_t bytes) {
  if (bytes < (1ull << 20)) return groupedDigits(static_cast<std::int64_t>(bytes)) + " bytes";
  if (bytes < (1ull << 30)) return groupedDigits(static_cast<std::int64_t>(bytes >> 20)) + " MB";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / static_cast<double>(1ull << 30));
  return text;
}

std::uint64_t genomeBytes(const RandomDNA& dna) {
  // A negative length is clamped to 0 before the unsigned cast, which would otherwise turn it into
  // a huge size.
  const std::uint64_t bits = static_cast<std::uint32_t>(std::max(randomGenomeLength(dna), 0));
  // Rounded up to whole 32-bit words: 33 bits take 2 words, 8 bytes.
  return (bits + 31) / 32 * 4;
}

// The soft limit of `resource`, when there is one.
std::optional<std::uint64_t> processLimit(int resource) {
  struct rlimit limit {};
  // A limit that cannot be read counts as no limit.
  if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  return static_cast<std::uint64_t>(limit.rlim_cur);
}

// The directory itself, or the nearest of its ancestors that exists.
std::filesystem::path existingPlace(const std::string& directory) {
  std::filesystem::path place = std::filesystem::absolute(directory.empty() ? "." : directory);
  std::error_code ec;
  // With the error code, a path that cannot be examined counts as missing instead of throwing. The
  // root is its own parent, which ends the climb.
  while (!std::filesystem::is_directory(place, ec) && place.has_parent_path() && place != place.parent_path())
    place = place.parent_path();
  return place;
}

}  // namespace

FoundingResources foundingMemory(const ProcessMemory& memory) {
  FoundingResources r;
  r.memoryBytes = memory.physicalBytes / 2;
  r.memoryText = "half of this machine's " + bytesText(memory.physicalBytes) + " of memory";
  const std::uint64_t reserve = kFoundingReserve + kFoundingReserveAThread * memory.ratingThreads;
  // Each limit is compared with the least budget so far, so the order matters only for a tie,
  // where the earlier text stays. With 8 rating threads the reserve is 512 + 8 * 72 = 1,088 MB; a
  // 4,096 MB limit leaves 3,008 MB, which replaces half of 16 GB.
  for (const auto& [limit, flag] : {std::pair{memory.addressSpaceLimit, "-v"}, std::pair{memory.dataLimit, "-d"}}) {
    if (!limit) continue;
    // The subtraction is unsigned: a limit below the reserve must give 0, not wrap round to a vast
    // budget.
    const std::uint64_t usable = *limit > reserve ? *limit - reserve : 0;
    if (usable >= r.memoryBytes) continue;
    r.memoryBytes = usable;
    r.memoryText = "the " + bytesText(*limit) + " this process is limited to (ulimit " + flag + "), less " +
                   bytesText(reserve) + " for the rest of the builder";
  }
  return r;
}

FoundingResources foundingResources(const std::string& directory) {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  // sysconf returns -1 on failure; physical memory then counts as 0, and so does the founding
  // budget.
  FoundingResources r = foundingMemory(ProcessMemory{
      pages > 0 && pageSize > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) : 0,
      processLimit(RLIMIT_AS), processLimit(RLIMIT_DATA), parallelWorkers()});
  const std::filesystem::path place = existingPlace(directory);
  // Without an answer the field stays empty, and founderLimit leaves the disk out of account.
  if (const std::optional<std::uint64_t> free = freeRoom(place.string())) r.freeDiskBytes = *free;
  r.diskPlace = place.string();
  return r;
}

std::uint64_t founderMemoryBytes(const RandomDNA& dna) { return 1000 + genomeBytes(dna); }

// For a genome of 66 words, 264 bytes, this gives 600 + 1,056 = 1,656 bytes.
std::uint64_t founderDiskBytes(const RandomDNA& dna) { return 600 + 4 * genomeBytes(dna); }

FounderLimit founderLimit(const RandomDNA& dna, const FoundingResources& resources) {
  FounderLimit limit{kMaxListed,
                     "the living agents are listed in one record, 8 bytes each, and a record holds less than 4 GB"};
  const std::uint64_t memoryEach = founderMemoryBytes(dna);
  // The division by at least 1,000 keeps the quotient within the signed range. 8 GiB at 1,264
  // bytes each allows 6,795,834 founders.
  if (const auto byMemory = static_cast<std::int64_t>(resources.memoryBytes / memoryEach); byMemory < limit.count)
    limit = {byMemory, "founding holds every founder in memory at once, some " +
                           groupedDigits(static_cast<std::int64_t>(memoryEach)) + " bytes each, in at most " +
                           resources.memoryText};
  if (resources.freeDiskBytes) {
    const std::uint64_t diskEach = founderDiskBytes(dna);
    if (const auto byDisk = static_cast<std::int64_t>(*resources.freeDiskBytes / diskEach); byDisk < limit.count)
      limit = {byDisk, "founding writes some " + groupedDigits(static_cast<std::int64_t>(diskEach)) +
                           " bytes a founder (its records and the log of the founding, kept until it is stored), "
                           "and the file system of " + resources.diskPlace + " has " +
                           bytesText(*resources.freeDiskBytes) + " free"};
  }
  return limit;
}

void refuseFoundersBeyondLimit(std::int64_t founders, const RandomDNA& dna, const FoundingResources& resources) {
  const FounderLimit limit = founderLimit(dna, resources);
  // A count equal to the limit passes, and so does 0 founders, since the limit is never negative.
  if (founders <= limit.count) return;
  failWith("the founder count " + std::to_string(founders) + " cannot be founded here: " + limit.reason +
           (limit.count > 0 ? "; found the population with at most " + groupedDigits(limit.count)
                            : std::string("; not one founder fits")));
}

}  // namespace kestrova
