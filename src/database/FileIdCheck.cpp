#include "database/FileIdCheck.h"

#include <algorithm>

#include "database/DBError.h"

namespace kestrova {

namespace {

// What the ids a check holds the files to come from, in its refusals' words.
struct Witness {
  std::string says;    // "\"DoNotIndex\" records"
  std::string where;   // after "for it": where the id is recorded, or nothing
  std::string orElse;  // after "or was rebuilt": what else may be at fault, or nothing
  // How to take the file as the population's own on purpose.
  std::string takeOnPurpose;
};

// Holds each file of `files` (in their order) that `known` has an id for to
// that id, as `checkFileIds` says, with the witness `witnessFor` gives for
// the file; yields the files that agree.
template <class WitnessFor>
FileIds holdTo(const DatabaseSpec& spec, const NamedFileIds& files, const FileIds& known, WitnessFor&& witnessFor) {
  FileIds agreeing;
  for (const auto& [file, shown, id] : files) {
    const auto expected = id ? known.find(file) : known.end();
    if (expected == known.end()) continue;
    if (expected->second == *id) {
      agreeing.emplace(file, *id);
      continue;
    }
    const Witness witness = witnessFor(file);
    for (const auto& [other, otherId] : known)
      if (otherId == *id)
        throw DamagedFile(shown + ": the file carries the Berkeley DB file id " + witness.says + " for \"" + other +
                          "\"" + witness.where + ": it was put in that file's place, so it does not hold what its "
                          "name says; restore it from a copy of this population, and it is left as it is");
    throw DamagedFile(shown + ": the file does not carry the Berkeley DB file id " + witness.says + " for it" +
                      witness.where + ": it belongs to another population, or was rebuilt" + witness.orElse +
                      "; restore it from a copy of this population" + indexRemedy(spec, file) +
                      ", and it is left as it is. " + witness.takeOnPurpose);
  }
  return agreeing;
}

Witness markerWitness(const std::string& file) {
  return Witness{"\"DoNotIndex\" records", "", "",
                 "To take it as this population's own, delete its \"file-id\" line (the one ending in \" " + file +
                     "\") from \"DoNotIndex\": the next opening by build-population records the file's id"};
}

// The log's witness for a file, named by the log file of its last
// registration, with the way to take the file on purpose that the
// population's last closing allows.
Witness logWitness(const LogInspection::Registration& last, LastClosing closing) {
  return Witness{
      "the log registers", " (in \"" + logFileName(last.at.file) + "\"; \"DoNotIndex\" records no ids)",
      " (or the log files are another population's)",
      closing == LastClosing::Clean
          ? "To take it as this population's own, move the log files (\"log.*\") out of the directory (the "
            "population was closed cleanly, so its database files hold every commit): the next opening by "
            "build-population takes the files as they are and records their ids"
          : "To take it as this population's own, first put this population's own file back and open the "
            "population with build-population (which recovers it and records the files' ids in \"DoNotIndex\"), "
            "then put this file in and delete its \"file-id\" line from \"DoNotIndex\""};
}

}  // namespace

void refuseSharedFileIds(const NamedFileIds& files) {
  for (auto a = files.begin(); a != files.end(); ++a)
    for (auto b = a + 1; b != files.end(); ++b)
      if (a->id && b->id && *a->id == *b->id)
        throw DamagedFile(a->shown + " and " + b->shown +
                          " carry the same Berkeley DB file id: one of them was copied from the other, so one does "
                          "not hold what its name says; restore it from a copy of the population, and both are "
                          "left as they are");
}

FileIds checkFileIds(const DatabaseSpec& spec, const std::vector<DatabaseFile>& files,
                     const RecordedFileIds& recorded, const std::atomic<bool>* stop) {
  NamedFileIds ids;
  for (const DatabaseFile& f : files) {
    lookGoesOn(stop, LookStage::FileIds);
    ids.push_back({f.name, f.shownAs(), readFileId(f.directory, f.name)});
  }
  // A copy within the population is named with its original.
  refuseSharedFileIds(ids);
  holdTo(spec, ids, recorded, markerWitness);
  FileIds carried;
  for (const auto& [file, shown, id] : ids)
    if (id) carried.emplace(file, *id);
  return carried;
}

RecordedFileIds checkRegisteredFileIds(const DatabaseSpec& spec, const FileIds& carried,
                                       const RecordedFileIds& recorded, const LogInspection& log,
                                       LastClosing closing, const std::vector<DatabaseFile>& files) {
  if (!recorded.empty()) return {};
  const std::map<std::string, LogInspection::Registration> registered = lastRegistrations(log);
  FileIds known;
  for (const auto& [name, r] : registered) known.emplace(name, r.file.id);
  NamedFileIds held;
  for (const std::string& file : databaseFileNames(spec)) {
    const auto id = carried.find(file);
    if (id == carried.end()) continue;
    const auto f = std::find_if(files.begin(), files.end(), [&](const DatabaseFile& f) { return f.name == file; });
    held.push_back({file, f != files.end() ? f->shownAs() : file, id->second});
  }
  return holdTo(spec, held, known, [&](const std::string& file) { return logWitness(registered.at(file), closing); });
}

RecordedFileIds withPresentFileIds(const DatabaseSpec& spec, RecordedFileIds recorded) {
  for (const auto& [file, id] : checkFileIds(spec, plainDatabaseFiles(spec), recorded)) recorded.emplace(file, id);
  return recorded;
}

}  // namespace kestrova
