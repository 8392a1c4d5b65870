#pragma once
// A fresh directory under /tmp (or under KESTROVA_TEST_TMP when set: a death
// test's child makes its own there, TestSupport.h), removed with everything
// in it at the end of the test; whole files written and read, and a
// directory's files compared before and after.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace kestrova::testing_support {

class TempDir {
 public:
  TempDir() {
    const char* base = std::getenv("KESTROVA_TEST_TMP");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/kestrova-db-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline void writeFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// One file of a directory copied over another of it.
inline void copyOver(const std::string& dir, const std::string& from, const std::string& to) {
  std::filesystem::copy_file(dir + "/" + from, dir + "/" + to, std::filesystem::copy_options::overwrite_existing);
}

// The bytes of a file; empty when it cannot be read.
inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Through the stream's buffer whole: a character at a time is slow on a
  // log file of 8 MB, and slower still in the sanitizer build.
  std::ostringstream bytes;
  if (in) bytes << in.rdbuf();
  return std::move(bytes).str();
}

// Every file of a directory and its bytes (nothing for a missing one); a
// folder in it, by its name and a slash, with the names and bytes of its
// own files.
inline std::map<std::string, std::string> directoryBytes(const std::string& dir) {
  std::map<std::string, std::string> files;
  if (!std::filesystem::is_directory(dir)) return files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename();
    if (!entry.is_directory()) {
      files[name] = readFile(entry.path());
      continue;
    }
    std::string contents;
    for (const auto& [inner, bytes] : directoryBytes(entry.path())) contents += inner + "\n" + bytes + "\n";
    files[name + "/"] = contents;
  }
  return files;
}

// The sameness of a directory's files before and after, by name and bytes:
// a failure for each file changed or gone, and for each that appeared.
inline void expectUnchanged(const std::map<std::string, std::string>& before, const std::string& dir) {
  const auto after = directoryBytes(dir);
  for (const auto& [name, bytes] : before)
    if (!after.count(name) || after.at(name) != bytes) ADD_FAILURE() << name << " changed";
  for (const auto& [name, bytes] : after)
    if (!before.count(name)) ADD_FAILURE() << name << " appeared";
}

// The first line of a population's marker, with its newline ("open\n",
// "closed\n"; "" for an empty marker): how its last writer closed it. The
// lines after it record the files' ids.
inline std::string markerState(const std::string& dir) {
  const std::string marker = readFile(dir + "/DoNotIndex");
  return marker.substr(0, marker.find('\n') + 1);
}

// The marker as a population from before the files' ids were recorded
// holds it: its first line alone.
inline void forgetRecordedFileIds(const std::string& dir) { writeFile(dir + "/DoNotIndex", markerState(dir)); }

inline bool exists(const std::string& path) { return std::filesystem::exists(path); }

// The names of the folders in `dir` (what openings leave beside a
// population), in the order the directory lists them.
inline std::vector<std::string> foldersIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.is_directory()) names.push_back(entry.path().filename());
  return names;
}

}  // namespace kestrova::testing_support
