#pragma once
// The marker file "DoNotIndex" of a population directory: the lock that
// keeps a population to one process, and the record of whether its last
// writer closed it cleanly.
//
// The process that opens a population holds an exclusive lock (flock) on
// the marker until it closes it; a second process fails at once: "the
// population in "DIR" is already open in another process".
//
// A writer puts the line "open" into the marker (and flushes it to the
// disk) once recovery has run, before its first commit, and the line "closed"
// once it has closed the population cleanly (a checkpoint written, the
// environment closed): two flushes a run, none a generation. So after a
// run that was killed, or failed while closing, the marker still says
// "open": the log files then hold commits that the database files may lack.
// Markers written before this record was kept are empty (every opening used
// to empty them); their closing is not known. A marker is the one file the
// explorer would have to create: it never does (`lockMarkerToBrowse`).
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
// Thread safety: plain functions on a file descriptor; the lock belongs to
// the process.

#include <map>
#include <string>

#include "database/PageCheck.h"

namespace kestrova {

// The recorded file id of each database file, by file name.
using RecordedFileIds = std::map<std::string, FileId>;

enum class LastClosing {
  Clean,    // "closed"
  Unclean,  // "open", or anything but "closed" and nothing
  Unknown,  // empty: written before the closing was recorded
};

// Opens (creating it when missing) and locks the marker for a writer. The
// file stays open (close-on-exec, so programs the population starts do not
// inherit the lock) until `unlockMarker`.
int lockMarkerToWrite(const std::string& directory);
// Opens and locks an existing marker for a reader, creating nothing; fails
// naming the marker when it is missing.
int lockMarkerToBrowse(const std::string& directory);
void unlockMarker(int fd);

LastClosing lastClosing(int fd);
RecordedFileIds recordedFileIds(int fd);
// "open" and "closed", then the file ids, flushed to the disk.
void markOpen(int fd, const RecordedFileIds& ids);
void markClosed(int fd, const RecordedFileIds& ids);

}  // namespace kestrova
