/*
 * Empties the views when a listing's first content arrives and, at its end, swaps its status
 * messages for one closing message.
 */
#include "window/ListingView.h"

namespace kestrova {

void showListingContent(Components& c, uint64_t request) {
  if (!c.listing.firstContent(request)) return;
  c.agentsList->clear();
  if (c.listing.current()->kind == ListingKind::GeneHistory)
    gtk_text_buffer_set_text(c.geneHistoryTextBuffer, "", 0);
}

void showListingEnd(Components& c, const ListingTrack::Listing& listing, ListingEnd how) {
  c.statusMessages.removeRequest(listing.request);
  if (!listing.shown && how != ListingEnd::Failed) return;
  // The count is passed on only for a listing that was shown; otherwise the rows still belong to
  // an earlier one.
  const std::size_t count =
      listing.kind == ListingKind::GeneHistory ? listing.steps : c.agentsList->agents().size();
  c.statusMessages.removeContext(listing.context);
  c.statusMessages.push(listing.context,
                        listingEndText(how, listing.kind, listing.shown ? std::optional(count) : std::nullopt),
                        listing.request);
}

}  // namespace kestrova
