/*
 * Parses the builder's words in one pass from left to right, after the two leading positional
 * words have been checked. The first fault found throws, so a caller gets either complete options
 * or none. Options not given keep the defaults of BuildOptions.
 */
#include "evolution/BuilderArguments.h"

#include <charconv>
#include <set>

#include "support/Error.h"

namespace kestrova {

namespace {

const std::set<std::string> kOptions = {"--generations", "--founders", "--seed", "--accept-lost-log"};

bool looksLikeOption(const std::string& word) { return word.rfind("--", 0) == 0; }

int32_t wholeNumber(const std::string& flag, const std::string& text) {
  int32_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // All the text must be used: "12x" stops at the x, and a number beyond 32 bits sets ec. A
  // leading space or plus sign is refused too.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size())
    failWith(flag + ": \"" + text + "\" is not a whole number from -2147483648 to 2147483647");
  return v;
}

}  // namespace

BuildOptions parseBuildArguments(const std::vector<std::string>& words) {
  // Runs before the count check, so that a lone "--seed" is reported as misplaced and not as a
  // missing PROBLEM.
  for (std::size_t i = 0; i < 2 && i < words.size(); ++i)
    if (looksLikeOption(words[i])) failWith("DIR and PROBLEM come first: \"" + words[i] + "\" is an option");
  if (words.size() < 2) failWith(words.empty() ? "DIR and PROBLEM are missing" : "PROBLEM is missing");
  BuildOptions options;
  options.directory = words[0];
  options.problemName = words[1];
  std::set<std::string> given;
  for (std::size_t i = 2; i < words.size(); ++i) {
    const std::string& flag = words[i];
    if (!kOptions.contains(flag)) failWith("unknown option \"" + flag + "\"");
    if (!given.insert(flag).second) failWith(flag + " is given twice");
    if (flag == "--accept-lost-log") {
      options.acceptLostLog = true;
      continue;
    }
    if (i + 1 == words.size()) failWith(flag + " needs a value");
    // The next word is consumed as the value whatever it looks like: "--seed --founders" fails as
    // a bad number.
    const int32_t value = wholeNumber(flag, words[++i]);
    if (flag == "--generations")
      options.generations = value;
    else if (flag == "--founders")
      options.founders = value;
    else
      options.seed = value;
  }
  if (given.count("--generations") == 0) failWith("--generations G is missing");
  return options;
}

}  // namespace kestrova
