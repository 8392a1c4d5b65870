/*
 * Expands the object table into one checked lookup per entry and returns the filled record by
 * value.
 */
#include "window/ExplorerWidgets.h"

namespace kestrova {

ExplorerWidgets lookupExplorerWidgets(GtkBuilder* builder) {
  ExplorerWidgets w;
#define KESTROVA_LOOKUP_OBJECT(Class, name) w.name = need<Class>(builder, #name);
  KESTROVA_EXPLORER_OBJECTS(KESTROVA_LOOKUP_OBJECT)
#undef KESTROVA_LOOKUP_OBJECT
  return w;
}

}  // namespace kestrova
