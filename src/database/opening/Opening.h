#pragma once
// The opening of a population: what runs between `openPopulationDatabase`
// (PopulationDatabase.h) and the open population it yields, for a writer
// and for a browser.
//
// (The sequence is described in PopulationDatabase.h for now.)

#include "database/PopulationDatabase.h"
