/*
 * Writes and reads a channel as record text by passing the same five named fields to the shared
 * record helpers.
 */
#include "machine/Channel.h"

namespace kestrova {

void showsPrec(int d, const Channel& c, std::string& out) {
  showRecord(d, out, "Channel", named("sourcePattern", c.sourcePattern),
             named("sourceThreshold", c.sourceThreshold), named("targetPattern", c.targetPattern),
             named("activationCost", c.activationCost), named("activationOutput", c.activationOutput));
}

// Field names and order must stay the same as in showsPrec, or written text would no longer read
// back.
bool readBare(Parser& p, int d, Channel& c) {
  return readRecord(p, d, "Channel", named("sourcePattern", c.sourcePattern),
                    named("sourceThreshold", c.sourceThreshold), named("targetPattern", c.targetPattern),
                    named("activationCost", c.activationCost), named("activationOutput", c.activationOutput));
}

}  // namespace kestrova
