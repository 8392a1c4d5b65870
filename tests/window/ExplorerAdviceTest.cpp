// The explorer's refusals name the builder of its build tree by a path that
// runs from the directory the explorer was started in.
#include <filesystem>
#include <string>

#include "ExplorerSession.h"
#include "evolution/BuilderCommand.h"

namespace kestrova::explorertest {
namespace {

namespace fs = std::filesystem;

// Started from the source tree's root (the build tree's parent) and from
// elsewhere, the explorer refuses a population without "landmarks" (in a
// directory whose name a shell would split and expand) naming the builder
// beside it; typed as shown (`sh -c`) where the explorer was started, the
// command rebuilds the landmarks, and the explorer then opens the population
// (and, without a display, fails as any does).
TEST(ExplorerAdvice, TheBuildersCommandInARefusalRunsAsGiven) {
  Watchdog dog(240s);
  TempDir tmp;
  const fs::path builder = fs::canonical(KESTROVA_BUILD_POPULATION);
  const fs::path root = builder.parent_path().parent_path().parent_path();
  const struct {
    const char* what;
    std::string where;
    std::string named;
  } cases[] = {
      {"from the source tree's root", root, builder.lexically_relative(root).string()},
      {"from elsewhere", tmp.path(), builder.string()},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = tmp / ("my $pop " + std::to_string(++n));
    fs::copy(builderPopulation(), dir);
    fs::remove(dir + "/landmarks");
    const Env env = explorerEnv({{"DISPLAY", std::nullopt}});
    const std::string start = "cd " + shellWord(c.where) + " && exec " + shellWord(kExplorer) + " \"$0\"";
    ChildProcess refused({"/bin/sh", "-c", start, dir}, env);
    EXPECT_EQ(refused.wait(60s), 1);
    const std::string command = testsupport::commandIn(refused.output(), "--generations 0");
    EXPECT_EQ(command, shellWord(c.named) + " " + shellWord(dir) + " Copy21W --generations 0") << refused.output();
    EXPECT_TRUE(refused.output().starts_with(dir + ": \"landmarks\" is missing; `" + command + "` rebuilds it"))
        << refused.output();

    // The sanitizer's options of the explorer's tests slow the builder down.
    ChildProcess advice({"/bin/sh", "-c", "cd " + shellWord(c.where) + " && " + command},
                        {{"ASAN_OPTIONS", std::nullopt}});
    EXPECT_EQ(advice.wait(120s), 0) << command << ": " << advice.output();
    EXPECT_TRUE(fs::exists(dir + "/landmarks"));
    ChildProcess opened({"/bin/sh", "-c", start, dir}, env);
    EXPECT_EQ(opened.wait(60s), 1);
    EXPECT_NE(opened.output().find("cannot open the display"), std::string::npos) << opened.output();
  }
}

}  // namespace
}  // namespace kestrova::explorertest
