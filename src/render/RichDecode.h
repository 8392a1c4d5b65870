#pragma once
// Majority-decoded bits as rich text.
//
// A genome stores each data bit as a code group of 2k+1 copies. The
// decoding below shows a piece of a genome one character per code group,
// tagged by how firmly the group voted: "r3" for a whole group whose copies
// all agree, "r2" for any other group (a split vote, or a trailing piece
// shorter than a group). When more than a quarter of the groups are "r3"
// (4 × r3 groups > groups) the piece is "unlikely" for a gene that evolved,
// and its rendering is wrapped in one more tag, "unlikely".
//
// One structured decoding serves every view of a piece, so the gene
// information's bracket line never has to guess the decoding back from the
// shape of a list.
//
// Pure functions, safe from any thread.

#include <cstdint>
#include <vector>

#include "bits/BitString.h"
#include "evolution/BitPatternProblem.h"
#include "render/RichText.h"

namespace kestrova {

struct DecodedGroup {
  bool bit = false;        // the majority bit
  int32_t votes = 0;       // copies that agree with it
  bool unanimous = false;  // a whole group whose copies all agree ("r3")

  friend bool operator==(const DecodedGroup&, const DecodedGroup&) = default;
};

struct MajorityDecoding {
  std::vector<DecodedGroup> groups;  // one per code group, in bit order
  bool unlikely = false;             // 4 × unanimous groups > groups

  friend bool operator==(const MajorityDecoding&, const MajorityDecoding&) = default;
};

// The groups of 2k+1 code bits (k of the problem's majority code) with
// their votes (`confidence`). An empty piece has no groups and is not
// unlikely.
MajorityDecoding decodeGroups(const BitPatternProblem& problem, const GeneralBitString& bits);

// "r3" or "r2" around the decoded bit "0" or "1".
RichTextItem groupItem(const DecodedGroup& group);

// The group items in order, wrapped in one `Tagged` "unlikely" item when
// the piece is unlikely; an empty piece gives an empty list.
RichText richDecode(const MajorityDecoding& decoding);
RichText richDecode(const BitPatternProblem& problem, const GeneralBitString& bits);

}  // namespace kestrova
