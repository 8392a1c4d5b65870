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
  if (!listing.shown) return;  // nothing of it was shown: what was shown stays described
  c.statusMessages.removeContext(listing.context);
  c.statusMessages.push(listing.context, listingEndText(how, listing.kind, c.agentsList->agents().size()),
                        listing.request);
}

}  // namespace kestrova
