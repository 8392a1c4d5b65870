#include "database/DatabaseSpec.h"

namespace kestrova {

DatabaseSpec mkStdDBSpec(std::string directory) {
  return DatabaseSpec{std::move(directory), "meta", "agents", "genomes", "randomSeeds", "landmarks",
                      "generations"};
}

}  // namespace kestrova
