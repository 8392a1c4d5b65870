#pragma once
// What the log files of a population directory hold, read before the
// environment is opened: whether recovery would replay every commit they
// record, and whether the last writer ended them with a checkpoint.
//
// The log files ("log.0000000001", ...) hold every change since the last
// checkpoint; recovery replays them into the database files. Berkeley DB
// takes the first record that does not read for the end of the log, and a
// log file that is missing, empty, or damaged in the middle loses the
// commits after it in silence. `inspectLog` looks for exactly that, in
// this order, and names the first log file at fault:
//   - a gap in the numbers ("log.0000000002: the log file is missing");
//   - an empty file, or one whose header does not read;
//   - a record that does not read, followed by records that do (in the
//     same file, or in a later one), named by the file that holds it and
//     the byte where it starts: "log.0000000002: the log is damaged at
//     byte 123456";
//   - a log file that does not go on from the file before it: its header
//     names, as the last record of that file, one that is not ("the log
//     file does not continue \"log.0000000006\" (its header says ...): one
//     of the two is not this population's log (another population's?)"),
//     or a record of a transaction names as that transaction's record
//     before it a place in an earlier file where no record of the
//     transaction starts ("... (its record at byte 61 continues a
//     transaction at byte 8388412 of that file, which holds no record of
//     it there): ..."): two logs that end alike may pass the header, never
//     their transactions;
//   - a log file whose records name, as a place before them, one that
//     is not: a record whose transaction's record before it lies at or
//     after it, or a checkpoint whose start (where recovery would begin)
//     lies after it (a checkpoint may start at itself: one taken first
//     thing in a new log file, with no file open, does). Of this fault and
//     the one before, the record first in log order is named.
//     Such a file was written under another number (another population's
//     put in as the last one, say): "the log file does not continue
//     \"log.0000000003\" (its checkpoint at byte 3140 says recovery starts
//     at byte 28 of \"log.0000000007\", which does not come before it):
//     one of the two is not this population's log (another
//     population's?)"; when it is the first file present: "the log file is
//     not where its records were written (...): it is not this
//     population's log (another population's?), or was renamed";
//   - a missing first file: the last checkpoint's start lies in a file
//     that is not there (or, with no checkpoint at all, the files do not
//     start at "log.0000000001"). Looked for only in a log without
//     damage: the walk over a damaged one may stop before the checkpoint;
//   - a log whose records, after the point recovery starts from, name a
//     database file of the population with a file id the file does not
//     carry (Berkeley DB tells files apart by their ids, and recovery would
//     pass over such records in silence): "the log records changes of
//     \"agents\" (at byte 158587) under a file id that \"agents\" does not
//     carry: the log and the database files are not of one population (a
//     file put in from elsewhere, to be restored from a copy taken with the
//     log, or the log of another population)". The
//     files' ids are those the caller read (`FileIds`: the files as the
//     opening will use them, ".bz2" copies decompressed aside among them),
//     or, without them, those on the first page of each file named.
// A last file that ends in a record cut short (what a power cut or a full
// disk leaves, also just after the log moved on to a new file) is no
// fault: recovery replays up to the last complete record, and nothing that
// follows it was ever a whole record (`cutTail` tells where, for the
// opening to say so). A last file shorter than Berkeley DB made it (one
// byte less than the size its header names) whose records run on to its
// end was cut, by a copy or a tool, not by a kill or a power cut: its fault
// (`endLost`) says the commits after the cut are lost: "log.0000000004: the
// log file is cut short: it holds 5000000 bytes, where the log made it
// 8388607 bytes long, and its records run on to its end (the last whole one
// ends at byte 4999113): the commits after that are lost". A last file that is empty or holds
// only zeros, after a file that ends complete, is what a kill in the midst
// of a switch to a new log file leaves (the file is created, made as long as
// a log file, and its header written, in that order; the record that began
// the switch is written after the header): it is no fault either, but
// `unfinished`, to be set aside before recovery, which replays the files
// before it. Files before the last one that are empty or hold only zeros
// are faults, as is an unfinished last file after one cut short.
//
// The walk over the records is Berkeley DB's own log cursor, in an
// environment of the log alone, private to the process (it writes nothing:
// no region files, no log records). Beyond the record where the cursor
// stops, which Berkeley DB takes for the end of the log, the file is read
// here, record header by record header, for a record that reads: Berkeley
// DB has no call that looks past its end of the log (its log verifier
// stops there too). A record reads when its length fits the file, the
// record after it names it as its previous one (or zeros follow, or the
// file ends), and its checksum matches: the hash Berkeley DB keeps in every
// record header, h = 33 h + byte over the record's data, combined by
// exclusive or with the header's offset of the previous record and the
// record's length.
//
// Nothing here writes; the files are only read. Thread safety: plain
// functions on files.

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "database/PageCheck.h"

