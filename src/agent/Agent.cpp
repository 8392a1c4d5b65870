/*
 * Turns agents and their parts into stored records, structural text and display text, and supplies
 * the lifespan and ranking rules. The record functions nest: an agent's form contains its lifespan
 * and egg, and the egg's contains ancestry, mutations and genome. Each encoder and its decoder
 * must visit the fields in the same order, because only the ancestry and lifespan forms carry a
 * tag here. The structural texts nest in the same way, while the display texts also use a
 * `GenomeSpec` or block length to split genomes and positions into genes. Nothing here keeps state
 * between calls.
 */
#include "agent/Agent.h"

#include "genetics/Gene.h"
#include "genetics/MajorityCode.h"
#include "support/BitUtil.h"
#include "support/Read.h"
#include "support/Record.h"
#include "support/Show.h"

namespace kestrova {

// ---- Lifespans ---------------------------------------------------------------

bool lifespanIncludes(const Lifespan& lifespan, int32_t t) {
  // The interval is half-open: a lifespan lived from 3 to 5 includes steps 3 and 4 but not 5, and
  // one with equal birth and death includes no step.
  if (t < lifespan.birth()) return false;
  const std::optional<int32_t> death = lifespan.death();
  return !death || t < *death;
}

std::string describeLifespan(const Lifespan& lifespan) {
  const std::string born = "born at time " + std::to_string(lifespan.birth());
  return lifespan.death() ? born + ", died at time " + std::to_string(*lifespan.death()) : born + ", alive";
}

int32_t birthDate(const Agent& agent) { return agent.lifespan.birth(); }

std::optional<int32_t> deathDate(const Agent& agent) { return agent.lifespan.death(); }

bool agentAliveAt(const Agent& agent, int32_t t) { return lifespanIncludes(agent.lifespan, t); }

// ---- Ranking -------------------------------------------------------------------

bool AgentRanking::ranksBefore(const Agent& a, const Agent& b) {
  // A higher number ranks first in both fields: rating 9 comes before rating 4, and at equal
  // ratings identifier 12 comes before identifier 8.
  if (a.rating != b.rating) return a.rating > b.rating;
  return a.identifier > b.identifier;
}

// Built on `ranksBefore` so that the two cannot disagree. Equal means only that rating and
// identifier match; the agents may still differ in lifespan or egg.
std::strong_ordering AgentRanking::compare(const Agent& a, const Agent& b) {
  if (ranksBefore(a, b)) return std::strong_ordering::less;
  if (a.rating == b.rating && a.identifier == b.identifier) return std::strong_ordering::equal;
  return std::strong_ordering::greater;
}

// ---- Stored form ----------------------------------------------------------------

void encode(RecordWriter& w, const Ancestry& a) {
  // A `Poof` is the tag alone. Its zero fields are not written, so the decoder must not try to
  // read them.
  if (a.isPoof()) {
    w.putTag(0);
    return;
  }
  w.putTag(1);
  w.putInt(a.firstParent());
  w.putInt(a.secondParent());
  w.putInt(a.crossoverPoint());
}

void decode(RecordReader& r, Ancestry& a) {
  switch (r.getTag()) {
    case 0:
      a = Ancestry::Poof();
      return;
    case 1: {
      // Each number is read in its own statement because C++ leaves the evaluation order of
      // function arguments unspecified; reading inside the call could swap the parents and the
      // point.
      const int32_t first = r.getInt();
      const int32_t second = r.getInt();
      const int32_t point = r.getInt();
      a = Ancestry::Crossover(first, second, point);
      return;
    }
    default:
      r.fail("no parse");
  }
}

void encode(RecordWriter& w, const Lifespan& l) {
  const std::optional<int32_t> death = l.death();
  // The tag tells the decoder whether a death step follows the birth step, so it has to be written
  // first.
  w.putTag(death ? 1 : 0);
  w.putInt(l.birth());
  if (death) w.putInt(*death);
}

void decode(RecordReader& r, Lifespan& l) {
  // Only 0 marks the alive form; every other tag byte is read as the lived
  // form (and written back as 1).
  const uint8_t tag = r.getTag();
  // Birth is present in both forms and is read before the branch; a death step is read only for a
  // nonzero tag.
  const int32_t birth = r.getInt();
  if (tag == 0) {
    l = Lifespan::AliveSince(birth);
    return;
  }
  const int32_t death = r.getInt();
  l = Lifespan::Lived(birth, death);
}

void encode(RecordWriter& w, const Egg& e) {
  encode(w, e.ancestry);
  encode(w, e.mutations);
  encode(w, e.genome);
}

void decode(RecordReader& r, Egg& e) {
  // Filled in a local and moved out at the end, so a read that throws partway leaves the caller's
  // egg as it was.
  Egg out;
  decode(r, out.ancestry);
  // The list decoder grows only as mutations actually decode: the stored
  // count never sizes an allocation.
  decode(r, out.mutations);
  decode(r, out.genome);
  e = std::move(out);
}

void encode(RecordWriter& w, const Agent& a) { encodeWithGenome(w, a, a.egg.genome); }

void encodeWithGenome(RecordWriter& w, const Agent& a, const GeneralBitString& genome) {
  encodeWithGenome(w, a, a.lifespan, genome);
}

// The other agent encoders end up here, so this is the one place that fixes the agent's field
// order. The egg's parts are written one by one, since `encode` for an egg would write its own
// genome; their order must stay that of the egg's encoder, because `decode` reads them back as an
// `Egg`.
void encodeWithGenome(RecordWriter& w, const Agent& a, const Lifespan& lifespan, const GeneralBitString& genome) {
  w.putInt(a.identifier);
  w.putInt(a.rating);
  encode(w, lifespan);
  encode(w, a.egg.ancestry);
  encode(w, a.egg.mutations);
  encode(w, genome);
}

// Reads in the order `encodeWithGenome` writes, and assigns only once every field has been read.
void decode(RecordReader& r, Agent& a) {
  Agent out;
  out.identifier = r.getInt();
  out.rating = r.getInt();
  decode(r, out.lifespan);
  decode(r, out.egg);
  a = std::move(out);
}

// ---- Structural text forms -----------------------------------------------------


void showsPrec(int d, const Ancestry& a, std::string& out) {
  if (a.isPoof()) {
    out += "Poof";
    return;
  }
  showConstructor(d, out, "Crossover", a.firstParent(), a.secondParent(), a.crossoverPoint());
}

void showsPrec(int d, const Lifespan& l, std::string& out) {
  const std::optional<int32_t> death = l.death();
  if (death) {
    // Birth and death go in as one pair, giving "Right (2,5)" with a single argument rather than
    // two.
    showConstructor(d, out, "Right", std::pair<int32_t, int32_t>(l.birth(), *death));
  } else {
    showConstructor(d, out, "Left", l.birth());
  }
}

void showsPrec(int d, const Egg& e, std::string& out) {
  showRecord(d, out, "Egg", named("ancestry", e.ancestry), named("mutations", e.mutations),
             named("genome", e.genome));
}

void showsPrec(int d, const Agent& a, std::string& out) {
  showRecord(d, out, "Agent", named("identifier", a.identifier), named("rating", a.rating),
             named("lifespan", a.lifespan), named("egg", a.egg));
}

// ---- Reading an ancestry ---------------------------------------------------------

bool readBare(Parser& p, int d, Ancestry& a) {
  if (p.ident("Poof")) {
    a = Ancestry::Poof();
    return true;
  }
  // Parsed into locals so that `a` stays unchanged when the text is not a complete `Crossover`.
  int32_t first = 0;
  int32_t second = 0;
  int32_t point = 0;
  if (!readConstructor(p, d, "Crossover", first, second, point)) return false;
  a = Ancestry::Crossover(first, second, point);
  return true;
}

// ---- Display texts -------------------------------------------------------------

std::string shortShowAncestry(int32_t blockLength, const Ancestry& a) {
  if (a.isPoof()) return "Poof";
  // All three numbers plain, a negative one with its bare sign.
  std::string out = "Crossover ";
  showsPrec(kPrecTop, a.firstParent(), out);
  out += ' ';
  showsPrec(kPrecTop, a.secondParent(), out);
  out += ' ';
  // With a block length of 32, point 66 appears as 2:2, since 66 = 2 * 32 + 2.
  out += showBitIndex(blockLength, a.crossoverPoint());
  return out;
}

std::string shortShowAgent(const GenomeSpec& spec, const Agent& agent) {
  std::string out;
  showsPrec(kPrecTop, agent.identifier, out);
  out += '\n';
  showsPrec(kPrecTop, agent.ancestry(), out);
  out += '\n';
  showsPrec(kPrecTop, agent.mutations(), out);
  out += '\n';
  // Decodes the genome as a whole, unlike `showGenomeDetails`, which decodes block by block.
  for (const Gene& gene : interpretGenome(spec, agent.genome())) {
    out += shortShowGene(gene);
    out += '\n';
  }
  out += '\n';
  return out;
}

std::string summarizeAgent(const Agent& agent) {
  std::string out = "identifier: ";
  showsPrec(kPrecTop, agent.identifier, out);
  out += "\n  rating:   ";
  showsPrec(kPrecTop, agent.rating, out);
  out += "\n  lifespan: ";
  showsPrec(kPrecTop, agent.lifespan, out);
  out += "\n  ancestry: ";
  showsPrec(kPrecTop, agent.ancestry(), out);
  out += "\n  num bits: ";
  // The block lengths are summed as unsigned and converted back, so an extreme total wraps around
  // instead of being a signed overflow, which is undefined behaviour.
  int32_t bits = 0;
  for (const BitBlock& b : agent.genome().blocks())
    bits = static_cast<int32_t>(static_cast<uint32_t>(bits) + static_cast<uint32_t>(bbNumBits(b)));
  showsPrec(kPrecTop, bits, out);
  out += '\n';
  return out;
}

std::string showGenomeDetails(const GenomeSpec& spec, const Agent& agent) {
  std::string out;
  const int32_t blockLength = geneBlockSize(spec);
  // Each chunk is decoded on its own, so a gene always comes from its own
  // block even where the whole-genome reading would differ.
  int32_t index = 0;
  for (const GeneralBitString& chunk : bsChunks(blockLength, agent.genome())) {
    // This `decode` undoes the redundancy coding of the genome bits; it is unrelated to the record
    // decoders above. The result is kept in a local because it is used twice, for reading the gene
    // and for printing its bits.
    const GeneralBitString decoded = decode(spec.redundancySpec, chunk);
    BlockView view = BlockView::of(decoded);
    const Gene gene = readGene(spec.geneSpec, view);
    showsPrec(kPrecTop, index, out);
    out += ": \n";
    // These are the block's bits as the genome holds them; the bracketed line after them shows the
    // bits left after decoding, from which the gene was read.
    out += showAs01s(bsToBits(chunk));
    out += '\n';
    for (bool bit : bsToBits(decoded)) {
      out += bit ? "<1>" : "<0>";
    }
    out += '\n';
    out += shortShowGene(gene);
    out += '\n';
    ++index;
  }
  return out;
}

}  // namespace kestrova
