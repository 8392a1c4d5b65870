#include "window/StatusMessages.h"

namespace kestrova {

void StatusMessages::push(guint context, const std::string& text, uint64_t request) {
  if (pinned_) gtk_statusbar_remove(statusbar_, pinned_->context, pinned_->id);
  const guint id = gtk_statusbar_push(statusbar_, context, text.c_str());
  messages_.push_back({context, id, request});
  if (pinned_) pinned_->id = gtk_statusbar_push(statusbar_, pinned_->context, pinned_->text.c_str());
}

void StatusMessages::replace(guint context, const std::string& text, uint64_t request) {
  removeRequest(request);
  push(context, text, request);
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

void StatusMessages::pin(guint context, const std::string& text) {
  if (pinned_ && pinned_->context == context && pinned_->text == text) return;
  unpin();
  pinned_ = Pinned{context, gtk_statusbar_push(statusbar_, context, text.c_str()), text};
}

void StatusMessages::unpin() {
  if (!pinned_) return;
  gtk_statusbar_remove(statusbar_, pinned_->context, pinned_->id);
  pinned_.reset();
}

}  // namespace kestrova
