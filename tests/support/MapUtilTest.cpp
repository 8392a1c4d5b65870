/*
 * Checks the helpers that turn key collections into maps and filter a map by a collection of keys.
 * Vectors, sets and deques all serve as keys, in any order and with duplicates, and the
 * integer-keyed variants are held to the same results.
 */
#include "support/MapUtil.h"

#include <gtest/gtest.h>

#include <deque>
#include <set>
#include <string>
#include <vector>

namespace kestrova {
namespace {

using Entries = std::map<int, std::string>;
using IntEntries = std::map<std::int32_t, std::string>;

TEST(MapUtil, KeyCollectionsBecomeKeySets) {
  // Duplicates collapse into one entry, and the empty mapped value carries no information beyond
  // the key.
  EXPECT_EQ(asMap(std::vector<int>{3, 1, 3}), (KeySetMap<int>{{1, {}}, {3, {}}}));
  EXPECT_EQ(asMap(std::set<std::string>{"b", "a"}), (KeySetMap<std::string>{{"a", {}}, {"b", {}}}));
  EXPECT_TRUE(asIntMap(std::vector<std::int32_t>{}).empty());
  EXPECT_EQ(asIntMap(std::deque<std::int32_t>{5, -2, 5}), (KeySetMap<std::int32_t>{{-2, {}}, {5, {}}}));
}

TEST(MapUtil, IntersectionAndDifference) {
  const Entries m{{1, "a"}, {2, "b"}, {3, "c"}};
  // Key 4 is not in the map and is ignored; the kept entries retain the map's own values.
  EXPECT_EQ(mapIntersection(m, std::vector<int>{3, 4, 1}), (Entries{{1, "a"}, {3, "c"}}));
  EXPECT_EQ(mapDifference(m, std::vector<int>{3, 4, 1}), (Entries{{2, "b"}}));
  EXPECT_TRUE(mapDifference(Entries{}, std::vector<int>{1}).empty());
  // Removing no keys gives back an equal map.
  EXPECT_EQ(mapDifference(m, std::set<int>{}), m);
}

TEST(MapUtil, IntegerKeyedVariants) {
  const IntEntries m{{1, "a"}, {2, "b"}, {3, "c"}};
  EXPECT_EQ(intMapDifference(m, std::set<std::int32_t>{}), m);
  EXPECT_EQ(intMapDifference(m, std::vector<std::int32_t>{2}), (IntEntries{{1, "a"}, {3, "c"}}));
  EXPECT_EQ(intMapIntersection(m, std::deque<std::int32_t>{2, 9}), (IntEntries{{2, "b"}}));
  EXPECT_TRUE(intMapIntersection(m, std::vector<std::int32_t>{}).empty());
}

}  // namespace
}  // namespace kestrova
