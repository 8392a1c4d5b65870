#pragma once
// How many founders a new population can be founded with on this machine.
//
// Founding is one unit of work (PopulationBuilder.h): every founder is
// drawn, rated, stored and listed as living before the unit commits, so the
// founding holds all of them at once:
//   - in memory: each founder's genome and, beside it, the founder as the
//     steps of founding hold it (its egg and rating, its agent, its entry
//     among the living agents, its identifier in the lists of the living):
//     1,000 bytes beside the genome's words (measured: 1,229 bytes a founder
//     of the 66-word genomes of every problem here, the growth of the peak
//     resident size from 200,000 to 800,000 founders). Founding may take half
//     the machine's physical memory, or, under a limit on the process's
//     address space or data (ulimit -v, -d), that limit less what the rest of
//     the builder takes of it: `kFoundingReserve` (the program and Berkeley
//     DB's cache) and, for each thread that rates (parallelWorkers), the
//     address space the C library keeps for it (a 64 MB heap, an 8 MB
//     stack): `kFoundingReserveAThread` (measured: 690 MB taken beside the
//     founders with 8 threads, where 1,088 MB are kept);
//   - on the disk: the founders' records and the log of the founding, kept
//     until the unit commits: 600 bytes a founder beside four times the
//     genome's words (measured: at most 1,640 bytes a founder of 66 words, a
//     tenth of it the records, the rest their log), on the file system of
//     the population's directory (of its nearest existing ancestor while it
//     is still to be made);
//   - in one record: the living agents are listed in one record ("meta"'s
//     "currentlyAlive", and the generation of time 0), 8 bytes an agent
//     after an 8-byte count, and a Berkeley DB record holds less than 4 GiB:
//     at most 536,870,910 agents, well inside the identifiers (signed 32-bit,
//     handed out from 1).
// The limit is the least of the three; its text says which one binds.
//
// Pure functions apart from `foundingResources`, which reads the machine
// (sysconf, getrlimit, statvfs); all are safe from any thread.

#include <cstdint>
#include <optional>
#include <string>

#include "agent/RandomPopulation.h"

namespace kestrova {

inline constexpr std::uint64_t kFoundingReserve = 512ull << 20;
inline constexpr std::uint64_t kFoundingReserveAThread = 72ull << 20;

// What founding may use on this machine.
struct FoundingResources {
  std::uint64_t memoryBytes = 0;
  // What they are, for the refusal: "half of this machine's 23.4 GB of
  // memory".
  std::string memoryText;
  // Free space on the file system the population is written to; nothing
  // when it cannot be told.
  std::optional<std::uint64_t> freeDiskBytes;
  std::string diskPlace;  // the directory whose file system it is
};

// The resources for founding a population in `directory`.
FoundingResources foundingResources(const std::string& directory);

// The memory of a process, as `foundingResources` reads it.
struct ProcessMemory {
  std::uint64_t physicalBytes = 0;
  // The soft limits on its address space (ulimit -v) and data (ulimit -d),
  // where there are.
  std::optional<std::uint64_t> addressSpaceLimit;
  std::optional<std::uint64_t> dataLimit;
  // The threads that rate (parallelWorkers).
  std::uint64_t ratingThreads = 1;
};

// The memory part of the resources (`memoryBytes`, `memoryText`): half the
// physical memory, or a limit less `kFoundingReserve` and
// `kFoundingReserveAThread` for each rating thread, whichever is less.
FoundingResources foundingMemory(const ProcessMemory& memory);

// Founding one founder of genomes `dna`.
std::uint64_t founderMemoryBytes(const RandomDNA& dna);
std::uint64_t founderDiskBytes(const RandomDNA& dna);

struct FounderLimit {
  std::int64_t count = 0;
  // Why no more: "founding holds every founder in memory at once, some
  // 1,264 bytes each, in at most half of this machine's 23.4 GB of memory".
  std::string reason;
};

FounderLimit founderLimit(const RandomDNA& dna, const FoundingResources& resources);

// Fails with an Error for a count above the limit: "the founder count
// 999999999 cannot be founded here: <reason>; found the population with at
// most 9,283,112".
void refuseFoundersBeyondLimit(std::int64_t founders, const RandomDNA& dna, const FoundingResources& resources);

}  // namespace kestrova
