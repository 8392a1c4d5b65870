/*
 * Tests frozen machines and the operations on them. The vm functions take a frozen machine and
 * leave it unchanged, returning plain values or a new machine, while the uvm functions work
 * directly on a handle, and running or sending inputs changes it in place. Running on inputs
 * repeats a cycle: add 1 to a pattern for each time it is listed, then step.
 */
#include "machine/VirtualMachine.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "TestSupport.h"

namespace kestrova {
namespace {

TEST(VirtualMachine, GenesComeBackStablySortedBySwitchPattern) {
  const Gene g1{2, 1, 0, 1}, g2{0, 3, 1, 2}, g3{2, -1, 1, 1};
  VirtualMachine vm = vmConstruct({g1, g2, g3});
  // g2 moves to the front for switch pattern 0. g1 and g3 share pattern 2 and keep their given
  // order.
  EXPECT_EQ(vmGenes(vm), (std::vector<Gene>{g2, g1, g3}));
  EXPECT_EQ(vmActivationMap(vm), (ActivationMap{{0, 0}, {1, 0}, {2, 0}}));
}

TEST(VirtualMachine, RunOnInputsWorksOnAClone) {
  // Gene (0, 1, 1, 2): fires while pattern 0 >= 1.
  VirtualMachine vm = vmConstruct({Gene{0, 1, 1, 2}});
  // Listing pattern 0 twice adds 2 to it. The step then sees 2 >= 1 and fires, leaving 1 and -1 in
  // patterns 1 and 2.
  VirtualMachine one = vmRunOnInputs(1, {0, 0}, vm);
  EXPECT_EQ(vmActivationMap(one), (ActivationMap{{0, 2}, {1, 1}, {2, -1}}));
  EXPECT_EQ(vmActivationMap(vm), (ActivationMap{{0, 0}, {1, 0}, {2, 0}}));
  // Zero or negative counts run no cycle but still return a separate machine.
  for (int32_t n : {0, -4}) {
    VirtualMachine same = vmRunOnInputs(n, {0}, one);
    EXPECT_NE(&unsafeThaw(same), &unsafeThaw(one));
    EXPECT_NE(unsafeThaw(same).machine(), unsafeThaw(one).machine());
    EXPECT_EQ(vmActivationMap(same), vmActivationMap(one));
    EXPECT_EQ(vmGenes(same), vmGenes(one));
  }
  // Empty inputs: plain steps. In place: n cycles of inputs then step.
  HQuorlanMachine m = clone(unsafeThaw(one));
  uvmRunOnInputs(2, {}, m);
  EXPECT_EQ(uvmActivationMap(m), (ActivationMap{{0, 2}, {1, 3}, {2, -3}}));
  uvmRunOnInputs(-1, {0}, m);
  EXPECT_EQ(uvmGetActivation(0, m), 2);
  uvmSendInputs({2, 2}, m);
  EXPECT_EQ(uvmGetActivation(2, m), 1);  // -3 + 1 is stored as 0, then + 1
}

TEST(VirtualMachine, PredicatesAndGeneFilters) {
  // Gene with threshold 0 on pattern 2 stays active until a step drives 2 negative.
  const Gene a{2, 0, 0, 2}, b{1, 2, 0, 0}, c{0, 1, 1, 1};
  VirtualMachine vm = vmReconstruct({a, b, c}, {{1, 2}});
  EXPECT_FALSE(vmPatternIsPositive(0, vm));
  EXPECT_TRUE(vmPatternIsPositive(1, vm));
  EXPECT_TRUE(vmPatternIsActive(1, 2, vm));
  EXPECT_FALSE(vmPatternIsActive(1, 3, vm));
  // Positive needs an activation above 0; active needs one at or above the gene's threshold. With
  // activations {0, 2, 0}, b passes both, a is active at 0 >= 0 but not positive, and c fails 0 >=
  // 1.
  EXPECT_EQ(vmPositiveGenes(vm), (std::vector<Gene>{b}));
  EXPECT_EQ(vmActiveGenes(vm), (std::vector<Gene>{b, a}));
  // Genes a and b fire: pattern 0 goes 0 + 1 + 1 - 1 = 1 and pattern 2 drops to -1. That silences
  // a and brings in c at 1 >= 1.
  VirtualMachine after = vmRunOnInputs(1, {}, vm);
  EXPECT_EQ(vmGetActivation(2, after), -1);
  EXPECT_FALSE(vmPatternIsActive(2, 0, after));
  EXPECT_EQ(vmActiveGenes(after), (std::vector<Gene>{c, b}));
}

TEST(VirtualMachine, PatternRangesDiffer) {
  VirtualMachine vm = vmConstruct({Gene{9, 0, 3, 4}, Gene{0, 0, 5, 3}});
  // This range covers the raised and lowered patterns 3, 4, 5 and 3, giving 3 to 5. The uvm range
  // also takes in the switch patterns 0 and 9.
  EXPECT_EQ(vmPatternRange(vm), (std::pair<int32_t, int32_t>{3, 5}));
  EXPECT_EQ(uvmPatternRange(unsafeThaw(vm)), (std::pair<int32_t, int32_t>{0, 9}));
  // A genome that lost every gene still builds (an empty machine) but has no range.
  VirtualMachine empty = vmConstruct({});
  EXPECT_EQ(vmGetActivation(0, empty), 0);
  EXPECT_THROW(vmPatternRange(empty), Error);
  EXPECT_THROW(uvmPatternRange(unsafeThaw(empty)), Error);
}

TEST(VirtualMachine, ReconstructClampsNegativeActivations) {
  // Pattern 1 goes 1, 2, 3, 4 over two cycles of input and step, while pattern 2 drops by 1 per
  // step.
  VirtualMachine vm = vmRunOnInputs(2, {1}, vmConstruct({Gene{0, 0, 1, 2}}));
  ASSERT_EQ(vmActivationMap(vm), (ActivationMap{{0, 0}, {1, 4}, {2, -2}}));
  // Rebuilding adds the activations to zeros with the clamp, so negative values are lost in the
  // round trip.
  VirtualMachine back = vmReconstruct(vmGenes(vm), vmActivationMap(vm));
  EXPECT_EQ(vmGenes(back), vmGenes(vm));
  EXPECT_EQ(vmActivationMap(back), (ActivationMap{{0, 0}, {1, 4}, {2, 0}}));
}

TEST(VirtualMachine, TextIsFrozenAddress) {
  VirtualMachine vm = vmConstruct({Gene{0, 1, 2, 1}});
  EXPECT_EQ(testsupport::maskAddresses(show(vm)), "Frozen 0x~");
  const std::string at11 = showAt(kPrecArg, vm);
  EXPECT_EQ(at11, "(" + show(vm) + ")");
  char expected[64];
  // The address is zero-padded to two hex digits per pointer byte, 16 on a 64-bit platform.
  std::snprintf(expected, sizeof expected, "0x%0*llx", int(2 * sizeof(void*)),
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(unsafeThaw(vm).machine())));
  EXPECT_EQ(show(unsafeThaw(vm)), expected);
  EXPECT_EQ(vmShortShow(vm), "   0: 0 [1 +2 -1] \n   1: 0 \n   2: 0 \n");
}

}  // namespace
}  // namespace kestrova
