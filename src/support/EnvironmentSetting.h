#pragma once
// Whole-number settings read from environment variables: the tuning knobs a
// researcher sets without rebuilding (KESTROVA_WORKERS, KESTROVA_DB_CACHE_MB).
//
// `wholeNumberSetting(name, lo, hi)` yields the variable's value when it holds
// a decimal whole number from lo to hi (white space around it is allowed), and
// nothing when it is unset or empty. Any other value yields nothing as well,
// after a warning that names the variable, the value and the accepted range:
// a mistyped knob falls back to the default instead of stopping a run.
//
// Threads: reads the environment (getenv); call it while no thread changes
// the environment.

#include <cstdint>
#include <optional>

namespace kestrova {

std::optional<int64_t> wholeNumberSetting(const char* name, int64_t lo, int64_t hi);

// The same on a given value (null: unset), for tests.
std::optional<int64_t> parseWholeNumberSetting(const char* name, const char* value, int64_t lo, int64_t hi);

}  // namespace kestrova
