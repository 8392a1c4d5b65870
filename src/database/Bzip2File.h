#pragma once
// The decompression of a ".bz2" archive into a file, in the process, with
// libbz2: what "bzip2 -d" makes of it, streamed through buffers of a fixed
// size (nothing is sized from what the archive says of itself), every read
// and write checked.
//
// An archive may hold several bzip2 streams one after another (as
// "cat a.bz2 b.bz2" makes them): their data follow each other in the file.
// Bytes after the last complete stream that do not begin another are
// ignored, as "bzip2 -d" ignores them (the outcome says so); bytes that
// begin another stream and end before it does are an archive cut short.
//
// `stop`, when given, is read between chunks: once raised, the
// decompression ends with OpeningStopped (DBError.h), what it wrote left
// for its caller to remove.
//
// A write that finds no room (ENOSPC, EDQUOT) does not end it: the partial
// file is removed and the rest is decompressed only to count it, so the
// outcome tells how much room the whole file needs (`written` false).
//
// Failures raise `DecompressionFailed`, whose message names the archive as
// the caller shows it and says what is wrong:
//   - "genomes.bz2: it is not a bzip2 archive (it does not begin as one
//     does)";
//   - "genomes.bz2: its compressed data are damaged (a check of the data
//     failed after N of its bytes); restore it from a copy";
//   - "genomes.bz2: it is cut short: it ends within a compressed stream,
//     after N bytes; restore it from a copy";
//   - "genomes.bz2: cannot read it: <the system's reason>", and the target
//     that cannot be created or written: "DIR/genomes: cannot write the
//     decompressed copy of \"genomes.bz2\": <reason>".
// `status()` is the exit status "bzip2 -d" gives the same fault: 2 for the
// first three, 1 for a read or write that failed or memory that could not
// be had, 3 for libbz2's own inconsistency.
//
// Thread safety: none shared; each call stands alone.

#include <atomic>
#include <cstdint>
#include <string>

#include "support/Error.h"

namespace kestrova {

struct Decompressed {
  std::uint64_t bytes = 0;       // the decompressed size
  bool written = true;           // false: no room; the rest only counted
  bool trailingIgnored = false;  // bytes after the last stream, ignored
};

class DecompressionFailed : public Error {
 public:
  DecompressionFailed(std::string message, int status) : Error(std::move(message)), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

// Decompresses the file `archive` into the new file `target` (empty:
// counts the decompressed bytes only). `shown` names the archive in
// messages.
Decompressed decompressBzip2(const std::string& archive, const std::string& shown, const std::string& target,
                             const std::atomic<bool>* stop = nullptr);

}  // namespace kestrova
