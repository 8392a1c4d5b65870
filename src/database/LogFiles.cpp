#include "database/LogFiles.h"

#include <db.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <tuple>

#include "database/DBError.h"
#include "database/DirectoryEntries.h"
#include "database/PageCheck.h"
#include "support/Error.h"
#include "support/Logging.h"

namespace kestrova {

namespace {

// Every record starts with a header of three 32-bit words in the byte order
// of the machine that wrote it: the offset of the previous record in the
// file, the record's length (header included) and its checksum.
constexpr std::uint32_t kHeaderBytes = 12;
// Each file starts with a record of its own: the log's magic number,
// version, file size and mode (its previous-record offset is that of the
// last record of the file before). The first record of the log proper
// follows, with 0 as its previous-record offset.
constexpr std::uint32_t kFileHeaderBytes = 28;
constexpr std::uint32_t kLogMagic = 0x040988;
// Where the file header record holds the size of a log file as the log
// makes them (after the magic number and the version).
constexpr std::size_t kLogSizeAt = kHeaderBytes + 8;
// The record type of a checkpoint; its data: type, transaction id, previous
// record's position (8 bytes), then the position recovery starts from.
constexpr std::uint32_t kCheckpointRecord = 11;
constexpr std::size_t kCheckpointStartOffset = 16;
// The record that names a database file and its file id (LogRegistration):
// type, transaction id, previous record's position (8 bytes), opcode, then
// the file's name and its id, each a length and its bytes.
constexpr std::uint32_t kRegisterRecord = 2;
constexpr std::size_t kRegisterNameAt = 20;
// Every record's data: its type, its transaction (0 for none), then the
// place of that transaction's record before it (0 and 0 for its first).
constexpr std::size_t kTxnAt = 4;
constexpr std::size_t kTxnPreviousAt = 8;

std::uint32_t word(const std::uint8_t* p) {
  std::uint32_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// The first byte in [p, end) that is not zero, or end; eight bytes a step.
const std::uint8_t* firstNonZero(const std::uint8_t* p, const std::uint8_t* end) {
  for (; end - p >= 8; p += 8) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    if (w != 0) break;
  }
  while (p < end && *p == 0) ++p;
  return p;
}

bool isLogFileName(const char* name) {
  if (std::strncmp(name, "log.", 4) != 0 || std::strlen(name) != 14) return false;
  for (const char* p = name + 4; *p != '\0'; ++p)
    if (*p < '0' || *p > '9') return false;
  return true;
}

// A log file opened for reading.
class LogFile {
 public:
  explicit LogFile(const std::string& path) : path_(path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
      const int e = errno;
      if (fd_ >= 0) ::close(fd_);
      failWith(path + ": cannot read the log file: " + std::strerror(e));
    }
    size_ = static_cast<std::uint64_t>(st.st_size);
  }
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  ~LogFile() { ::close(fd_); }

  std::uint64_t size() const { return size_; }

  // Reads `n` bytes at `at` (within the file) into `out`.
  void read(std::uint64_t at, std::uint8_t* out, std::size_t n) const {
    if (!readFully(fd_, out, n, static_cast<off_t>(at)))
      failWith(path_ + ": cannot read the log file: " + std::strerror(errno));
  }

