#pragma once
// The analysis library in one include: gene histories along an agent's
// ancestry and the position arithmetic under them.

#include "analysis/GeneHistory.h"
#include "analysis/GeneInfo.h"
#include "analysis/MutationPositions.h"
