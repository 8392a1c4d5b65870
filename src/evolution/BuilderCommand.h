#pragma once
// How advice names the population builder, so that the command a message
// shows runs as given when typed into a shell in the directory the user ran
// the program from:
//   - the builder names itself as it was started: by its argv[0] when that
//     holds a slash ("build/tools/build-population", "./build-population"),
//     by the bare name when the search path found it there
//     ("build-population"); started under a name that is neither (a program
//     that started it gave it another argv[0]), by its own path, as below;
//   - another program of the build tree (the explorer in "build/bin", the
//     demo in "build/tools") names the builder at its place beside that
//     program ("build/tools/build-population" from the source tree's root),
//     and by the bare name only when no builder is there.
// A program's path is given relative to the working directory when the
// program lies below it ("build/tools/build-population"; "./build-population"
// in the directory itself), else as an absolute path. Every word a shell would
// split or expand is quoted ("'my pop'").
//
// These read the running program's path ("/proc/self/exe"), the search path
// and the working directory, and keep no state: safe from any thread.

#include <string>

namespace kestrova {

inline constexpr const char* kBuilderName = "build-population";

// `word` as a shell reads it back into the same word: as it is when it holds
// only letters, digits and "%+,-./:@_" (and something), else in single quotes
// ("it's" gives 'it'\''s').
std::string shellWord(const std::string& word);

// The builder's own name, started as `invokedAs` (its argv[0]).
std::string builderCommandInvokedAs(const std::string& invokedAs);

// The builder at `relative` from the directory of the running program
// ("../tools/build-population" from "build/bin/explorer"); `kBuilderName`
// when no program is there.
std::string builderCommandBeside(const std::string& relative);

}  // namespace kestrova