  // Whether a whole record that reads starts at `at`: its length fits the
  // file, and its checksum matches its data. The data is read in pieces of
  // a fixed size, whatever length the header claims.
  bool recordAt(std::uint64_t at, const std::uint8_t* header) const {
    const std::uint32_t prev = word(header), length = word(header + 4), checksum = word(header + 8);
    if (length < kHeaderBytes + 4 || at + length > size_ || (at != 0 && prev >= at)) return false;
    // The next record in the file names this one as its previous one, or
    // the records end here (zeros follow, or the file ends): checked before
    // the checksum, so that words that only look like a header cost little.
    if (at != 0 && at + length + 4 <= size_) {
      std::uint8_t next[4];
      read(at + length, next, sizeof next);
      if (word(next) != at && word(next) != 0) return false;
    }
    std::uint32_t h = 0;
    std::array<std::uint8_t, 64 * 1024> piece;
    for (std::uint64_t from = at + kHeaderBytes, end = at + length; from < end;) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), end - from));
      read(from, piece.data(), n);
      for (std::size_t i = 0; i < n; ++i) h = h * 33 + piece[i];
      from += n;
    }
    return (h ^ prev ^ length) == checksum;
  }

  // Whether the file starts with a log file header that reads.
  bool headerReads() const {
    if (size_ < kFileHeaderBytes) return false;
    std::uint8_t header[kFileHeaderBytes];
    read(0, header, sizeof header);
    return word(header + 4) == kFileHeaderBytes && word(header + kHeaderBytes) == kLogMagic && recordAt(0, header);
  }

  // The size Berkeley DB made the file: one byte less than the log file
  // size its header names (it writes the last byte when it makes the file);
  // nothing when the header does not read.
  std::optional<std::uint64_t> madeSize() const {
    if (!headerReads()) return std::nullopt;
    std::uint8_t header[kFileHeaderBytes];
    read(0, header, sizeof header);
    const std::uint32_t logSize = word(header + kLogSizeAt);
    if (logSize == 0) return std::nullopt;
    return std::uint64_t{logSize} - 1;
  }

  // Whether the file holds only zeros from `from` on (to its end).
  bool zerosFrom(std::uint64_t from) const {
    constexpr std::size_t kWindow = 1 << 20;
    std::vector<std::uint8_t> window(kWindow);
    for (std::uint64_t base = from; base < size_; base += kWindow) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kWindow, size_ - base));
      read(base, window.data(), n);
      if (firstNonZero(window.data(), window.data() + n) != window.data() + n) return false;
    }
    return true;
  }

  // Whether a record that reads starts anywhere after `from`, where the
  // record that does not read starts (every later record's previous-record
  // offset lies at or after it). The file is read in windows of a fixed
  // size; zeros, which fill the file beyond the last record written, are
  // passed over at the first word.
  bool recordAfter(std::uint64_t from) const {
    constexpr std::size_t kWindow = 1 << 20;
    std::vector<std::uint8_t> window(kWindow + kHeaderBytes);
    for (std::uint64_t base = from + 1; base + kHeaderBytes <= size_; base += kWindow) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(window.size(), size_ - base));
      read(base, window.data(), n);
      const std::size_t positions = std::min(n + 1 - kHeaderBytes, kWindow);
      for (std::size_t i = 0; i < positions; ++i) {
        const std::uint32_t prev = word(&window[i]);
        if (prev == 0) {
          // No record starts where its first word is zero (`from` is past
          // the file's header): go on at the first position whose word
          // holds the next byte that is not zero.
          i = firstNonZero(window.data() + i + 4, window.data() + positions + 3) - window.data() - 4;
          continue;
        }
        if (prev < from) continue;
        if (recordAt(base + i, &window[i])) return true;
      }
    }
    return false;
  }

 private:
  std::string path_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

// Berkeley DB's diagnostics while the log is read: only logged, never kept
// for a later error (the cursor reports the end of the log in its own way).
void logDbMessage(const DB_ENV*, const char* prefix, const char* message) {
  msgDebug([&] { return std::string("Berkeley DB (log): ") + (prefix ? std::string(prefix) + ": " : "") + message; });
}

// A record that continues a transaction from a place in an earlier log
// file where no record of that transaction starts.
struct BrokenLink {
  LogPosition at;        // the record
  LogPosition previous;  // the place it names
};

// A record that names, as a place before it, one at or after itself: its
// transaction's record before it, or, a checkpoint, the place recovery
// starts from. A log file renamed (another population's put in as the last
// one, say) names the places of the log it was written in.
struct LinkAhead {
  LogPosition at;     // the record
  LogPosition names;  // the place it names
  bool checkpoint = false;
};

