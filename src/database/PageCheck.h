#pragma once
// Finding pages that a disk or a copy zeroed, before Berkeley DB reads them.
//
// Berkeley DB takes a page whose header is all zeros for one it never wrote,
// checksums or not; a search that meets one on its way down a B-tree finds
// nothing where records were, or never ends. Every page Berkeley DB has
// written, a free one included, holds its own page number in its header, so
// zeros there are damage. These checks read the database file itself
// (nothing is written) and raise DamagedFile (DBError.h) naming the file and
// the page: "agents: page 57 holds zeros where its header belongs: the file
// is damaged, and is left as it is".
//
// `checkSearchPaths` follows, for each key, the path a search takes from the
// root through the internal pages to the leaf, and from the leaf through the
// overflow pages of the key's record: a few pages per key, each read once.
// A key of no bytes gives the path to the first record (and its overflow
// pages), a key of 0xFF bytes
// longer than any stored key the path to the last. Anything the walk cannot
// read as it expects (a file of another byte order, an encrypted one, a
// format it does not know) ends the walk without a verdict: Berkeley DB then
// reports what it finds. `refuseZeroedPages` reads the header of every page,
// for the one case where Berkeley DB rewrites every page before searching
// (clearing the log positions of a file that came without its log).
//
// `checkSearchPath` makes the same walk for one key of an open database
// through Berkeley DB's cache, so it sees the pages as Berkeley DB's search
// will (those changed since the opening included), reading from the file
// only what the search would read anyway. The keyed steps and the cursors
// (DBSteps.h, Cursor.h) make it before every search: damage that the
// opening did not look for ends the search with DamagedFile, never in a
// loop. It costs a few cached page lookups per search.
//
// Thread safety: plain functions on files; `checkSearchPath` on the thread
// that owns the database.

#include <db.h>

#include <string>
#include <vector>

#include "support/Record.h"

namespace kestrova {

void checkSearchPaths(const std::string& directory, const std::string& file, const std::vector<Bytes>& keys);
void refuseZeroedPages(const std::string& directory, const std::string& file);
void checkSearchPath(DB* db, const Bytes& key);

// The keys whose paths lead to the first and to the last record of any file.
Bytes firstRecordKey();
Bytes lastRecordKey();

}  // namespace kestrova
