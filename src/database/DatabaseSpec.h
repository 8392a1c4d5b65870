#pragma once
// Where a population lives: a directory and the names of its six database
// files.
//
// `environmentDirectory` is kept exactly as the caller gave it (relative
// directories stay relative to the process's working directory, a trailing
// separator stays). The file names are bare names inside that directory;
// Berkeley DB resolves them against the environment's home.
//
// Thread safety: a plain value.

#include <string>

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

// The standard specification for a directory: "meta", "agents", "genomes",
// "randomSeeds", "landmarks", "generations". Touches no file.
DatabaseSpec mkStdDBSpec(std::string directory);

}  // namespace kestrova
