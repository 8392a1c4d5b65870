#pragma once
// What the process table says of a program's processes, read from /proc.

#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kestrova::testing_support {

// The processes whose parent is `pid` ("1234 (bzip2)"): what a program
// started and has not yet reaped.
inline std::vector<std::string> childProcessesOf(pid_t pid) {
  std::vector<std::string> children;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in("/proc/" + name + "/stat");
    std::string stat;
    std::getline(in, stat);
    // "PID (NAME) STATE PPID ...": the name may hold spaces and parentheses.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    long parent = 0;
    if (rest >> state >> parent && parent == pid) children.push_back(stat.substr(0, close + 1));
  }
  return children;
}

}  // namespace kestrova::testing_support
