/*
 * Spells a flag as True or False for checkKeepGoing's debug line.
 */
#include "server/Connection.h"

namespace kestrova::connection_detail {

std::string trueOrFalse(bool value) { return value ? "True" : "False"; }

}  // namespace kestrova::connection_detail
