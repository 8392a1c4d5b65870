// Placeholder demonstration of the library while the explorer is being built.
#include "support/Logging.h"

int main() {
  kestrova::msgWarning("Kestrova library demo: nothing to demonstrate yet");
  return 0;
}