struct Walk {
  LogPosition end;  // where the records that read end
  bool endsWithCheckpoint = false;
  // Where recovery starts, as the last checkpoint says.
  std::optional<LogPosition> checkpointStart;
  std::vector<LogInspection::Registration> registrations;
  // The records of each file read: where each starts and its transaction
  // (0 for none), in file order.
  std::map<std::uint32_t, std::vector<std::pair<std::uint32_t, std::uint32_t>>> recordsIn;
  std::optional<BrokenLink> brokenLink;
  std::optional<LinkAhead> linkAhead;

  // Whether a record of transaction `txn` starts at `at` (in a file read).
  bool holdsRecordOf(std::uint32_t txn, LogPosition at) const {
    const auto file = recordsIn.find(at.file);
    if (file == recordsIn.end()) return true;  // before the log read: not known
    const auto& records = file->second;
    const auto record = std::lower_bound(records.begin(), records.end(), std::pair{at.offset, std::uint32_t{0}});
    return record != records.end() && record->first == at.offset && record->second == txn;
  }
};

// What the log record `data` (its data, after the record header) names,
// when it is such a record and reads whole.
std::optional<LogRegistration> registrationIn(const std::uint8_t* data, std::size_t size) {
  if (size < kRegisterNameAt + 4 || word(data) != kRegisterRecord) return std::nullopt;
  const std::uint32_t nameBytes = word(data + kRegisterNameAt);
  if (nameBytes == 0 || nameBytes > size - kRegisterNameAt - 4) return std::nullopt;
  const std::size_t idAt = kRegisterNameAt + 4 + std::size_t{nameBytes};
  if (idAt + 4 > size || word(data + idAt) != std::tuple_size_v<FileId> ||
      idAt + 4 + std::tuple_size_v<FileId> > size)
    return std::nullopt;
  LogRegistration r{std::string(reinterpret_cast<const char*>(data + kRegisterNameAt + 4), nameBytes), {}};
  if (r.name.back() == '\0') r.name.pop_back();
  std::memcpy(r.id.data(), data + idAt + 4, r.id.size());
  return r;
}

// The records the walk reads between two readings of the stop flag.
constexpr std::uint64_t kRecordsBetweenStops = 512;

// Every record from the first, with Berkeley DB's log cursor.
Walk walkRecords(const std::string& directory, std::uint32_t firstFile, const std::atomic<bool>* stop) {
  Walk walk;
  walk.end = {firstFile, kFileHeaderBytes};
  DB_ENV* env = nullptr;
  checkDb("db_env_create", db_env_create(&env, 0));
  struct Closer {
    DB_ENV* env;
    DB_LOGC* cursor = nullptr;
    ~Closer() {
      if (cursor != nullptr) cursor->close(cursor, 0);
      env->close(env, 0);
    }
  } closer{env};
  env->set_errcall(env, logDbMessage);
  // A record that does not read in a log file before the last one is
  // fatal to the environment (a panic); this one is only read, and its
  // cursor and handle must still be closed and freed.
  checkDbOn("DB_ENV->set_flags", env, env->set_flags(env, DB_NOPANIC, 1));
  checkDb("DB_ENV->open " + directory + " (log)",
          env->open(env, directory.empty() ? "." : directory.c_str(), DB_CREATE | DB_INIT_LOG | DB_PRIVATE, 0));
  checkDbOn("DB_ENV->log_cursor", env, env->log_cursor(env, &closer.cursor, 0));
  DB_LSN lsn;
  DBT data;
  std::memset(&data, 0, sizeof data);
  std::uint64_t read = 0;
  for (int rc = closer.cursor->get(closer.cursor, &lsn, &data, DB_FIRST);;
       rc = closer.cursor->get(closer.cursor, &lsn, &data, DB_NEXT)) {
    if (read++ % kRecordsBetweenStops == 0) lookGoesOn(stop, LookStage::Log);
    // The end of the log, or a record that does not read (in a file
    // before the last one; in the last, that too is the end of the log):
    // the walk stops there either way, and `end` tells where.
    if (rc != 0) break;
    walk.end = {lsn.file, lsn.offset + kHeaderBytes + data.size};
    const auto* bytes = static_cast<const std::uint8_t*>(data.data);
    const LogPosition at{lsn.file, lsn.offset};
    walk.endsWithCheckpoint = data.size >= kCheckpointStartOffset + 8 && word(bytes) == kCheckpointRecord;
    if (walk.endsWithCheckpoint) {
      walk.checkpointStart = LogPosition{word(bytes + kCheckpointStartOffset), word(bytes + kCheckpointStartOffset + 4)};
      if (*walk.checkpointStart > at && !walk.linkAhead) walk.linkAhead = LinkAhead{at, *walk.checkpointStart, true};
    }
    if (auto registration = registrationIn(bytes, data.size))
      walk.registrations.push_back(LogInspection::Registration{at, std::move(*registration)});
    // Every record starts with its type, its transaction and the place of
    // that transaction's record before it. A transaction that goes on from
    // an earlier file names a record of its own there; a file put in from
    // another log names places of that log.
    const std::uint32_t txn = data.size >= kTxnPreviousAt + 8 ? word(bytes + kTxnAt) : 0;
    walk.recordsIn[lsn.file].emplace_back(lsn.offset, txn);
    if (txn != 0) {
      const LogPosition previous{word(bytes + kTxnPreviousAt), word(bytes + kTxnPreviousAt + 4)};
      if (previous.file != 0 && previous.file < lsn.file && !walk.brokenLink && !walk.holdsRecordOf(txn, previous))
        walk.brokenLink = BrokenLink{at, previous};
      if (previous.file != 0 && previous >= at && !walk.linkAhead) walk.linkAhead = LinkAhead{at, previous};
    }
  }
  return walk;
}

}  // namespace

