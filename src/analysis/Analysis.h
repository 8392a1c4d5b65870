#pragma once
// The analysis library in one include: gene histories along an agent's
// ancestry and the position arithmetic under them, network closures and
// essential connections. GraphML writing is in YED.h.

#include "analysis/EssentialConnections.h"
#include "analysis/GeneHistory.h"
#include "analysis/GeneInfo.h"
#include "analysis/MutationPositions.h"
#include "analysis/NetworkClosure.h"
