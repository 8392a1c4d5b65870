#pragma once
// The agents list and the gene-history view as the listings leave them, and
// what the status bar says of the listing they show.
//
// A listing's content (its first rows, its first piece of history, or its
// completion, for a listing without rows) replaces what the views show when
// it arrives: the agents list is emptied then, and for a gene history the
// gene-history view too. A listing that fails before that changes nothing
// that was shown, and says so ("Failed: no agents (the list keeps the
// earlier rows)"), unless the failure closed the population (ReplyHandler.h:
// the views are emptied as for its content); one superseded before that
// leaves no word (the new
// listing's "Searching" follows). A listing that ends after it leaves the
// listing's end: "Done", "Stopped: N agents" or "Failed: N agents", a gene
// history its steps (`listingEndText`). Each end stands in its listing's
// context, every earlier message of that context gone.
//
// GUI thread only.

#include "window/Components.h"

namespace kestrova {

// A reply of the current listing `request` brings content: the first time,
// the views are emptied for it.
void showListingContent(Components& c, uint64_t request);

// The listing has ended as `how` says (a superseded one counts as stopped).
void showListingEnd(Components& c, const ListingTrack::Listing& listing, ListingEnd how);

}  // namespace kestrova
