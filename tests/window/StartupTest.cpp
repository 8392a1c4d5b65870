/*
 * These tests run the startup helpers on real directories and on the running test binary itself.
 * Path derivation is checked first, then prepareExplorer with a good directory, then its failures.
 * Ordinary failures arrive as error text caught by errorOf, while an unknown problem ends the
 * process and so needs a death test.
 */
#include "window/Startup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "TestSupport.h"
#include "database/TempDir.h"

namespace kestrova {
namespace {

using testing_support::TempDir;
using testing_support::writeFile;
using testsupport::errorOf;

TEST(Startup, UiDescriptionLiesInGuiBesideTheProgramDirectory) {
  EXPECT_EQ(uiDescriptionPathFor("/opt/x/bin/prog"), "/opt/x/bin/../GUI/Viewer.ui");
  // With the program directly under the root, the text before the last slash is empty, so the
  // result begins with "/..".
  EXPECT_EQ(uiDescriptionPathFor("/prog"), "/../GUI/Viewer.ui");
}

TEST(Startup, ProgramPathIsTheCanonicalExecutable) {
  const std::string path = canonicalProgramPath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.front(), '/');
  EXPECT_EQ(path.substr(path.rfind('/') + 1), "window_tests");
}

TEST(Startup, TitleTextKeepsTheDirectoryAsTypedAndUsesTheFirstWord) {
  TempDir dir;
  writeFile(dir / "problemName.txt", "  Copy21W more words\nand lines\n");
  // The trailing "/./" would vanish if the path were normalised, so its survival in directory and
  // titleText shows that the argument is kept verbatim.
  std::string arg = dir.path() + "/./";
  char* argv[] = {const_cast<char*>("explorer"), arg.data(), const_cast<char*>("--sync"), nullptr};
  const ExplorerSetup s = prepareExplorer(3, argv);
  EXPECT_EQ(s.directory, arg);
  EXPECT_EQ(s.problemName, "Copy21W");
  EXPECT_EQ(s.titleText, "Copy21W:" + arg);
  EXPECT_EQ(s.uiDescriptionPath, uiDescriptionPathFor(canonicalProgramPath()));
}

TEST(Startup, FailuresBeforeAnyThreadStarts) {
  TempDir dir;
  std::string arg = dir.path();
  char* noArgument[] = {const_cast<char*>("explorer"), nullptr};
  char* withDir[] = {const_cast<char*>("explorer"), arg.data(), nullptr};
  EXPECT_EQ(errorOf([&] { prepareExplorer(1, noArgument); }), "usage: explorer POPULATION-DIRECTORY");
  // This must run before problemName.txt is written: here the file is absent, whereas the next
  // call finds one holding only white space.
  EXPECT_NE(errorOf([&] { prepareExplorer(2, withDir); }).find(dir / "problemName.txt"), std::string::npos);
  writeFile(dir / "problemName.txt", " \n\t ");
  EXPECT_NE(errorOf([&] { prepareExplorer(2, withDir); }).find("no problem name"), std::string::npos);
}

TEST(StartupDeathTest, UnknownProblemEndsWithStatus1000) {
  testsupport::Watchdog watchdog(std::chrono::seconds(60));
  TempDir dir;
  writeFile(dir / "problemName.txt", "X\n");
  std::string arg = dir.path();
  char* argv[] = {const_cast<char*>("explorer"), arg.data(), nullptr};
  // The child makes a directory of its own, which goes with the child's.
  const testsupport::DeathTestChild child;
  // An exit status keeps only its low eight bits, so 1000 is seen as 1000 - 3 * 256 = 232.
  EXPECT_EXIT(prepareExplorer(2, argv), ::testing::ExitedWithCode(1000 & 0xff), "Unknown problem: X");
}

}  // namespace
}  // namespace kestrova
