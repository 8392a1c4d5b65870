/*
 * Keeps records of what stands on the status bar, because GTK takes a single message off by its
 * context and id. The bar shows the top of its stack, so pinned texts stay visible by being taken
 * off before a new message goes on and pushed again after it. Ordinary messages keep their id for
 * life, while pinned ones get a new id at each push.
 */
#include "window/StatusMessages.h"

#include <algorithm>

namespace kestrova {

void StatusMessages::push(guint context, const std::string& text, uint64_t request) {
  lowerPins();
  const guint id = gtk_statusbar_push(statusbar_, context, text.c_str());
  messages_.push_back({context, id, request});
  raisePins();
}

// Leaves the stored ids stale, so raisePins must follow before anything else uses them.
void StatusMessages::lowerPins() {
  for (std::size_t k = pinned_.size(); k-- > 0;) gtk_statusbar_remove(statusbar_, pinned_[k].context, pinned_[k].id);
}

void StatusMessages::raisePins() {
  for (Pinned& p : pinned_) p.id = gtk_statusbar_push(statusbar_, p.context, p.text.c_str());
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
    // Walking downwards keeps the smaller indices valid after the erase.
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
  auto it = std::find_if(pinned_.begin(), pinned_.end(), [&](const Pinned& p) { return p.context == context; });
  if (it != pinned_.end() && it->text == text) return;
  lowerPins();
  // A new pin starts with id 0, which raisePins overwrites at once.
  if (it != pinned_.end())
    it->text = text;
  else
    pinned_.push_back({context, 0, text});
  raisePins();
}

void StatusMessages::unpin(guint context) {
  auto it = std::find_if(pinned_.begin(), pinned_.end(), [&](const Pinned& p) { return p.context == context; });
  if (it == pinned_.end()) return;
  gtk_statusbar_remove(statusbar_, it->context, it->id);
  pinned_.erase(it);
}

}  // namespace kestrova
