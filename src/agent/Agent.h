#pragma once
// Agents, the eggs they hatch from and their ancestry.
//
// An `Agent` is one individual of a population: an identifier, a rating, a
// lifespan and the `Egg` it hatched from. An egg is what breeding produces:
// its `Ancestry` (`Poof`, the start of a lineage, or `Crossover` of two parents
// at a crossover point), the mutations applied to the child genome and the
// genome itself. The population database hatches eggs into agents.
//
// Equality looks at every field; genomes are compared as bit sequences, so
// the way a genome is cut into blocks never matters. The ranking order of
// agents (`AgentRanking`) is a separate, named order on rating and identifier
// only: better rating first, then higher identifier first. Two agents can be
// equivalent in the ranking and still differ, so never key a set or map on it.
//
// Stored form (the stored record encoding): identifier, rating, lifespan
// (tag 0 and the birth step, or tag 1, birth and death), then the egg:
// ancestry (tag 0, or tag 1 and first parent, second parent, point), the
// mutation list and the genome. A stored record is untrusted: every read is
// checked, no stored count sizes an allocation, and a corrupt record fails
// with a `DecodeError`, never worse.
//
// Everything here is an immutable value; all functions are pure and safe to
// call from any number of threads at once. Agents cross threads as complete
// values.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bits/BitString.h"
#include "genetics/Genome.h"
#include "genetics/Mutation.h"

namespace kestrova {

class RecordWriter;
class RecordReader;
class Parser;

// ---- Ancestry ---------------------------------------------------------------

class Ancestry {
 public:
  enum class Kind : uint8_t { Poof = 0, Crossover = 1 };

  // `Poof`; lets containers and decoders make a value to fill.
  Ancestry() = default;
  static Ancestry Poof() { return Ancestry(); }
  // Child bits before `point` come from the first parent, bits from the
  // point on from the second; a child bred without crossover records 0.
  static Ancestry Crossover(int32_t firstParent, int32_t secondParent, int32_t point) {
    return Ancestry(Kind::Crossover, firstParent, secondParent, point);
  }

  Kind kind() const { return kind_; }
  bool isPoof() const { return kind_ == Kind::Poof; }
  // The fields of a `Crossover`; 0 for `Poof`.
  int32_t firstParent() const { return first_; }
  int32_t secondParent() const { return second_; }
  int32_t crossoverPoint() const { return point_; }

  friend bool operator==(const Ancestry&, const Ancestry&) = default;
  // `Poof` before every `Crossover`; crossovers by first parent, second
  // parent, then point. (A `Poof` keeps its fields at 0, so the defaulted
  // comparison is exactly this.)
  friend std::strong_ordering operator<=>(const Ancestry&, const Ancestry&) = default;

 private:
  Ancestry(Kind kind, int32_t first, int32_t second, int32_t point)
      : kind_(kind), first_(first), second_(second), point_(point) {}

  Kind kind_ = Kind::Poof;
  int32_t first_ = 0;
  int32_t second_ = 0;
  int32_t point_ = 0;
};

// The earlier and the later of two ancestries; on a tie the minimum is the
// first argument and the maximum the second (std::max would give the first).
inline const Ancestry& minAncestry(const Ancestry& a, const Ancestry& b) { return b < a ? b : a; }
inline const Ancestry& maxAncestry(const Ancestry& a, const Ancestry& b) { return b < a ? a : b; }

// ---- Lifespan ---------------------------------------------------------------

// Alive since a birth step, or lived from a birth step to a death step. A
// lifespan includes step t when birth <= t and, for the lived form, t < death.
class Lifespan {
 public:
  Lifespan() = default;  // alive since step 0
  static Lifespan AliveSince(int32_t birth) { return Lifespan(birth, std::nullopt); }
  static Lifespan Lived(int32_t birth, int32_t death) { return Lifespan(birth, death); }

  bool isAlive() const { return !death_.has_value(); }
  int32_t birth() const { return birth_; }
  // No value for the alive form.
  std::optional<int32_t> death() const { return death_; }

  // Same form and equal steps.
  friend bool operator==(const Lifespan&, const Lifespan&) = default;

 private:
  Lifespan(int32_t birth, std::optional<int32_t> death) : birth_(birth), death_(death) {}

  int32_t birth_ = 0;
  std::optional<int32_t> death_;
};

bool lifespanIncludes(const Lifespan& lifespan, int32_t t);
// For messages: "born at time 3, alive", "born at time 3, died at time 5".
std::string describeLifespan(const Lifespan& lifespan);

// ---- Egg and agent ----------------------------------------------------------

struct Egg {
  Ancestry ancestry;
  // In the order the breeder gave them (ascending index); empty when
  // nothing was mutated.
  std::vector<Mutation> mutations;
  GeneralBitString genome;

  // Ancestry, then mutations (kind and fields, element by element), then the
  // genomes' bit sequences, stopping at the first difference. No ordering.
  friend bool operator==(const Egg&, const Egg&) = default;
};

struct Agent {
  int32_t identifier = 0;
  int32_t rating = 0;
  Lifespan lifespan;
  Egg egg;

