#pragma once
// Where a population lives: a directory and the names of its six database
// files.
//
// `environmentDirectory` is kept exactly as the caller gave it (relative
// directories stay relative to the process's working directory, a trailing
// separator stays). The file names are bare names inside that directory;
// Berkeley DB resolves them against the environment's home.
//
// Text form: "DatabaseSpec {environmentDirectory = \"pop\", metaDBFile =
// \"meta\", ...}" with every field a quoted string literal, wrapped in
// parentheses at argument precedence. Reading accepts that form (all seven
// fields, in order, in any number of parentheses) and nothing else.
//
// Thread safety: a plain value.

#include <cstdint>
#include <string>
#include <vector>

namespace kestrova {

struct DatabaseSpec {
  std::string environmentDirectory;
  std::string metaDBFile;
  std::string agentDBFile;
  std::string genomeDBFile;
  std::string randomSeedDBFile;
  std::string landmarkDBFile;
  std::string generationDBFile;

  friend bool operator==(const DatabaseSpec&, const DatabaseSpec&) = default;
};

// The standard DatabaseSpec for a directory: "meta", "agents", "genomes",
// "randomSeeds", "landmarks", "generations". Touches no file.
DatabaseSpec mkStdDBSpec(std::string directory);

// The six database files' names, in the order "meta", "agents", "genomes",
// "randomSeeds", "landmarks", "generations".
std::vector<std::string> databaseFileNames(const DatabaseSpec& spec);

// What a refusal that names `file` can add to its advice to restore it from
// a copy when the file is "generations", the index that a writer's opening
// rebuilds from the other files, as it was, when it is missing: ", or remove
// it (an index, which the builder rebuilds from the other files)". Empty for
// any other file ("landmarks" too: its records hold the landmark agents'
// genomes, which a rebuild cannot give back where dead genomes are not
// kept).
std::string indexRemedy(const DatabaseSpec& spec, const std::string& file);

// What an empty "landmarks" means where "meta" holds a best rating above 0
// (a best rating is raised only together with a landmark), in the words
// the builder's opening says as it rebuilds the index and a browser refuses
// with: "\"landmarks\" is empty, yet \"meta\" says the best rating is 60320:
// the landmarks are lost" (`missing`: "\"landmarks\" is missing, yet
// ...", for a file that was not there at all).
std::string lostLandmarks(const DatabaseSpec& spec, std::int32_t bestRating, bool missing = false);
// What a "landmarks" rebuilt from "agents" lacks: "from \"agents\" (the
// rebuilt landmarks hold no genome, as the records of \"agents\" hold
// none)".
std::string landmarksRebuiltFromAgents(const DatabaseSpec& spec);

class Parser;
void showsPrec(int d, const DatabaseSpec& spec, std::string& out);
bool readBare(Parser& p, int d, DatabaseSpec& spec);

}  // namespace kestrova
