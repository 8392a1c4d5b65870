#include "window/RequestTracking.h"

namespace kestrova {

void StatusMessages::push(guint context, const std::string& text, uint64_t request) {
  const guint id = gtk_statusbar_push(statusbar_, context, text.c_str());
  messages_.push_back({context, id, request});
}

template <class Pred>
void StatusMessages::removeWhere(Pred pred) {
  // Newest first: each removal then usually takes the top of the stack.
  for (std::size_t k = messages_.size(); k-- > 0;) {
    if (!pred(messages_[k])) continue;
    gtk_statusbar_remove(statusbar_, messages_[k].context, messages_[k].id);
    messages_.erase(messages_.begin() + static_cast<std::ptrdiff_t>(k));
  }
}

void StatusMessages::removeContext(guint context) {
  removeWhere([context](const Message& m) { return m.context == context; });
}

void StatusMessages::removeRequest(uint64_t request) {
  removeWhere([request](const Message& m) { return m.request == request; });
}

void ListingTrack::start(uint64_t request) {
  if (current_ != 0) superseded_.insert(current_);
  current_ = request;
}

void ListingTrack::end(uint64_t request) {
  if (request == current_) current_ = 0;
  superseded_.erase(request);
}

bool ListingTrack::superseded(uint64_t request) {
  superseded_.erase(superseded_.begin(), superseded_.lower_bound(request));
  return superseded_.count(request) != 0;
}

void PanelTrack::requested(uint64_t request, int32_t agentId) { pending_[request] = Display{agentId}; }

void PanelTrack::applied(uint64_t request) {
  const auto it = pending_.find(request);
  if (it == pending_.end()) return;
  it->second.applied = true;
  shown_ = it->second.agentId;
}

void PanelTrack::finished(uint64_t request) { pending_.erase(request); }

PanelTrack::Failed PanelTrack::failed(uint64_t request) {
  const auto it = pending_.find(request);
  if (it == pending_.end()) return {};
  Failed f;
  f.wasDisplay = true;
  f.emptyPanel = it->second.applied;
  pending_.erase(it);
  if (f.emptyPanel) shown_.reset();
  f.shown = shown_;
  return f;
}

}  // namespace kestrova
