#pragma once
// The opening of a population: what runs between `openPopulationDatabase`
// (PopulationDatabase.h) and the open population it yields, for a writer
// and for a browser; the contract is set out in PopulationDatabase.h.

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
