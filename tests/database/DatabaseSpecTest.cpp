/*
 * Pins the text form of a DatabaseSpec from both sides: show must give one exact text, and readM
 * must turn it back into an equal value. Near misses of that text must fail to read. Both tests
 * share kPopText, so changing a field name, the field order or a standard file name breaks them
 * together.
 */
#include "database/DatabaseSpec.h"

#include <gtest/gtest.h>

#include "support/Read.h"
#include "support/Show.h"

namespace kestrova {
namespace {

const char* const kPopText =
    "DatabaseSpec {environmentDirectory = \"pop\", metaDBFile = \"meta\", agentDBFile = \"agents\", "
    "genomeDBFile = \"genomes\", randomSeedDBFile = \"randomSeeds\", landmarkDBFile = \"landmarks\", "
    "generationDBFile = \"generations\"}";

TEST(DatabaseSpecText, StandardSpecPrintsAndReadsBack) {
  EXPECT_EQ(show(mkStdDBSpec("pop")), kPopText);
  // With 11 as its first argument, showAt wraps the same text in one pair of parentheses.
  EXPECT_EQ(showAt(11, mkStdDBSpec("pop")), std::string("(") + kPopText + ")");
  EXPECT_EQ(readM<DatabaseSpec>(kPopText).value(), mkStdDBSpec("pop"));
  EXPECT_EQ(readM<DatabaseSpec>(std::string(" ((") + kPopText + ")) ").value(), mkStdDBSpec("pop"));
  // A quote, a backslash, a two-byte UTF-8 character and a newline must survive the round trip;
  // their escaped spelling is not pinned here.
  const DatabaseSpec odd = mkStdDBSpec("a \"quoted\" \\ dir/\xC3\xA9\n");
  EXPECT_EQ(readM<DatabaseSpec>(show(odd)).value(), odd);
  const std::vector<DatabaseSpec> specs{mkStdDBSpec("a"), mkStdDBSpec("")};
  EXPECT_EQ(readM<std::vector<DatabaseSpec>>(show(specs)).value(), specs);
  EXPECT_EQ(show(std::vector<DatabaseSpec>{}), "[]");
}

TEST(DatabaseSpecText, OtherFormsDoNotRead) {
  // Base of the last two entries, a stray brace after a full record and a parenthesis left open:
  // reading a valid record is not enough if the rest of the text does not fit.
  const std::string good = kPopText;
  const std::string bad[] = {
      // a field missing
      "DatabaseSpec {environmentDirectory = \"pop\", metaDBFile = \"meta\"}",
      // two fields swapped
      "DatabaseSpec {metaDBFile = \"meta\", environmentDirectory = \"pop\", agentDBFile = \"agents\", "
      "genomeDBFile = \"genomes\", randomSeedDBFile = \"randomSeeds\", landmarkDBFile = \"landmarks\", "
      "generationDBFile = \"generations\"}",
      // another field name
      "DatabaseSpec {environmentDir = \"pop\", metaDBFile = \"meta\", agentDBFile = \"agents\", "
      "genomeDBFile = \"genomes\", randomSeedDBFile = \"randomSeeds\", landmarkDBFile = \"landmarks\", "
      "generationDBFile = \"generations\"}",
      // an unquoted value
      "DatabaseSpec {environmentDirectory = pop, metaDBFile = \"meta\", agentDBFile = \"agents\", "
      "genomeDBFile = \"genomes\", randomSeedDBFile = \"randomSeeds\", landmarkDBFile = \"landmarks\", "
      "generationDBFile = \"generations\"}",
      good + "}",
      "(" + good,
  };
  for (const std::string& text : bad) EXPECT_FALSE(readM<DatabaseSpec>(text).ok()) << text;
}

}  // namespace
}  // namespace kestrova
