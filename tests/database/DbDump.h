#pragma once
// Reading database files with Berkeley DB's own tools, independently of the
// code under test: `db5.3_dump -p` and `db5.3_verify`.

#include <array>
#include <cstdio>
#include <sstream>
#include <string>

namespace kestrova::testing_support {

// The six database files of a standard population.
inline const char* const kDatabaseFiles[] = {"meta", "agents", "genomes", "randomSeeds", "landmarks", "generations"};

// The output of a command (standard output and error) and its exit status.
struct CommandResult {
  std::string output;
  int status = -1;
};

inline CommandResult runCommand(const std::string& command) {
  CommandResult r;
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return r;
  std::array<char, 4096> buf;
  while (size_t n = std::fread(buf.data(), 1, buf.size(), p)) r.output.append(buf.data(), n);
  r.status = ::pclose(p);
  return r;
}

// `db5.3_dump -p` of a database file: header and records.
inline std::string dumpDatabase(const std::string& file) { return runCommand("db5.3_dump -p '" + file + "'").output; }

// The key/value lines of a `db5.3_dump` output, header left out: a key's
// line, then its value's.
inline std::string recordLines(const std::string& dump) {
  std::string records;
  bool inData = false;
  std::istringstream lines(dump);
  for (std::string line; std::getline(lines, line);) {
    if (line == "HEADER=END") inData = true;
    else if (line == "DATA=END") inData = false;
    else if (inData) records += line + "\n";
  }
  return records;
}

// The key/value lines of `db5.3_dump -p` (printable bytes as is, others as
// \hh), header left out.
inline std::string dumpRecords(const std::string& file) { return recordLines(dumpDatabase(file)); }

// Whether `db5.3_verify` accepts a database file; its output otherwise.
inline CommandResult verifyDatabase(const std::string& file) { return runCommand("db5.3_verify '" + file + "'"); }

}  // namespace kestrova::testing_support
