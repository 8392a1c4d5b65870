#pragma once
// One cell's machine at one time step of a trace, as rich text: a trace
// view of the window.
//
// Inside one "mono" item, each section under a heading tagged "h":
//   "Inputs:"                  "%3d (%3d)" per input pattern: the pattern
//                              and its activation, in list order;
//   "Channels:"                "%3d (%3d)" per channel: its source pattern
//                              and activation, with " emit <target>" when
//                              the activation has reached the threshold;
//   "Essential connections:"   an attachment "Save as GraphML" holding the
//                              yEd document of the essential connections of
//                              the active genes into the active channels'
//                              sources, then "act s ≥ h ⇨ t↑" (or ↓) per
//                              connection, targets ascending;
//   "Active genes:"            per switch pattern with active genes,
//                              ascending: "%3d (%3d) " and "%2d↑ %2d↓ " per
//                              gene, later genes first;
//   "All positive activations:" "%3d (%3d)" per pattern above 0.
//
// Every activation is read with the machine's checked read: a pattern
// outside the machine shows 0, as the colony saw it. Pure; it only reads the
// frozen machine, which other threads may read at the same time.

#include <vector>

#include "machine/Channel.h"
#include "machine/VirtualMachine.h"
#include "render/RichText.h"

namespace kestrova {

RichText richShowVirtualMachine(const VirtualMachine& machine, const std::vector<int32_t>& inputPatterns,
                                const std::vector<Channel>& channels);

}  // namespace kestrova
