/*
 * Runs a genome on each task and builds one listing in two parts. The first loop writes a task's
 * section as soon as it has run, then files its synapse rows in a map keyed by the whole row. The
 * second loop walks that map to show which outputs went with each distinct row. Map and sets are
 * ordered and hold no duplicates, so equal rows share one entry and equal outputs are listed once.
 */
#include "render/RunOnAllInputs.h"

#include <fmt/printf.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "render/BitFormatting.h"
#include "support/Util.h"

namespace kestrova {

namespace {

using ActivityRow = std::pair<int32_t, std::vector<bool>>;

// "%3d: " and the activity bits in groups of five, then the line end.
void appendActivityRow(const ActivityRow& row, RichText& out) {
  // The number is padded to three places, so 7 gives "  7: " and rows line up up to 999.
  out.push_back(Text(fmt::sprintf("%3d: ", row.first)));
  for (RichTextItem& item : colorize01sWithChunks(5, boolsTo01s(row.second))) out.push_back(std::move(item));
  out.push_back(Text("\n"));
}

}  // namespace

RichText richRunOnAllInputs(const BitPatternProblem& problem, const GeneralBitString& genome) {
  const auto nIn = static_cast<int32_t>(problem.bpAllTaskInputElements.size());
  const auto nOut = static_cast<int32_t>(problem.bpAllTaskOutputElements.size());
  RichText items;
  // Activity row -> the output lists that went with it, ascending.
  std::map<ActivityRow, std::set<OutputList>> summary;

  for (const Task& task : problem.bpAllTasks) {
    OnePatternResult run = runOnePattern(problem, genome, task);
    const int32_t score = problem.bpScore(task, run.outputs);
    items.push_back(Text(patternIxsTo01s(nIn, task) + " \u2192 " + patternIxsTo01s(nOut, run.outputs) +
                         " score: " + std::to_string(score) + " stopped after: " +
                         std::to_string(run.stopStep.value_or(problem.bpMaxVMSteps)) + "\n"));
    for (const ActivityRow& row : run.synapseActivity) appendActivityRow(row, items);
    items.push_back(Text("\n"));
    // This second pass comes after the rows are printed because it may move them into the map as
    // keys. A row already present only gains another output list.
    for (ActivityRow& row : run.synapseActivity) summary[std::move(row)].insert(run.outputs);
  }

  items.push_back(Text("-----\n\n"));

  for (const auto& [row, outputLists] : summary) {
    appendActivityRow(row, items);
    std::vector<std::string> strings;
    std::vector<std::vector<char>> columns;
    for (const OutputList& outputs : outputLists) {
      strings.push_back(patternIxsTo01s(nOut, outputs));
      columns.emplace_back(strings.back().begin(), strings.back().end());
    }
    // Each position is compared across the output strings: "01" and "11" give false, then true. A
    // single output string makes each position count as conserved.
    const std::vector<bool> flags = transposeWith([](const std::vector<char>& c) { return allSame(c); }, columns);
    // A map entry is created together with its first output list, so there is at least one string
    // and front() exists.
    for (RichTextItem& item : richConservedBits(flags, strings.front())) items.push_back(std::move(item));
    std::string listed = ": ";
    for (std::size_t i = 0; i < strings.size(); ++i) listed += (i ? ", " : "") + strings[i];
    items.push_back(Text(listed + "\n\n"));
  }

  return {Tagged("mono", std::move(items))};
}

}  // namespace kestrova
