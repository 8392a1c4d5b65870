/*
 * Runs boolean actions in list order and stops at the first result that settles the answer; an
 * empty list goes to failIn before any action runs.
 */
#include "support/MonadUtil.h"

#include "support/Error.h"

namespace kestrova {

bool andLM(const std::vector<std::function<bool()>>& actions) {
  if (actions.empty()) failIn("andLM", "empty list of actions");
  for (const auto& a : actions)
    if (!a()) return false;
  return true;
}

bool orLM(const std::vector<std::function<bool()>>& actions) {
  if (actions.empty()) failIn("orLM", "empty list of actions");
  for (const auto& a : actions)
    if (a()) return true;
  return false;
}

}  // namespace kestrova
