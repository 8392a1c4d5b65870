#pragma once
// Frozen and in-place virtual machines: the layer through which the rest of
// the system uses a gene-network machine.
//
// A `VirtualMachine` is a machine handle inside `Frozen`: nothing changes it
// after freezing, so it may be shared by any number of holders and threads and
// read in place at any time. The `vm` operations read it without copying;
// `vmRunOnInputs` alone runs a clone and returns a new virtual machine.
// The `uvm` operations send inputs, step, add activation and read a bare
// machine handle in place; such a handle belongs to one holder at a time.
//
// Access by pattern is checked here: a machine is sized from its genes, but a
// colony reads and writes fixed role, channel and input patterns that an
// evolved genome need not name. A read of a pattern outside the machine
// yields 0 and an addition to one is dropped. The machine's own step is not
// affected (its genes are in range by construction).

#include <cstdint>
#include <array>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "genetics/Gene.h"
#include "machine/HQuorlanMachine.h"
#include "support/Freezer.h"
#include "support/Show.h"

namespace kestrova {

using VirtualMachine = Frozen<HQuorlanMachine>;
using ActivationMap = std::map<int32_t, int32_t>;
using PatternList = std::vector<int32_t>;

// The handle's text: the address of its machine, "0x" and lower-case hex
// digits zero-padded to twice the size of an address, never in parentheses.
// It differs from run to run and nothing reads it back.
void showsPrec(int d, const HQuorlanMachine& machine, std::string& out);

VirtualMachine vmConstruct(const std::vector<Gene>& genes);
VirtualMachine vmReconstruct(const std::vector<Gene>& genes, const ActivationMap& activations);
VirtualMachine vmRunOnInputs(int32_t steps, const PatternList& inputs, const VirtualMachine& vm);
int32_t vmGetActivation(int32_t pattern, const VirtualMachine& vm);
ActivationMap vmActivationMap(const VirtualMachine& vm);
std::vector<Gene> vmGenes(const VirtualMachine& vm);
std::string vmShortShow(const VirtualMachine& vm);
bool vmPatternIsPositive(int32_t pattern, const VirtualMachine& vm);
bool vmPatternIsActive(int32_t pattern, int32_t threshold, const VirtualMachine& vm);
std::vector<Gene> vmPositiveGenes(const VirtualMachine& vm);
std::vector<Gene> vmActiveGenes(const VirtualMachine& vm);
// (min, max) of the genes' target patterns; a machine without genes is an error.
std::pair<int32_t, int32_t> vmPatternRange(const VirtualMachine& vm);

// The in-place operations a colony step uses are inline (see qmStep).
inline void uvmSendInputs(const PatternList& inputs, HQuorlanMachine& machine) {
  for (int32_t p : inputs) qmAddActivation(1, p, machine);
}
inline void uvmStep(HQuorlanMachine& machine) { qmStep(machine); }
inline void uvmAddActivation(int32_t delta, int32_t pattern, HQuorlanMachine& machine) {
  qmAddActivation(delta, pattern, machine);
}
void uvmRunOnInputs(int32_t steps, const PatternList& inputs, HQuorlanMachine& machine);
inline int32_t uvmGetActivation(int32_t pattern, const HQuorlanMachine& machine) {
  return qmGetActivation(pattern, machine);
}
std::vector<std::pair<int32_t, int32_t>> uvmGetActivations(const HQuorlanMachine& machine);
ActivationMap uvmActivationMap(const HQuorlanMachine& machine);
std::vector<Gene> uvmGenes(const HQuorlanMachine& machine);
// (min, max) of the genes' switch and target patterns; no genes is an error.
std::pair<int32_t, int32_t> uvmPatternRange(const HQuorlanMachine& machine);
bool uvmPatternIsActive(int32_t pattern, int32_t threshold, const HQuorlanMachine& machine);

}  // namespace kestrova
