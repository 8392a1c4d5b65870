#pragma once
// Helpers of the analysis tests.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace kestrova::testing_analysis {

// Whether xmllint reads the text as a well-formed XML document.
inline bool xmllintAccepts(const std::string& document) {
  std::string path = (std::filesystem::temp_directory_path() / "kestrova-xml-XXXXXX").string();
  const int fd = ::mkstemp(path.data());
  if (fd < 0) return false;
  ::close(fd);
  std::ofstream(path, std::ios::binary) << document;
  const std::string command = "xmllint --noout '" + path + "' 2>/dev/null";
  const int status = std::system(command.c_str());
  std::filesystem::remove(path);
  return status == 0;
}

}  // namespace kestrova::testing_analysis
