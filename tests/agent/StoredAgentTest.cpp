// The stored agent, egg and ancestry: golden bytes, failure texts, round
// trips, and hostile input.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "agent/Agent.h"
#include "agent/AgentTestUtil.h"
#include "bits/BitString.h"
#include "support/Record.h"
#include "support/Show.h"
#include "TestSupport.h"

namespace kestrova {
namespace {

using testsupport::hexBytes;

// Identifier 7, rating 3, alive since 2, Crossover 1 2 66, no mutations and
// the empty genome, as the agents database keeps it.
Agent storedExample() {
  return Agent{7, 3, Lifespan::AliveSince(2), Egg{Ancestry::Crossover(1, 2, 66), {}, bsEmpty()}};
}

// The 94 bytes, field by field.
const char* const kStoredExampleHex =
    "00 00 00 00 00 00 00 07"   // identifier 7
    "00 00 00 00 00 00 00 03"   // rating 3
    "00"                        // alive since
    "00 00 00 00 00 00 00 02"   // birth 2
    "01"                        // Crossover
    "00 00 00 00 00 00 00 01"   // first parent 1
    "00 00 00 00 00 00 00 02"   // second parent 2
    "00 00 00 00 00 00 00 42"   // point 66
    "00 00 00 00 00 00 00 00"   // no mutations
    "00 00 00 00 00 00 00 00"   // genome: 0 bits
    "00 00 00 00 00 00 00 00"   // lower bound 0
    "00 00 00 00 00 00 00 00"   // upper bound 0
    "00 00 00 00 00 00 00 01"   // one word
    "00 00 00 00";              // the word 0

// The same agent lived from 2 to 5: the death step adds 8 bytes, moving the
// ancestry tag from offset 25 to 33 (102 bytes in all).
const char* const kStoredDeadHex =
    "00 00 00 00 00 00 00 07"
    "00 00 00 00 00 00 00 03"
    "01"
    "00 00 00 00 00 00 00 02"
    "00 00 00 00 00 00 00 05"
    "01"
    "00 00 00 00 00 00 00 01"
    "00 00 00 00 00 00 00 02"
    "00 00 00 00 00 00 00 42"
    "00 00 00 00 00 00 00 00"
    "00 00 00 00 00 00 00 00"
    "00 00 00 00 00 00 00 00"
    "00 00 00 00 00 00 00 00"
    "00 00 00 00 00 00 00 01"
    "00 00 00 00";

std::string decodeFailure(const Bytes& bytes) {
  std::string failure;
  EXPECT_FALSE(tryDecodeRecord<Agent>(bytes, &failure).has_value());
  return failure;
}

TEST(StoredAgentTest, WorkedExampleIs94Bytes) {
  const Bytes expected = hexBytes(kStoredExampleHex);
  ASSERT_EQ(expected.size(), 94u);
  EXPECT_EQ(encodeRecord(storedExample()), expected);
  EXPECT_EQ(decodeRecord<Agent>(expected), storedExample());
}

TEST(StoredAgentTest, DeadFormAddsTheDeathStep) {
  Agent dead = storedExample();
  dead.lifespan = Lifespan::Lived(2, 5);
  const Bytes expected = hexBytes(kStoredDeadHex);
  ASSERT_EQ(expected.size(), 102u);
  EXPECT_EQ(encodeRecord(dead), expected);
  EXPECT_EQ(decodeRecord<Agent>(expected), dead);
  EXPECT_EQ(expected[16], 0x01);  // lived
  EXPECT_EQ(expected[33], 0x01);  // the ancestry tag
}

TEST(StoredAgentTest, SmallPieces) {
  EXPECT_EQ(encodeRecord(Ancestry::Poof()), hexBytes("00"));
  EXPECT_EQ(encodeRecord(Ancestry::Crossover(-1, 0, 1)),
            hexBytes("01 ffffffffffffffff 0000000000000000 0000000000000001"));
  EXPECT_EQ(encodeRecord(std::vector<Mutation>{Mutation::ToggleBit(4)}),
            hexBytes("0000000000000001 00 0000000000000004"));
  Agent negative = storedExample();
  negative.rating = -1;
  const Bytes bytes = encodeRecord(negative);
  EXPECT_EQ(Bytes(bytes.begin() + 8, bytes.begin() + 16), hexBytes("ffffffffffffffff"));
  EXPECT_EQ(decodeRecord<Agent>(bytes).rating, -1);
}

TEST(StoredAgentTest, EggAloneIsTheAgentsTail) {
  const Bytes agent = hexBytes(kStoredExampleHex);
  const Bytes egg = encodeRecord(storedExample().egg);
  EXPECT_EQ(egg, Bytes(agent.begin() + 25, agent.end()));
  EXPECT_EQ(decodeRecord<Egg>(egg), storedExample().egg);
}

TEST(StoredAgentTest, BadAncestryTagFailsWithTheTagPosition) {
  struct Case {
    const char* hex;
    std::size_t tagOffset;
    const char* failure;
  } cases[] = {
      {kStoredExampleHex, 25, "no parse. Failed reading at byte position 26"},
      {kStoredDeadHex, 33, "no parse. Failed reading at byte position 34"},
  };
  for (const Case& c : cases) {
    for (uint8_t tag : {uint8_t{2}, uint8_t{0xff}}) {
      Bytes bytes = hexBytes(c.hex);
      bytes[c.tagOffset] = tag;
      EXPECT_EQ(decodeFailure(bytes), c.failure);
    }
  }
  // A stored egg read on its own.
  Bytes egg = encodeRecord(storedExample().egg);
  egg[0] = 2;
  std::string failure;
  EXPECT_FALSE(tryDecodeRecord<Egg>(egg, &failure));
  EXPECT_EQ(failure, "no parse. Failed reading at byte position 1");
  EXPECT_FALSE(tryDecodeRecord<Ancestry>(hexBytes("07"), &failure));
  EXPECT_EQ(failure, "no parse. Failed reading at byte position 1");
}

TEST(StoredAgentTest, AnyNonzeroLifespanTagReadsAsLived) {
  Bytes seven = hexBytes(kStoredDeadHex);
  seven[16] = 0x07;
  const Agent read = decodeRecord<Agent>(seven);
  EXPECT_EQ(read.lifespan, Lifespan::Lived(2, 5));
  EXPECT_EQ(encodeRecord(read), hexBytes(kStoredDeadHex));  // written back with tag 1
}

TEST(StoredAgentTest, TrailingBytesAreIgnored) {
  Bytes bytes = hexBytes(kStoredExampleHex);
  bytes.insert(bytes.end(), {0x01, 0x02, 0xff});
  EXPECT_EQ(decodeRecord<Agent>(bytes), storedExample());
}

TEST(StoredAgentTest, EveryTruncationFailsWithTooFewBytes) {
  const Bytes full = encodeRecord(agent_test::exampleAgent());
  for (std::size_t n = 0; n < full.size(); ++n) {
    const Bytes prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
    try {
      (void)decodeRecord<Agent>(prefix);
      ADD_FAILURE() << "a prefix of " << n << " bytes decoded";
    } catch (const DecodeError& e) {
      EXPECT_EQ(e.reason(), "too few bytes") << n;
      EXPECT_GT(e.position(), n) << n;
    }
  }
  EXPECT_EQ(decodeFailure({}), "too few bytes. Failed reading at byte position 8");
}

TEST(StoredAgentTest, AForgedMutationCountFailsWithoutReserving) {
  // A Poof agent claiming 2^62 mutations and holding one: the reader fails
  // where the bytes end, having allocated only for what it read.
  const Bytes bytes = hexBytes(
      "0000000000000001 0000000000000002 00 0000000000000000 00"
      "4000000000000000 00 0000000000000004");
  ASSERT_EQ(bytes.size(), 43u);
  EXPECT_EQ(decodeFailure(bytes), "too few bytes. Failed reading at byte position 44");
}

// Agents of every shape: both lifespans, both ancestries, all mutation kinds,
// genomes of any length cut into blocks at odd places.
Agent randomAgent(std::mt19937& rng) {
  auto any = [&]() { return static_cast<int32_t>(rng()); };
  auto below = [&](uint32_t n) { return static_cast<int32_t>(rng() % n); };
  Agent a;
  a.identifier = any();
  a.rating = any();
  a.lifespan = below(2) ? Lifespan::AliveSince(any()) : Lifespan::Lived(any(), any());
  a.egg.ancestry = below(3) ? Ancestry::Crossover(any(), any(), any()) : Ancestry::Poof();
  const int32_t nMutations = below(5);
  for (int32_t i = 0; i < nMutations; ++i) {
    switch (below(3)) {
      case 0: a.egg.mutations.push_back(Mutation::ToggleBit(any())); break;
      case 1: a.egg.mutations.push_back(Mutation::Duplicate(any(), any())); break;
      default: a.egg.mutations.push_back(Mutation::Delete(any(), any())); break;
    }
  }
  std::vector<GeneralBitString> pieces;
  const int32_t nPieces = below(4);
  for (int32_t p = 0; p < nPieces; ++p) {
    std::vector<bool> bits(static_cast<std::size_t>(below(150)));
    for (std::size_t i = 0; i < bits.size(); ++i) bits[i] = below(2) == 1;
    const int32_t skip = bits.empty() ? 0 : below(static_cast<uint32_t>(bits.size()));
    pieces.push_back(bsDrop(skip, bsFromBits(bits)));
  }
  a.egg.genome = bsConcat(pieces);
  return a;
}

TEST(StoredAgentTest, RandomAgentsRoundTrip) {
  std::mt19937 rng(20261216);
  for (int i = 0; i < 300; ++i) {
    const Agent a = randomAgent(rng);
    const Bytes bytes = encodeRecord(a);
    const Agent back = decodeRecord<Agent>(bytes);
    EXPECT_EQ(back, a) << show(a);
    // What was read writes back to the same bytes.
    EXPECT_EQ(encodeRecord(back), bytes);
    EXPECT_EQ(decodeRecord<Egg>(encodeRecord(a.egg)), a.egg);
  }
}

// Hostile input: random bytes and damaged records either decode or fail
// with a DecodeError; nothing else may happen (the sanitizer build checks
// memory as well). Only decoding is under test: what a genome with forged
// word bounds costs to print or write again is the bit strings' affair.
TEST(StoredAgentTest, DamagedAndRandomBytesNeverCrash) {
  std::mt19937 rng(7);
  int decoded = 0;
  int failed = 0;
  auto attempt = [&](const Bytes& bytes) {
    try {
      const Agent a = decodeRecord<Agent>(bytes);
      (void)a.mutations().size();
      ++decoded;
    } catch (const DecodeError&) {
      ++failed;
    }
  };
  for (int i = 0; i < 3000; ++i) {
    Bytes bytes(rng() % 160);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
    // Make the structure plausible more often than pure noise would.
    if (bytes.size() > 25 && rng() % 2) bytes[25] = static_cast<uint8_t>(rng() % 2);
    if (bytes.size() > 16 && rng() % 2) bytes[16] = static_cast<uint8_t>(rng() % 2);
    attempt(bytes);
  }
  for (int i = 0; i < 3000; ++i) {
    Bytes bytes = encodeRecord(randomAgent(rng));
    const int flips = 1 + static_cast<int>(rng() % 4);
    for (int f = 0; f < flips; ++f) {
      const std::size_t at = rng() % bytes.size();
      bytes[at] = rng() % 3 ? static_cast<uint8_t>(rng()) : static_cast<uint8_t>(bytes[at] ^ 0x80);
    }
    if (rng() % 4 == 0) bytes.resize(rng() % (bytes.size() + 1));
    attempt(bytes);
  }
  EXPECT_GT(decoded, 0);
  EXPECT_GT(failed, 0);
}

}  // namespace
}  // namespace kestrova
