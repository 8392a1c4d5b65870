#pragma once
// Agents for the window's tests: only what the agents list and the labels
// read (identifier, rating, lifespan); no genome.

#include "agent/Agent.h"

namespace kestrova::windowtest {

inline Agent listAgent(int32_t id, int32_t rating, Lifespan lifespan = Lifespan::AliveSince(0)) {
  Agent a;
  a.identifier = id;
  a.rating = rating;
  a.lifespan = lifespan;
  return a;
}

}  // namespace kestrova::windowtest
