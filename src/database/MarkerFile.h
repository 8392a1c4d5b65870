#pragma once
// The lock that keeps a population to one process, and the marker file
// "DoNotIndex" of a population directory, the record of whether its last
// writer closed it cleanly.
//
// The process that opens a population holds an exclusive lock (flock) on
// the population directory, and on the marker while there is one, until it
// closes it; a second process fails at once: "DIR: the population is
// already open in another process". Locking creates nothing: a writer
// creates a missing marker (`ensureMarker`, locking it too) only once its
// opening goes ahead, so an opening refused before writes no marker.
// Processes of this system that lock only the marker are kept out while it
// exists.
//
// A writer puts the line "open" into the marker (and flushes it to the
// disk) once recovery has run, before its first commit, and the line "closed"
// once it has closed the population cleanly (a checkpoint written, the
// environment closed): two flushes a run, none a generation. So after a
// run that was killed, or failed while closing, the marker still says
// "open": the log files then hold commits that the database files may lack.
// Markers written before this record was kept are empty (every opening used
// to empty them); their closing is not known, nor is it without a marker.
// The explorer never creates or changes the marker.
//
// After that first line the marker records which database files are the
// population's own: one line a file, "file-id " and the 40 hexadecimal
// digits of the Berkeley DB file id its first page carries (PageLayout.h),
// a space and the file's name ("file-id 1a2b...90 agents"). Every write
// rewrites the whole marker (a few hundred bytes, one write) and flushes
// it. Markers from before the ids were recorded hold the first line alone;
// a line after it that is no such record is passed over (its file then
// has no id recorded, as in a marker from before).
//
// A writer's marker also records how far the log has come: the line
// "newest-log log.0000000005" names the log file the run was writing when
// the marker was last written, which a writer rewrites each time the log
// moves on to a new file (PopulationDatabase.h). After a kill, a population
// whose newest log file is gone (the files before it whole, so the log
// alone cannot tell) is refused instead of recovered in silence from what is
// left (opening/Opening.h). The line "short-log log.0000000005" says the
// last log file is shorter than the log makes its files because a write
// found no room (a full disk, a file-size limit) as the log moved on to it,
// which the writer records at its close: such a file is taken as it is,
// where a last log file cut short otherwise was cut by a copy or a tool, and
// the commits after the cut are lost (LogFiles.h). Markers without these
// lines tell nothing of either.
//
// Ownership: the lock owns its file descriptors (close-on-exec, so programs
// the opening starts do not inherit it); it is moved, never copied. Thread
// safety: none; the lock belongs to the process.

#include <cstdint>
#include <optional>
#include <string>

#include "database/PageCheck.h"

namespace kestrova {

// The recorded file id of each database file, by file name.
using RecordedFileIds = FileIds;

enum class LastClosing {
  Clean,    // "closed"
  Unclean,  // "open", or anything but "closed" and nothing
  Unknown,  // empty, or no marker: written before the closing was recorded
};

class PopulationLock {
 public:
  // Locks the existing directory, and its marker when there is one; opened
  // to be written by a writer, to be read by a browser.
  static PopulationLock toWrite(const std::string& directory);
  static PopulationLock toBrowse(const std::string& directory);

  PopulationLock(PopulationLock&& other) noexcept;
  PopulationLock& operator=(PopulationLock&& other) noexcept;
  PopulationLock(const PopulationLock&) = delete;
  PopulationLock& operator=(const PopulationLock&) = delete;
  ~PopulationLock();

  bool hasMarker() const { return markerFd_ >= 0; }
  // What the marker records (read once, as it is locked); Unknown without
  // one.
  LastClosing lastClosing() const { return lastClosing_; }
  // The file ids the marker records, and those held since; none without
  // a marker.
  const RecordedFileIds& recordedFileIds() const { return recorded_; }
  // Ids known otherwise than from the marker (those the log registers, for
  // a marker that records none: FileIdCheck.h; a file the writer creates),
  // held as recorded from now on: the next write of the marker records
  // them. Nothing is written here.
  void learnFileIds(const RecordedFileIds& ids) { recorded_.insert(ids.begin(), ids.end()); }
  void recordFileId(const std::string& file, const FileId& id) { recorded_.insert_or_assign(file, id); }
  // The number of the newest log file the marker records ("newest-log").
  std::optional<std::uint32_t> newestLog() const { return newestLog_; }
  // Held as the newest log file from now on, for the next write.
  void noteNewestLog(std::uint32_t number) { newestLog_ = number; }
  // The last log file the marker records as left shorter than the log
  // makes its files ("short-log"), by a write that found no room.
  std::optional<std::uint32_t> shortLog() const { return shortLog_; }
  void noteShortLog(std::optional<std::uint32_t> number) { shortLog_ = number; }
  // A writer's: creates the marker (empty) when there is none, and locks it.
  // The ids held (learnt from the log) stay held, to be recorded.
  void ensureMarker();
  // "open" and "closed", then the file ids and the newest log file held,
  // each flushed to the disk (the marker must exist).
  void markOpen();
  void markClosed();
  // Lets go of the locks now.
  void release();

 private:
  PopulationLock(const std::string& directory, bool writer);

  std::string directory_;
  int directoryFd_ = -1;
  int markerFd_ = -1;
  // What the marker records, kept as this lock writes it.
  LastClosing lastClosing_ = LastClosing::Unknown;
  RecordedFileIds recorded_;
  std::optional<std::uint32_t> newestLog_;
  std::optional<std::uint32_t> shortLog_;
};

}  // namespace kestrova
