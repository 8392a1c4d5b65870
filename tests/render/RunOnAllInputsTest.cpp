#include <gtest/gtest.h>

#include <fmt/printf.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "RenderTestUtil.h"
#include "evolution/GenomeBuilder.h"
#include "evolution/ProblemDefinitions.h"
#include "render/BitFormatting.h"
#include "render/RichTextTags.h"
#include "render/RunOnAllInputs.h"

namespace kestrova {
namespace {

using render_test::copyProblem;
using render_test::plainText;
using testing_support::buildGenome;

// The listing's lines, tags dropped.
std::vector<std::string> linesOf(const RichText& items) {
  std::vector<std::string> lines;
  std::string text = plainText(items);
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n') {
      lines.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

TEST(RichRunOnAllInputs, ProblemWithoutTasks) {
  const auto problem = mkNullProblem("/nonexistent");
  EXPECT_EQ(richRunOnAllInputs(problem, buildGenome({{1, 2, 3, 4}})),
            (RichText{Tagged("mono", {Text("-----\n\n")})}));
}

TEST(RichRunOnAllInputs, PerfectCopyGenome) {
  const RichText r = richRunOnAllInputs(copyProblem(), testing_support::perfectCopyGenome());
  ASSERT_EQ(r.size(), 1u);
  ASSERT_EQ(r[0].tag(), "mono");
  const RichText& items = r[0].items();
  // The task lines, each a single Text item, in task order [], [0], [1], [1,0].
  std::vector<std::string> taskLines;
  for (const auto& item : items)
    if (item.isText() && item.text().find(" score: ") != std::string::npos) taskLines.push_back(item.text());
  EXPECT_EQ(taskLines, (std::vector<std::string>{
                           "00 \u2192 00 score: 2 stopped after: 20\n",
                           "10 \u2192 10 score: 2 stopped after: 20\n",
                           "01 \u2192 01 score: 2 stopped after: 20\n",
                           "11 \u2192 11 score: 2 stopped after: 20\n",
                       }));
  const std::vector<std::string> lines = linesOf(r);
  // Task [1] is the third section: task line, one activity row, empty line.
  ASSERT_GE(lines.size(), 9u);
  EXPECT_EQ(lines[6], "01 \u2192 01 score: 2 stopped after: 20");
  EXPECT_EQ(lines[7], "  4: 01111 10000 00000 00000 0");
  EXPECT_EQ(lines[8], "");
  EXPECT_EQ(lines[12], "-----");
  EXPECT_EQ(lines[13], "");
  // The summary: four distinct activity rows of pattern 4, quiet first, each
  // with the one output string its task produced.
  std::vector<std::string> listed;
  for (std::size_t i = 14; i < lines.size(); i += 3) {
    EXPECT_EQ(lines[i].substr(0, 5), "  4: ") << i;
    listed.push_back(lines[i + 1]);
  }
  EXPECT_EQ(listed, (std::vector<std::string>{"00: 00", "10: 10", "01: 01", "11: 11"}));
  // The summary row of task [1] is its section's row, items and all.
  const RichText row = colorize01sWithChunks(5, "011111000000000000000");
  EXPECT_NE(std::search(items.begin(), items.end(), row.begin(), row.end()), items.end());
}

TEST(RichRunOnAllInputs, SummaryGroupsEverySynapseOfEveryTask) {
  // Two synapses; only the second carries input 0 to the output cell, where
  // it drives symbol 0. Symbol 1 is driven by the output cell's role pattern.
  BitPatternProblem problem = copyProblem();
  const TemplateColony& t = problem.bpColonyTemplate;
  problem.bpColonyTemplate =
      TemplateColony(t.inputVertex(), t.outputVertex(), t.inputRolePattern(), t.outputRolePattern(),
                     t.internalRolePattern(), ChannelList{Channel{3, 10, 4, 0, 1}, Channel{5, 1, 6, 0, 1}},
                     t.emitters(), t.colonyMembers());
  const auto genome = buildGenome({{8, 1, 5, 63}, {6, 1, 12, 63}, {2, 1, 13, 63}});
  const std::vector<std::string> lines = linesOf(richRunOnAllInputs(problem, genome));
  const std::string quiet(101, '0');
  auto row = [](int32_t p, const std::string& bits) {
    return plainText({Text(fmt::sprintf("%3d: ", p))}) + plainText(colorize01sWithChunks(5, bits));
  };
  // Sections: task line, two rows, empty line.
  EXPECT_EQ(lines[0], "00 \u2192 01 score: 1 stopped after: 100");
  EXPECT_EQ(lines[1], row(4, quiet));
  EXPECT_EQ(lines[2], row(6, quiet));
  EXPECT_EQ(lines[4], "10 \u2192 11 score: 1 stopped after: 100");
  EXPECT_EQ(lines[12], "11 \u2192 11 score: 2 stopped after: 100");
  ASSERT_EQ(lines[16], "-----");
  // Groups: (4, quiet) with both output lists, [0,1] before [1]; (6, quiet)
  // with the one list of the tasks without input 0; (6, active).
  ASSERT_EQ(lines.size(), 18u + 3 * 3);
  EXPECT_EQ(lines[18], row(4, quiet));
  EXPECT_EQ(lines[19], "?1: 11, 01");
  EXPECT_EQ(lines[21], row(6, quiet));
  EXPECT_EQ(lines[22], "01: 01");
  EXPECT_EQ(lines[24].substr(0, 6), "  6: 0");
  EXPECT_NE(lines[24].find('1', 5), std::string::npos);
  EXPECT_EQ(lines[25], "11: 11");
  // The conserved marks of the first group.
  const RichText r = richRunOnAllInputs(problem, genome);
  const RichText& items = r[0].items();
  const RichText marks{Tagged("notConserved", {Text("?")}), Tagged("conserved", {Text("1")}),
                       Text(": 11, 01\n\n")};
  EXPECT_NE(std::search(items.begin(), items.end(), marks.begin(), marks.end()), items.end());
}

TEST(RichRunOnAllInputs, UsesOnlyTheTableTags) {
  std::function<void(const RichText&)> check = [&](const RichText& items) {
    for (const auto& item : items) {
      EXPECT_FALSE(item.isAttachment());
      if (!item.isTagged()) continue;
      EXPECT_TRUE(std::any_of(kRichTextTags.begin(), kRichTextTags.end(),
                              [&](const TagStyle& s) { return s.name == item.tag(); }))
          << item.tag();
      check(item.items());
    }
  };
  check(richRunOnAllInputs(copyProblem(), testing_support::perfectCopyGenome()));
}

}  // namespace
}  // namespace kestrova
