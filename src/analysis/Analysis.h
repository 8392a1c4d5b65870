#pragma once
// The analysis library in one include: gene histories along an agent's
// ancestry and the position arithmetic under them, network closures,
// essential connections, the gene network of a genome on a problem, and the
// common-ancestry report and search. GraphML writing is in YED.h.

#include "analysis/CommonAncestry.h"
#include "analysis/EssentialConnections.h"
#include "analysis/GeneHistory.h"
#include "analysis/GeneInfo.h"
#include "analysis/GenePairHistory.h"
#include "analysis/GenomeNetwork.h"
#include "analysis/MutationPositions.h"
#include "analysis/NetworkClosure.h"