bool shorterThanMade(const std::string& path) {
  const LogFile file(path);
  const std::optional<std::uint64_t> made = file.madeSize();
  return made && file.size() < *made;
}

std::string logFileName(std::uint32_t number) {
  char name[32];
  std::snprintf(name, sizeof name, "log.%010u", number);
  return name;
}

std::vector<std::uint32_t> logFilesIn(const std::string& directory) {
  std::vector<std::uint32_t> numbers;
  DIR* d = ::opendir(directory.empty() ? "." : directory.c_str());
  if (d == nullptr) return numbers;
  while (dirent* entry = ::readdir(d)) {
    if (isLogFileName(entry->d_name)) numbers.push_back(static_cast<std::uint32_t>(std::strtoul(entry->d_name + 4, nullptr, 10)));
  }
  ::closedir(d);
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

LogInspection inspectLog(const std::string& directory, const FileIds* ids, const std::atomic<bool>* stop) {
  LogInspection found;
  found.files = logFilesIn(directory);
  if (found.files.empty()) return found;
  const std::vector<std::uint32_t>& files = found.files;
  auto path = [&](std::uint32_t n) { return joinPath(directory, logFileName(n)); };
  auto fault = [&](std::uint32_t n, std::string what, bool endLost = false) {
    found.fault = LogFault{logFileName(n), std::move(what), endLost};
    return found;
  };
  for (std::size_t i = 1; i < files.size(); ++i) {
    if (files[i] != files[i - 1] + 1)
      return fault(files[i - 1] + 1, "the log file is missing (\"" + logFileName(files[i - 1]) + "\" and \"" +
                                         logFileName(files[i]) + "\" are there)");
  }
  // The log proper: the files up to the last one, and the last one too
  // unless it is empty or all zeros, as a kill between the steps of a file
  // switch leaves it (created, made as long as a log file, its header
  // written last).
  std::vector<std::uint32_t> proper = files;
  std::optional<std::string> unfinishedFault;
  {
    LogFile last(path(files.back()));
    if (last.size() == 0) unfinishedFault = "the log file is empty";
    else if (!last.headerReads() && last.zerosFrom(0)) unfinishedFault = "the log file holds only zeros";
    if (unfinishedFault) proper.pop_back();
  }
  for (std::uint32_t n : proper) {
    LogFile file(path(n));
    if (file.size() == 0) return fault(n, "the log file is empty");
    if (!file.headerReads()) return fault(n, "the log file's header does not read");
  }
  if (proper.empty()) {
    found.unfinished = LogInspection::Unfinished{files.back(), *unfinishedFault};
    return found;
  }
  Walk walk = walkRecords(directory, proper.front(), stop);
  found.endsWithCheckpoint = walk.endsWithCheckpoint;
  found.end = walk.end;
  // The first record that does not read starts where the walk stopped, or,
  // when only zeros follow that in its file, at the next file's first record.
  std::uint32_t stopFile = walk.end.file;
  std::uint64_t stopAt = walk.end.offset;
  if (stopFile < proper.back() && LogFile(path(stopFile)).zerosFrom(stopAt)) {
    ++stopFile;
    stopAt = kFileHeaderBytes;
  }
  // Damage first: a walk stopped by it may not have reached the checkpoint
  // that tells where recovery starts. A later file (whose header reads) or a
  // record that reads after the stop makes it damage; otherwise the last
  // file ends in a record cut short, or the log is whole.
  if (stopFile < proper.back() || LogFile(path(stopFile)).recordAfter(stopAt))
    return fault(stopFile, "the log is damaged at byte " + std::to_string(stopAt) +
                               ": the record there does not read, and records after it do");
  // Each file goes on from the last record of the file before it, which its
  // header names: a file that does not was put in from elsewhere.
  for (std::size_t i = 1; i < proper.size(); ++i) {
    std::uint8_t first[4];
    LogFile(path(proper[i])).read(0, first, sizeof first);
    const auto last = walk.recordsIn.find(proper[i - 1]);
    if (last == walk.recordsIn.end() || last->second.back().first != word(first))
      return fault(proper[i], "the log file does not continue \"" + logFileName(proper[i - 1]) +
                                  "\" (its header says the last record of that file starts at byte " +
                                  std::to_string(word(first)) +
                                  ", which it does not): one of the two is not this population's log (another "
                                  "population's?)");
  }
  // A record that names places of another log: the first in log order.
  const std::optional<BrokenLink>& broken = walk.brokenLink;
  const std::optional<LinkAhead>& ahead = walk.linkAhead;
  if (broken && (!ahead || broken->at < ahead->at))
    return fault(broken->at.file, "the log file does not continue \"" + logFileName(broken->previous.file) +
                                      "\" (its record at byte " + std::to_string(broken->at.offset) +
                                      " continues a transaction at byte " + std::to_string(broken->previous.offset) +
                                      " of that file, which holds no record of it there): one of the two is not "
                                      "this population's log (another population's?)");
  if (ahead) {
    const std::string place = "byte " + std::to_string(ahead->names.offset) + " of \"" +
                              logFileName(ahead->names.file) + "\", which does not come before it";
    const std::string what = "its " + std::string(ahead->checkpoint ? "checkpoint" : "record") + " at byte " +
                             std::to_string(ahead->at.offset) +
                             (ahead->checkpoint ? " says recovery starts at " : " continues a transaction at ") + place;
    const bool first = ahead->at.file == proper.front();
    return fault(ahead->at.file, first ? "the log file is not where its records were written (" + what +
                                             "): it is not this population's log (another population's?), or was "
                                             "renamed"
                                       : "the log file does not continue \"" + logFileName(ahead->at.file - 1) +
                                             "\" (" + what +
                                             "): one of the two is not this population's log (another "
                                             "population's?)");
  }
  // The last file holds the end of the log. Berkeley DB makes every log file
  // as long as its header says (a kill at the switch leaves one empty or all
  // zeros: `unfinished`, above), and fills what follows the last record with
  // zeros; a last file shorter than that whose records run to its end was
  // cut, and the commits after the cut are lost (a copy or a tool that cut
  // it; no kill or power cut leaves it so). Non-zero bytes after the last
  // whole record of a file as long as made are a record cut short as it was
  // written (a kill, a power cut): no loss beyond that record, said.
  {
    const std::uint32_t lastNumber = proper.back();
    const LogFile last(path(lastNumber));
    const std::uint64_t end = walk.end.file == lastNumber ? walk.end.offset : kFileHeaderBytes;
    const bool recordsRunOn = end >= last.size() || !last.zerosFrom(end);
    const std::optional<std::uint64_t> made = last.madeSize();
    if (made && last.size() < *made) found.shortLast = LogInspection::ShortLast{lastNumber, *made};
    if (made && last.size() < *made && recordsRunOn)
      return fault(lastNumber,
                   "the log file is cut short: it holds " + std::to_string(last.size()) +
                       " bytes, where the log made it " + std::to_string(*made) +
                       " bytes long, and its records run on to its end (the last whole one ends at byte " +
                       std::to_string(end) + "): the commits after that are lost",
                   true);
    if (recordsRunOn && end < last.size()) found.cutTail = LogPosition{lastNumber, static_cast<std::uint32_t>(end)};
  }
  // From here on the log goes on whole from file to file, as this
  // population wrote it: what its records name the files with is theirs.
  found.registrations = std::move(walk.registrations);
  const std::optional<std::uint32_t> checkpointStartFile =
      walk.checkpointStart ? std::optional<std::uint32_t>(walk.checkpointStart->file) : std::nullopt;
  if (checkpointStartFile ? *checkpointStartFile < proper.front() : proper.front() > 1) {
    const std::uint32_t needed = checkpointStartFile.value_or(proper.front() - 1);
    return fault(needed, "the log file is missing (recovery starts there; the log files begin at \"" +
                             logFileName(proper.front()) + "\")");
  }
  // Recovery replays what the log records from where the last checkpoint
  // says, into the files it names, which Berkeley DB finds by their names
  // and tells apart by their ids: a file whose id is not the one the log
  // last names it with (after that point) is not the file the log was
  // written with, and recovery would pass over its records in silence.
  // Only what comes after that point counts: the files named before it may
  // have been made anew since (after a clean close nothing does: the
  // files' closings end at the point the closing checkpoint names).
  for (const auto& [name, r] : lastRegistrations(found, walk.checkpointStart)) {
    std::optional<FileId> id;
    if (!ids) id = readFileId(directory, name);
    else if (const auto known = ids->find(name); known != ids->end()) id = known->second;
    if (id && *id != r.file.id)
      return fault(r.at.file, "the log records changes of \"" + name + "\" (at byte " + std::to_string(r.at.offset) +
                                  ") under a file id that \"" + name +
                                  "\" does not carry: the log and the database files are not of one population "
                                  "(a file put in from elsewhere, to be restored from a copy taken with the log, or the "
                                  "log of another population)");
  }
  if (unfinishedFault) {
    // A file switch begins only once the file before is complete; one that
    // ends in a record cut short was cut after the switch (a power cut, a
    // copy), and the commits it lost are not known.
    if (!LogFile(path(stopFile)).zerosFrom(stopAt)) return fault(files.back(), *unfinishedFault);
    found.unfinished = LogInspection::Unfinished{files.back(), *unfinishedFault};
  }
  return found;
}

std::map<std::string, LogInspection::Registration> lastRegistrations(const LogInspection& log,
                                                                     std::optional<LogPosition> after) {
  std::map<std::string, LogInspection::Registration> last;
  for (const LogInspection::Registration& r : log.registrations)
    if ((!after || r.at > *after) && r.file.name.find('/') == std::string::npos) last.insert_or_assign(r.file.name, r);
  return last;
}

bool pastTheLogsEnd(const LogInspection& log, const FileReach& reach) { return reach.at >= log.end; }

LogFault lostEndOfLog(const LogInspection& log, const FileReach& reach) {
  const std::uint32_t n = reach.at.file;
  std::string what;
  if (log.unfinished && log.unfinished->number == n) what = log.unfinished->what;
  else if (std::find(log.files.begin(), log.files.end(), n) == log.files.end()) what = "the log file is missing";
  else what = "the log ends at byte " + std::to_string(log.end.offset);
  return LogFault{logFileName(n), what + ", yet \"" + reach.file + "\" carries a change logged in it (at byte " +
                                     std::to_string(reach.at.offset) + "): the commits it held are lost, or \"" +
                                     reach.file + "\" is a later copy than the log (then restore it from a copy taken with the log)"};
}

}  // namespace kestrova
