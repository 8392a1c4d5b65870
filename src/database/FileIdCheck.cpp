#include "database/FileIdCheck.h"

#include "database/DBError.h"

namespace kestrova {

void refuseSharedFileIds(const NamedFileIds& files) {
  for (auto a = files.begin(); a != files.end(); ++a)
    for (auto b = a + 1; b != files.end(); ++b)
      if (a->second && b->second && *a->second == *b->second)
        throw DamagedFile(a->first + " and " + b->first +
                          " carry the same Berkeley DB file id: one of them was copied from the other, so one does "
                          "not hold what its name says; restore it from a copy of the population, and both are "
                          "left as they are");
}

FileIds checkFileIds(const DatabaseSpec& spec, const std::vector<DatabaseFile>& files,
                     const RecordedFileIds& recorded) {
  NamedFileIds ids;
  for (const DatabaseFile& f : files) ids.emplace_back(f.name, readFileId(f.directory, f.name));
  // A copy within the population is named with its original.
  refuseSharedFileIds(ids);
  FileIds found;
  for (const auto& [file, id] : ids) {
    if (!id) continue;
    const auto known = recorded.find(file);
    if (known == recorded.end() || known->second == *id) {
      found.emplace(file, *id);
      continue;
    }
    for (const auto& [other, otherId] : recorded)
      if (otherId == *id)
        throw DamagedFile(file + ": the file carries the Berkeley DB file id \"DoNotIndex\" records for \"" + other +
                          "\": it was put in that file's place, so it does not hold what its name says; restore it "
                          "from a copy of this population, and it is left as it is");
    throw DamagedFile(file + ": the file does not carry the Berkeley DB file id \"DoNotIndex\" records for it: it "
                             "belongs to another population, or was rebuilt; restore it from a copy of this "
                             "population" + indexRemedy(spec, file) + ", and it is left as it is");
  }
  return found;
}

RecordedFileIds withPresentFileIds(const DatabaseSpec& spec, RecordedFileIds recorded) {
  for (const auto& [file, id] : checkFileIds(spec, plainDatabaseFiles(spec), recorded)) recorded.emplace(file, id);
  return recorded;
}

}  // namespace kestrova
