#pragma once
// Damage on a search's way through an open database, found before Berkeley
// DB searches.
//
// The opening looks at every page of the files (PageCheck.h), but a page
// can still go bad while a population is open (a disk, a copy made over
// it). Berkeley DB takes a page whose header is all zeros for one it never
// wrote: a search that meets one on its way down the B-tree finds nothing
// where records were, or never ends.
//
// `checkSearchPath` follows, for one key, the path a search takes from the
// root through the internal pages to the leaf, and from the leaf through the
// overflow pages of the key's record, through Berkeley DB's cache: it sees
// the pages as Berkeley DB's search will (those changed since the opening
// included), reading from the file only what the search would read anyway.
// A page on the way that holds no page of the tree raises DamagedFile
// (DBError.h) naming the file and the page: "agents: page 57 holds zeros
// where its header belongs: the file is damaged, and is left as it is".
// Anything the walk cannot read as it expects (a file of another byte
// order, an encrypted one, a format it does not know, a page it cannot
// fetch) ends the walk without a verdict: Berkeley DB then reports what it
// finds. The keyed steps and the cursors (DBSteps.h, Cursor.h) make it
// before every search; it costs a few cached page lookups.
//
// Thread safety: on the thread that owns the database.

#include <db.h>

#include "support/Record.h"

namespace kestrova {

void checkSearchPath(DB* db, const Bytes& key);

// The keys whose paths lead to the first and to the last record of any
// file: no bytes, and 0xFF bytes longer than any stored key.
Bytes firstRecordKey();
Bytes lastRecordKey();

}  // namespace kestrova
