// The population explorer: `explorer POPULATION-DIRECTORY` (window/Explorer.h).
#include "render/RenderServer.h"
#include "window/Explorer.h"

int main(int argc, char** argv) {
  return kestrova::runExplorer(argc, argv, kestrova::renderServer, kestrova::dbServer);
}
