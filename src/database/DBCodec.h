#pragma once
// The record codec of the population databases.
//
// Every key and every value handed to Berkeley DB is one encoded record: the
// stored record encoding of one value (support/Record.h), contiguous, with
// nothing before or after it. `encodeToDB` makes it; `decodeFromDB` wraps
// stored bytes in a `DecodedLater<T>` that decodes them the first time the
// value is used. A record fetched inside a labelled database step is thus
// decoded after that step has ended, and a record that does not decode fails
// (with DecodeError) where it is used, not where it was fetched. A fetched
// record whose value is never used is never decoded.
//
// The kinds the databases hold: integers (int32_t keys and meta values),
// texts (std::string, meta keys), booleans, identifier sets
// (std::set<int32_t>), identifier lists (std::vector<int32_t>), lists of
// 32-bit words (std::vector<uint32_t>, random seeds), stored agents and
// stored bit strings; any type with encode/decode functions works.
//
// A record fetched from a database carries where it came from, the database
// file and its key's bytes, and a failure to decode it names both: "agents:
// record 1234: no parse. Failed reading at byte position 103" (a text key
// is shown quoted: meta: record "currentlyAlive": ...).
//
// Thread safety: a DecodedLater caches its value on first use and must not
// be used from two threads at once; everything else is pure.

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/Record.h"

namespace kestrova {

using IdentifierSet = std::set<std::int32_t>;
using IdentifierList = std::vector<std::int32_t>;
using WordList = std::vector<std::uint32_t>;

template <class T>
Bytes encodeToDB(const T& value) {
  return encodeRecord(value);
}

inline Bytes encodeToDB(const char* text) { return encodeRecord(std::string_view(text)); }

// The database file and the key of a stored record, for its failures.
struct RecordOrigin {
  std::string file;
  Bytes key;
};

// "agents: record 1234"; "meta: record \"currentlyAlive\"". A key of eight
// bytes is an integer key; another one is shown as text when it decodes as
// one, else as hexadecimal bytes.
std::string recordName(const RecordOrigin& origin);

// The DecodeError `failure` with the record's name before its reason.
[[noreturn]] void throwRecordDecodeError(const RecordOrigin& origin, const DecodeError& failure);

template <class T>
class DecodedLater {
 public:
  explicit DecodedLater(Bytes bytes) : bytes_(std::move(bytes)) {}
  DecodedLater(Bytes bytes, RecordOrigin origin) : bytes_(std::move(bytes)), origin_(std::move(origin)) {}

  // The decoded value; decodes on the first call. A failed decoding throws
  // DecodeError (naming the record when its origin is known) and is tried
  // again (and fails again) at the next use.
  const T& get() const {
    if (!value_) {
      try {
        value_.emplace(decodeRecord<T>(std::span<const std::uint8_t>(bytes_)));
      } catch (const DecodeError& e) {
        if (!origin_) throw;
        throwRecordDecodeError(*origin_, e);
      }
    }
    return *value_;
  }
  const T& operator*() const { return get(); }
  const T* operator->() const { return &get(); }

  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
  std::optional<RecordOrigin> origin_;
  mutable std::optional<T> value_;
};

template <class T>
DecodedLater<T> decodeFromDB(Bytes bytes) {
  return DecodedLater<T>(std::move(bytes));
}

// The same for a record fetched from a database: its failure names the
// record.
template <class T>
DecodedLater<T> decodeFromDB(Bytes bytes, RecordOrigin origin) {
  return DecodedLater<T>(std::move(bytes), std::move(origin));
}

}  // namespace kestrova
