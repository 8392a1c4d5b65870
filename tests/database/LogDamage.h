#pragma once
// Damage done to a log file the way a disk, a copy or a user does it.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "database/TempDir.h"

namespace kestrova::testing_support {

// The offset just past the last byte of the file that is not zero: the end
// of its records (a log file is zeros beyond them).
inline std::size_t endOfRecords(const std::string& path) {
  const std::string bytes = readFile(path);
  const auto last = std::find_if(bytes.rbegin(), bytes.rend(), [](char c) { return c != 0; });
  return static_cast<std::size_t>(bytes.rend() - last);
}

// Where the last record of a log file starts, walking its record headers
// (previous record's offset, length, checksum) from the first after the
// file's own header.
inline std::uint32_t lastRecordAt(const std::string& path) {
  const std::string bytes = readFile(path);
  auto word = [&](std::size_t at) {
    std::uint32_t w = 0;
    std::memcpy(&w, bytes.data() + at, sizeof w);
    return w;
  };
  std::uint32_t last = 0;
  for (std::size_t at = 28; at + 12 <= bytes.size();) {
    const std::uint32_t length = word(at + 4);
    if (length == 0 || at + length > bytes.size()) break;
    last = static_cast<std::uint32_t>(at);
    at += length;
  }
  return last;
}

// A log file's header (its first 28 bytes) made to name `previous` as the
// last record of the file before it; the checksum, which takes in that
// offset, follows it.
inline std::string headerNaming(std::string header, std::uint32_t previous) {
  std::uint32_t old = 0, checksum = 0;
  std::memcpy(&old, header.data(), sizeof old);
  std::memcpy(&checksum, header.data() + 8, sizeof checksum);
  checksum ^= old ^ previous;
  std::memcpy(header.data(), &previous, sizeof previous);
  std::memcpy(header.data() + 8, &checksum, sizeof checksum);
  return header.substr(0, 28);
}

// Sets the 32-bit word `at` bytes into the data of the log record that
// starts at byte `record` (its data follows its 12-byte header) to `value`,
// and the record's checksum to fit: the hash h = 33 h + byte over its data,
// combined by exclusive or with its previous-record offset and its length.
inline void rewriteRecordWord(const std::string& path, std::size_t record, std::size_t at, std::uint32_t value) {
  std::string bytes = readFile(path);
  auto word = [&](std::size_t where) {
    std::uint32_t w = 0;
    std::memcpy(&w, bytes.data() + where, sizeof w);
    return w;
  };
  const std::uint32_t prev = word(record), length = word(record + 4);
  std::memcpy(bytes.data() + record + 12 + at, &value, sizeof value);
  std::uint32_t h = 0;
  for (std::size_t i = record + 12; i < record + length; ++i) h = h * 33 + static_cast<std::uint8_t>(bytes[i]);
  const std::uint32_t checksum = h ^ prev ^ length;
  std::memcpy(bytes.data() + record + 8, &checksum, sizeof checksum);
  writeFile(path, bytes);
}

// Inverts `count` bytes from `at` on.
inline void flipBytes(const std::string& path, std::size_t at, std::size_t count) {
  std::string bytes = readFile(path);
  for (std::size_t i = at; i < at + count; ++i) bytes.at(i) = static_cast<char>(~bytes.at(i));
  writeFile(path, bytes);
}

// What a power cut leaves of a log file's end: the bytes from `at` on
// never reached the disk, and read as zeros (the file keeps the size the
// log made it).
inline void zeroFrom(const std::string& path, std::size_t at) {
  std::string bytes = readFile(path);
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end(), '\0');
  writeFile(path, bytes);
}

// The population as copied without its log files ("log.*").
inline void removeLogs(const std::string& dir) {
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.path().filename().string().starts_with("log.")) std::filesystem::remove(entry.path());
}

}  // namespace kestrova::testing_support
