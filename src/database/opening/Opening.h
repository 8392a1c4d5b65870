#pragma once
// The opening of a population: what runs between `openPopulationDatabase`
// (PopulationDatabase.h) and the open population it yields, for a writer
// (`PopulationAccess::Write`, the builder) and for a browser (the explorer).
//
// A writer's opening, in this order:
//   1. creates the directory when missing and locks the population until
//      closing (MarkerFile.h: a second process opening the same directory
//      fails at once; locking creates nothing);
//   2. sweeps what earlier openings left beside the population
//      (`sweepLeftovers`): a placement one of them left unfinished (a kill,
//      a failure part-way) is completed, the only writing that comes before
//      the look;
//   3. decompresses database files kept only as ".bz2" copies into a folder
//      of its own beside the population (Archives.h);
//   4. looks, before anything is written, at everything that needs no
//      recovery: no two files may carry one file id, and each must carry
//      the one the marker records for it (FileIdCheck.h); the log files are
//      inspected (LogFiles.h) with the ids the files carry, and held to what
//      the marker records: the log's registrations of the files to the
//      recorded ids (another population's log, whatever its number), and,
//      after a kill, the newest log file the marker names to those present;
//      where the marker records no id, each file must carry the one the log
//      registers for it (those that do are recorded when the population is
//      marked open, also into a marker made anew); how far the files' log
//      positions reach is held against the log's end; and the plan
//      (OpeningPlan.h) decides, from the marker and the log, what to do
//      about the way the last run ended. Files that hold every commit (a
//      clean close), or that are taken without their log, are looked at
//      whole (FileCheck.h); ".bz2" copies that recovery will replay the log
//      into are looked at on their own; after a kill a file the marker (or
//      the log) names that is missing is refused. A refusal so far leaves
//      every file, the log files, the ".bz2" copies and the marker included,
//      as it was, and creates no marker;
//   5. after a kill, recovers on a copy of the files and the log beside the
//      population (RecoveryAside.h) and looks at what recovery made (the
//      files whole, as above, and their ids), so that a refusal then leaves
//      every file as the kill left it too; when that passes, brings in what
//      recovery changed, the last log file a kill left unfinished set aside;
//   6. otherwise brings in the decompressed copies and sets log files aside
//      as the plan says (the last one left unfinished; every one when their
//      loss is accepted), and clears the log positions of files taken
//      without their log (in an environment of their own);
//      (5 and 6 are one placement each: Placement.h; an index ("landmarks",
//      "generations") of no bytes is removed to be rebuilt, as a missing one
//      is, and a last log file cut shorter than the log made it is given
//      back its length, before the log is written)
//   7. opens the environment (PopulationEnvironment.h: recovered, unless
//      recovery on the copy left nothing to replay), records in the marker
//      that the population is open (creating the marker when missing), and
//      writes the missing keys of "meta" in one transaction.
// A recovery that fails is refused naming what it failed on
// (RecoveryFailure.h), said once; accepting the loss of the log takes that
// too, when the log is at fault (OpeningPlan.h decides).
//
// The log files hold every commit since the last checkpoint; after a run
// that did not close cleanly, the database files may lack some of them. So
// opening refuses, naming the log file and changing nothing, a log with a
// missing file (the newest too, when the marker names it), an empty file
// before the last, a record damaged before its last one, a last file cut
// short within its records, a file of another population (LogFiles.h, and
// the marker's ids), a log that ends before what a database file carries,
// and, after an unclean close, a directory whose log files are all
// missing: "pop/log.0000000002: the log is damaged at byte 5370268: ...".
// The message says what the user can do: restore the log files from a
// copy, or open with `OpeningMode::acceptLostLog` (the builder's option
// "--accept-lost-log"), which renames the log files to "lost.log.*" and
// takes the database files as they are, as for files that came without
// their log, or, where the log is whole up to an end that is lost, recovers
// from what is there; either says at which time the population continues
// (or that its files hold no agent, and it is founded anew). After a clean
// close (or one not recorded, by a marker written before the closing was
// recorded) database files without log files are adopted so. A last log
// file whose last record was cut short as it was written recovers to the
// record before it, and says so; one left empty or all zeros by a kill at a
// file switch, into which no database file reaches, is set aside.
//
// A browser's opening (`PopulationAccess::Browse`) reads and writes nothing
// but what it reads: it creates, removes and changes no file of the
// population directory (no marker, no log, no region file, no
// decompression there: a ".bz2" copy is decompressed into a folder of the
// opening's own in the temporary directory, looked at and browsed there,
// and removed when the population is closed; no meta keys, no seed, no
// index rebuild, no write-back, no file id recorded; the databases are
// opened read-only in an environment without log or transactions). It
// refuses, changing nothing, a population open in another process (looked
// at first: that process may be mending what is missing), a population
// whose placement an opening left unfinished (Placement.h), whatever the
// writer's look would refuse, in its words (the log included, after a
// clean close too; a "meta" missing or empty beside records), and a
// population that was not closed cleanly (whose files may lack commits its
// log holds); then a directory whose files hold no record ("pop holds no
// population": the builder founds a population there), and, naming the
// builder's command that mends it (`OpeningMode::repairCommand`), a missing
// database file, an index of no bytes, "landmarks" emptied where "meta"
// holds a best rating above 0, and a missing marker.
//
// Thread safety: the opening belongs to the calling thread, which holds
// the population's lock throughout.

#include "database/DatabaseSpec.h"
#include "database/PopulationDatabase.h"

namespace kestrova {

// What earlier openings left beside the population, the one sweep of it (a
// writer's opening makes it first, holding the population's lock): each
// folder of a kind an opening makes there (OwnedFolder.h: its exact name,
// the user's own, a folder itself and not a link, no live owner) has the
// placement it holds completed (Placement.h), then goes; so does the folder
// "DIR/.kestrova-unpacking" earlier versions decompressed into. Nothing else
// in the directory is touched. A list of moves it may not complete (in a
// folder of another user) is refused, changing nothing.
void sweepLeftovers(const DatabaseSpec& spec);

}  // namespace kestrova
