/*
 * Checks the run-time description of the Mutation variants and the generic operations that fold,
 * map, query or build their int32_t fields without naming a variant. Both tests rest on one
 * numbering: constructors count from 1 (ToggleBit, Duplicate, Delete), fields from 0
 * (mutationIndex, then mutationCount).
 */
#include "genetics/MutationReflection.h"

#include <gtest/gtest.h>

#include "support/Error.h"

namespace kestrova {
namespace {

using M = Mutation;

TEST(MutationReflection, Description) {
  const auto& info = mutationTypeInfo();
  EXPECT_EQ(info.dataTypeName, "Genome.Mutation");
  EXPECT_EQ(info.packageName + "/" + info.moduleName + "/" + info.typeName, "main/Genome/Mutation");
  EXPECT_EQ(mutationConstructor(M::ToggleBit(1)).name, "ToggleBit");
  EXPECT_EQ(mutationConstructor(M::Delete(1, 2)).index, 3);
  EXPECT_EQ(mutationConstructor(M::Duplicate(1, 2)).fieldNames,
            (std::vector<std::string>{"mutationIndex", "mutationCount"}));
}

TEST(MutationReflection, Traversals) {
  const M d = M::Duplicate(3, 4);
  // The fold goes left to right from the seed: 0 * 10 + 3 = 3, then 3 * 10 + 4 = 34; the reverse
  // order would give 43.
  EXPECT_EQ(foldMutationFields<int>(d, 0, [](int a, int32_t f) { return a * 10 + f; }), 34);
  EXPECT_EQ(mapMutationFields(d, [](int32_t f) { return f + 1; }), M::Duplicate(4, 5));
  EXPECT_EQ(mapMutationFields(M::ToggleBit(7), [](int32_t f) { return -f; }), M::ToggleBit(-7));
  EXPECT_EQ(mapMutationFieldsM(d, [](int32_t f) -> std::optional<int32_t> {
              if (f == 4) return std::nullopt;
              return f;
            }),
            std::nullopt);
  EXPECT_EQ(queryMutationField(d, 1), 4);
  EXPECT_THROW(queryMutationField(d, 2), Error);
  EXPECT_THROW(queryMutationField(M::ToggleBit(1), 1), Error);
  EXPECT_EQ(mutationFromConstructor(1, {5}), M::ToggleBit(5));
  EXPECT_EQ(mutationFromConstructor(2, {5, 6}), M::Duplicate(5, 6));
  // A number past the last constructor still builds a Delete instead of failing.
  EXPECT_EQ(mutationFromConstructor(9, {5, 6}), M::Delete(5, 6));
}

}  // namespace
}  // namespace kestrova
