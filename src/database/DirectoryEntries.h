#pragma once
// Names and kinds of the entries of a population directory.
//
// `joinPath("a", "b")` is "a/b"; "a/" + "b" is "a/b"; "" + "b" is "b".
// `isDirectory` and `isNonDirectoryEntry` follow symbolic links; an entry
// whose status cannot be read is neither.

#include <string>

namespace kestrova {

std::string joinPath(const std::string& directory, const std::string& name);
bool isDirectory(const std::string& path);
bool isNonDirectoryEntry(const std::string& path);

}  // namespace kestrova
