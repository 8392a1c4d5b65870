#include "genetics/MutationSampling.h"

#include <gtest/gtest.h>

#include <limits>

#include "support/Error.h"

namespace kestrova {
namespace {

using M = Mutation;

TEST(MutationSampling, EventsFormAnAscendingListWithKindOrderOnTies) {
  EXPECT_EQ(mutationsFromEvents({66, 66, 139}, {1, 0}, {1}, 66),
            (std::vector<M>{M::Duplicate(0, 66), M::ToggleBit(66), M::ToggleBit(66),
                            M::Duplicate(66, 66), M::Delete(66, 66), M::ToggleBit(139)}));
  EXPECT_TRUE(mutationsFromEvents({}, {}, {}, 66).empty());
}

TEST(MutationSampling, SpecificationsThatCannotFinishFail) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const MutationSpec bad[] = {{0, 0.005, 0.001, 0.001},   {-66, 0.005, 0.001, 0.001},
                              {66, -0.005, 0.001, 0.001}, {66, 0.005, -1.0, 0.001},
                              {66, 0.005, 0.001, inf},    {66, nan, 0.001, 0.001}};
  for (const auto& s : bad) {
    try {
      checkMutationSpec(s, "sampleMutations");
      ADD_FAILURE() << s.blockSize;
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()).rfind("sampleMutations: ", 0), 0u) << e.what();
    }
  }
  EXPECT_NO_THROW(checkMutationSpec({66, 0.0, 0.0, 0.0}, "x"));
  EXPECT_NO_THROW(checkMutationSpec({1, 3.0, 0.001, 0.001}, "x"));
}

}  // namespace
}  // namespace kestrova
