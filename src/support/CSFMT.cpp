#include "support/CSFMT.h"

#include <algorithm>
#include <string>

#include "support/Error.h"

namespace kestrova {

namespace {

// The record that every scripted generator shares. Its cursor never moves
// from the last slot, so every draw reaches Generator::drawAtEndOfCache;
// nothing ever writes to it, so sharing it across threads is safe.
double scriptedSlots[CSFMT_CACHE_SIZE];
csfmt_t scriptedRecord = {nullptr, scriptedSlots + (CSFMT_CACHE_SIZE - 1), scriptedSlots};

}  // namespace

struct Generator::Core {
  csfmt_t* state = nullptr;  // owned unless scripted
  uint64_t refills = 0;      // cache refills after creation (real generators)
  bool scripted = false;
  std::vector<double> script;
  std::size_t scriptPos = 0;

  Core() = default;
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;
  ~Core() {
    if (!scripted) csfmt_finalize(state);
  }
};

Generator::Generator(std::shared_ptr<Core> core) : core_(std::move(core)), state_(core_->state) {}

uint64_t Generator::drawCount() const {
  if (core_->scripted) return core_->scriptPos;
  return core_->refills * CSFMT_CACHE_SIZE + static_cast<uint64_t>(state_->nextNumber - state_->cache);
}

bool Generator::isScripted() const { return core_->scripted; }

double Generator::drawAtEndOfCache(Core& core) {
  if (!core.scripted) [[likely]] {
    ++core.refills;
    return csfmt_genrand_close_open(core.state);
  }
  if (core.scriptPos >= core.script.size())
    failIn("randomUnitDouble",
           "scripted source exhausted after " + std::to_string(core.script.size()) + " draws");
  return core.script[core.scriptPos++];
}

Generator::CursorDraw Generator::drawAtEndOfCache(Core& core, double* at) {
  if (!core.scripted) core.state->nextNumber = at;
  const double value = drawAtEndOfCache(core);
  return {value, core.state->nextNumber};
}

void randomUnitDoubles(Generator& g, std::span<double> out) {
  Generator::Core& core = *g.core_;
  double* to = out.data();
  std::size_t left = out.size();
  if (core.scripted) {
    for (; left > 0; --left) *to++ = Generator::drawAtEndOfCache(core);
    return;
  }
  csfmt_t* s = g.state_;
  double* const last = s->cache + (CSFMT_CACHE_SIZE - 1);
  while (left > 0) {
    // Everything before the last slot is copied as it stands; the last slot
    // is drawn the ordinary way, which refills.
    const std::size_t run = std::min(left, static_cast<std::size_t>(last - s->nextNumber));
    std::copy_n(s->nextNumber, run, to);
    s->nextNumber += run;
    to += run;
    left -= run;
    if (left > 0) {
      *to++ = Generator::drawAtEndOfCache(core);
      --left;
    }
  }
}

Generator newGeneratorFromInt(int32_t seed) {
  auto core = std::make_shared<Generator::Core>();
  core->state = csfmt_new(static_cast<uint32_t>(seed));
  return Generator(std::move(core));
}

Generator newGeneratorFromWords(const Seed& words) {
  if (words.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    failIn("newGeneratorFromWords", "too many seed words");
  auto core = std::make_shared<Generator::Core>();
  core->state = csfmt_newFromWords(words.data(), static_cast<int>(words.size()));
  return Generator(std::move(core));
}

Generator newScriptedGenerator(std::vector<double> unitDoubles) {
  for (double u : unitDoubles)
    if (!(u >= 0.0 && u < 1.0))
      failIn("newScriptedGenerator", "unit double outside [0, 1): " + std::to_string(u));
  auto core = std::make_shared<Generator::Core>();
  core->scripted = true;
  core->state = &scriptedRecord;
  core->script = std::move(unitDoubles);
  return Generator(std::move(core));
}

}  // namespace kestrova
