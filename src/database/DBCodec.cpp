/*
 * Turns a record's origin into a readable name and throws a new decode error with that name
 * prefixed.
 */
#include "database/DBCodec.h"

#include "support/Show.h"

namespace kestrova {

std::string recordName(const RecordOrigin& origin) {
  std::string name = origin.file + ": record ";
  const std::span<const std::uint8_t> key(origin.key);
  if (key.size() == 8) return name + std::to_string(decodeRecord<std::int32_t>(key));
  if (std::optional<std::string> text = tryDecodeRecord<std::string>(key)) return name + show(*text);
  static const char digits[] = "0123456789abcdef";
  name += "0x";
  // High four bits come first, so byte 0x3c adds "3c"; leading zeros stay, two digits per byte.
  for (std::uint8_t b : key) (name += digits[b >> 4]) += digits[b & 15];
  return name;
}

void throwRecordDecodeError(const RecordOrigin& origin, const DecodeError& failure) {
  throw DecodeError(recordName(origin) + ": " + failure.reason(), failure.position());
}

}  // namespace kestrova