  const Ancestry& ancestry() const { return egg.ancestry; }
  const std::vector<Mutation>& mutations() const { return egg.mutations; }
  const GeneralBitString& genome() const { return egg.genome; }

  // Every field, in declaration order; genomes as bit sequences.
  friend bool operator==(const Agent&, const Agent&) = default;
};

int32_t birthDate(const Agent& agent);
// No value while the agent is alive.
std::optional<int32_t> deathDate(const Agent& agent);
bool agentAliveAt(const Agent& agent, int32_t t);

// ---- Ranking order -----------------------------------------------------------

// The order in which the evolution step ranks agents: a ranks before b when
// its rating is higher, or the ratings are equal and its identifier is
// higher. Only rating and identifier take part. Sorting ascending with it
// puts the best agent first; `min` gives the better-ranked agent, `max` the
// worse-ranked one.
struct AgentRanking {
  static bool ranksBefore(const Agent& a, const Agent& b);
  // less when a ranks before b, equal when rating and identifier are both
  // equal, greater otherwise.
  static std::strong_ordering compare(const Agent& a, const Agent& b);
  static bool less(const Agent& a, const Agent& b) { return ranksBefore(a, b); }
  static bool lessOrEqual(const Agent& a, const Agent& b) { return !ranksBefore(b, a); }
  static bool greater(const Agent& a, const Agent& b) { return ranksBefore(b, a); }
  static bool greaterOrEqual(const Agent& a, const Agent& b) { return !ranksBefore(a, b); }
  // b when b ranks before a, else a (the first on a tie).
  static const Agent& min(const Agent& a, const Agent& b) { return ranksBefore(b, a) ? b : a; }
  // a when b ranks before a, else b (the second on a tie).
  static const Agent& max(const Agent& a, const Agent& b) { return ranksBefore(b, a) ? a : b; }

  // As a comparator for std::sort and friends: `less`.
  bool operator()(const Agent& a, const Agent& b) const { return ranksBefore(a, b); }
};

// ---- Stored form -------------------------------------------------------------

void encode(RecordWriter& w, const Ancestry& a);
// Tag 0 Poof, tag 1 Crossover; any other tag fails with "no parse".
void decode(RecordReader& r, Ancestry& a);
void encode(RecordWriter& w, const Lifespan& l);
// Tag 0 is the alive form; any other tag reads as the lived form.
void decode(RecordReader& r, Lifespan& l);
void encode(RecordWriter& w, const Egg& e);
void decode(RecordReader& r, Egg& e);
void encode(RecordWriter& w, const Agent& a);
// The stored agent with `genome` in place of the agent's own (the agent
// database's records hold the empty genome), without copying the agent.
void encodeWithGenome(RecordWriter& w, const Agent& a, const GeneralBitString& genome);
// As encodeWithGenome, with `lifespan` in place of the agent's own too.
void encodeWithGenome(RecordWriter& w, const Agent& a, const Lifespan& lifespan, const GeneralBitString& genome);
// Reads exactly the agent's fields and ignores anything after the genome.
void decode(RecordReader& r, Agent& a);

// ---- Text forms ----------------------------------------------------------------
// Structural texts: "Poof", "Crossover 1 2 66" (wrapped at precedence 11,
// arguments at 11 so a negative one is "(-1)"); "Left 2" / "Right (2,5)";
// "Egg {ancestry = ..., mutations = [...], genome = BitString [...]}";
// "Agent {identifier = 7, rating = 3, lifespan = Left 2, egg = Egg {...}}".
// Records and constructors with arguments are wrapped at precedence 11.

void showsPrec(int d, const Ancestry& a, std::string& out);
void showsPrec(int d, const Lifespan& l, std::string& out);
void showsPrec(int d, const Egg& e, std::string& out);
void showsPrec(int d, const Agent& a, std::string& out);

// "Poof" or "Crossover a b c", each integer at precedence 11, in any number of
// parentheses; a Crossover standing as an argument needs its own.
bool readBare(Parser& p, int d, Ancestry& a);

// "Poof", or "Crossover a b q:r" where q:r is the floor division of the point
// by the block length (`showBitIndex`). A block length below 1 fails.
std::string shortShowAncestry(int32_t blockLength, const Ancestry& a);

// The identifier, the ancestry and the mutation list, one line each, then one
// line per gene of the whole genome (`shortShowGene`) and an empty line. The
// genome must be a whole number of gene blocks of `spec`.
std::string shortShowAgent(const GenomeSpec& spec, const Agent& agent);

// Five labelled lines: identifier, rating, lifespan, ancestry, number of
// genome bits. Never fails.
std::string summarizeAgent(const Agent& agent);

// Four lines per gene block of the genome: "i: ", the block's bits as 0/1,
// its decoded bits as "<b>" each, and the gene read from them. Empty for an
// empty genome. The genome must be a whole number of gene blocks.
std::string showGenomeDetails(const GenomeSpec& spec, const Agent& agent);

}  // namespace kestrova