namespace kestrova {

// "log.0000000007" for 7.
std::string logFileName(std::uint32_t number);

// A log file at fault and why: "the log file is empty".
struct LogFault {
  std::string file;  // the log file's name, as in the directory
  std::string what;
  // What the log holds is whole and this population's, but its end is lost
  // (the newest log file missing, the last one cut short): recovery from
  // what is there loses that end alone. Otherwise recovery from it would
  // lose commits in silence, or fail.
  bool endLost = false;
};

// A database file as a record of the log names it when the log begins (or
// ends) recording its changes (Berkeley DB's __dbreg_register, whatever
// its opcode).
struct LogRegistration {
  std::string name;
  FileId id;
};
struct LogInspection {
  // The numbers of the log files present, ascending.
  std::vector<std::uint32_t> files;
  // Where the records that read end (the log's end, before a last file
  // left unfinished): recovery replays up to here.
  LogPosition end;
  // The first fault, when recovery would lose commits.
  std::optional<LogFault> fault;
  // The last record that reads is a checkpoint: the database files held
  // every commit when it was written (the closing of a population ends its
  // log with one). False without log files.
  bool endsWithCheckpoint = false;
  // The last log file, when a kill at a file switch left it empty or all
  // zeros: it holds no record, and the log ends before it.
  struct Unfinished {
    std::uint32_t number;
    std::string what;  // "the log file is empty", "the log file holds only zeros"
  };
  std::optional<Unfinished> unfinished;
  // Where the last whole record of the last log file ends, when a record cut
  // short follows it (a kill or a power cut as it was written): recovery
  // replays up to here.
  std::optional<LogPosition> cutTail;
  // The last log file, when it is shorter than Berkeley DB made it (cut in
  // the zeros after its records, or, its fault, within them): Berkeley DB
  // writes on into it without making it longer, so the opening gives it
  // back its length before the log is written (else the next opening would
  // find it cut).
  struct ShortLast {
    std::uint32_t number;
    std::uint64_t madeSize;
  };
  std::optional<ShortLast> shortLast;
  // Every record that names a database file, in log order, with where it
  // starts, in every log file present (from before the last checkpoint
  // too: after a clean close the last of them are the closings of the
  // files, before the closing checkpoint's start): filled only when the log
  // goes on whole from file to file, as this population wrote it (no file
  // missing, empty, damaged or put in from elsewhere: the faults above up
  // to those of another population's log); empty otherwise.
  struct Registration {
    LogPosition at;
    LogRegistration file;
  };
  std::vector<Registration> registrations;
};

// `stop` is read every few hundred records of the walk, which reads every
// record of every log file (lookGoesOn, DBError.h).
LogInspection inspectLog(const std::string& directory, const FileIds* ids = nullptr,
                         const std::atomic<bool>* stop = nullptr);

// The last of the log's registrations of each database file (by its name,
// one without a directory), of those after `after` when given: the file id
// the log last knew the file by.
std::map<std::string, LogInspection::Registration> lastRegistrations(const LogInspection& log,
                                                                     std::optional<LogPosition> after = std::nullopt);

// A database file that carries a log position (PageCheck.h's
// latestLogPosition) that the log does not hold: its end was lost (a last
// log file removed, emptied or cut), or the file is a later copy than the
// log, and recovery would fail on it ("file has LSN past end of log").
struct FileReach {
  std::string file;  // as the directory holds it ("genomes", "genomes.bz2")
  LogPosition at;
};
// Whether `reach` lies at or after the end of the log `log` holds (its
// records up to `log.end`).
bool pastTheLogsEnd(const LogInspection& log, const FileReach& reach);
// The fault of a log that `reach` lies past the end of, named by the log
// file the position lies in: "log.0000000005: the log file is empty, yet
// \"genomes\" carries a change logged in it (at byte 463119): the commits
// it held are lost, or \"genomes\" is a later copy than the log (then
// restore it from a copy taken with the log)" ("the log
// file is missing" for a file that is not there, "the log ends at byte N"
// for the last one).
LogFault lostEndOfLog(const LogInspection& log, const FileReach& reach);

// Whether the log file `path` (whose header reads) is shorter than
// Berkeley DB made it.
bool shorterThanMade(const std::string& path);

// The directory's log files ("log." and ten digits), ascending.
std::vector<std::uint32_t> logFilesIn(const std::string& directory);

}  // namespace kestrova
