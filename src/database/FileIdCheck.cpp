#include "database/FileIdCheck.h"

#include "database/DBError.h"

namespace kestrova {

namespace {

// The id on the first page of each database file, in the order of the
// spec's fields; nothing for a file that is missing or gives none.
NamedFileIds firstPageIds(const DatabaseSpec& spec, const FirstPagePaths& readFrom) {
  NamedFileIds ids;
  for (const std::string& file : databaseFiles(spec)) {
    const auto other = readFrom.find(file);
    ids.emplace_back(file, other == readFrom.end() ? readFileId(spec.environmentDirectory, file)
                                                   : readFileId("", other->second));
  }
  return ids;
}

void refuseUnrecordedIds(const NamedFileIds& ids, const RecordedFileIds& recorded) {
  // A copy within the population is named with its original.
  refuseSharedFileIds(ids);
  for (const auto& [file, id] : ids) {
    const auto known = recorded.find(file);
    if (id && known != recorded.end() && known->second != *id)
      throw DamagedFile(file + ": the file does not carry the Berkeley DB file id \"DoNotIndex\" records for it: it "
                               "belongs to another population, or was rebuilt; restore it from a copy of this "
                               "population, and it is left as it is");
  }
}

}  // namespace

void refuseSharedFileIds(const NamedFileIds& files) {
  for (auto a = files.begin(); a != files.end(); ++a)
    for (auto b = a + 1; b != files.end(); ++b)
      if (a->second && b->second && *a->second == *b->second)
        throw DamagedFile(a->first + " and " + b->first +
                          " carry the same Berkeley DB file id: one of them was copied from the other, so one does "
                          "not hold what its name says; restore it from a copy of the population, and both are "
                          "left as they are");
}

void checkFileIds(const DatabaseSpec& spec, const RecordedFileIds& recorded, const FirstPagePaths& readFrom) {
  refuseUnrecordedIds(firstPageIds(spec, readFrom), recorded);
}

RecordedFileIds withPresentFileIds(const DatabaseSpec& spec, RecordedFileIds recorded) {
  const NamedFileIds ids = firstPageIds(spec, {});
  refuseUnrecordedIds(ids, recorded);
  for (const auto& [file, id] : ids)
    if (id) recorded.emplace(file, *id);
  return recorded;
}

}  // namespace kestrova
