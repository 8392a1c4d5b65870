/*
 * Checks decompressBzip2 by comparing its results with those of the installed bzip2 program, on
 * generated text and on archives that are joined, extended, cut or damaged. Helpers write the
 * inputs into a temporary directory, compress them through the shell and read the results back.
 * The tests then look at the returned counts and flags, at the target file, and at the text and
 * status of DecompressionFailed. The later tests cover a full file system and a stop request, the
 * last with a thread feeding the archive through a named pipe.
 */
#include "database/Bzip2File.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "TestSupport.h"
#include "database/DBError.h"
#include "database/DbDump.h"
#include "database/ScopedMount.h"
#include "database/TempDir.h"

namespace kestrova {
namespace {

using testing_support::readFile;
using testing_support::runCommand;
using testing_support::ScopedMount;
using testing_support::TempDir;
using testing_support::writeFile;

// Some 3 MB of text that compresses, but not to nothing: several of the
// decompression's output chunks, and more than one bzip2 block.
std::string sampleText(int seed) {
  std::string text;
  // The three shifts below map zero to zero, so the state must not start at zero: the text would
  // repeat one line and compress to almost nothing. The constant plus the small seeds used here
  // stays clear of it.
  std::uint32_t x = 2463534242u + static_cast<std::uint32_t>(seed);
  while (text.size() < 3'000'000) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    text += "agent " + std::to_string(x % 100000) + " rated " + std::to_string(x % 977) + "\n";
  }
  return text;
}

// `text` compressed by the bzip2 program.
std::string compressed(const TempDir& tmp, const std::string& text) {
  writeFile(tmp / "plain", text);
  // The plain text stays behind as "plain" beside the archive; a test below uses it as a target
  // that already exists.
  const auto run = runCommand("bzip2 -c '" + tmp / "plain" + "' > '" + tmp / "plain.bz2" + "'");
  EXPECT_EQ(run.status, 0) << run.output;
  return readFile(tmp / "plain.bz2");
}

// What the bzip2 program makes of the archive: its exit status, and its
// output when it succeeds.
std::pair<int, std::string> bzip2Says(const std::string& archive) {
  const auto run = runCommand("{ bzip2 -dc '" + archive + "' 2>/dev/null; }");
  // run.status is a wait status, not an exit code: on Linux an exit with 2 arrives as 512, and
  // WEXITSTATUS turns it back into 2.
  return {WEXITSTATUS(run.status), run.output};
}

TEST(Bzip2File, DecompressesAsTheBzip2ProgramDoes) {
  TempDir tmp;
  const std::string a = sampleText(1), b = sampleText(2);
  const std::string za = compressed(tmp, a), zb = compressed(tmp, b);
  ASSERT_GT(za.size(), 1000u);
  std::string damaged = za;
  // XOR with a nonzero value changes the byte whatever it was. Half way in, it lies beyond the
  // header, so the archive still begins as a bzip2 one.
  damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x5a);
  struct Case {
    const char* what;
    std::string archive;
    std::optional<std::string> plain;  // none: refused
    bool trailing = false;
    std::string message = "";  // after "x.bz2: "
    // For a refused archive, the status expected both of the bzip2 program and of the exception;
    // cases with a plain text do not use it.
    int status = 0;
  };
  // What follows a complete stream decides: "xy" cannot begin another and is ignored, while a lone
  // "B" can, so the archive counts as cut short. The byte counts in the messages run over the
  // whole archive, not the stream: 100 bytes of the second stream give za.size() + 100.
  const Case cases[] = {
      {"one stream", za, a},
      {"two streams one after the other", za + zb, a + b},
      {"bytes after the last stream that begin none", za + "xy", a, true},
      {"a longer tail of other bytes", za + std::string(5000, 'q'), a, true},
      {"empty", "", std::nullopt, false, "it is empty: it holds no bzip2 stream; restore it from a copy", 2},
      {"not an archive", "meta data, plainly", std::nullopt, false,
       "it is not a bzip2 archive (it does not begin as one does)", 2},
      {"cut short in its header", za.substr(0, 2), std::nullopt, false,
       "it is cut short: it ends within a compressed stream, after 2 bytes; restore it from a copy", 2},
      {"cut short in its data", za.substr(0, za.size() / 2), std::nullopt, false,
       "it is cut short: it ends within a compressed stream, after " + std::to_string(za.size() / 2) +
           " bytes; restore it from a copy",
       2},
      {"cut short in its second stream", za + zb.substr(0, 100), std::nullopt, false,
       "it is cut short: it ends within a compressed stream, after " + std::to_string(za.size() + 100) +
           " bytes; restore it from a copy",
       2},
      {"a second stream's first byte alone", za + "B", std::nullopt, false,
       "it is cut short: it ends within a compressed stream, after " + std::to_string(za.size() + 1) +
           " bytes; restore it from a copy",
       2},
      {"a damaged byte", damaged, std::nullopt, false, "its compressed data are damaged", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string archive = tmp / "x.bz2", target = tmp / "x";
    // The cases share one target name, and decompressBzip2 refuses a target that exists, so the
    // copy of the case before must go first.
    std::filesystem::remove(target);
    writeFile(archive, c.archive);
    // The bzip2 program agrees, independently of the code under test.
    const auto [status, output] = bzip2Says(archive);
    EXPECT_EQ(status, c.plain ? 0 : c.status);
    if (c.plain) {
      // Compared inside EXPECT_TRUE because EXPECT_EQ would print megabytes of text on a mismatch.
      EXPECT_TRUE(output == *c.plain) << "the bzip2 program reads otherwise";
      const Decompressed done = decompressBzip2(archive, "x.bz2", target);
      EXPECT_EQ(done.bytes, c.plain->size());
      EXPECT_TRUE(done.written);
      EXPECT_EQ(done.trailingIgnored, c.trailing);
      EXPECT_TRUE(readFile(target) == *c.plain) << "the decompressed bytes differ";
      // Counted only, the same size, and no file.
      std::filesystem::remove(target);
      const Decompressed counted = decompressBzip2(archive, "x.bz2", "");
      EXPECT_EQ(counted.bytes, c.plain->size());
      // The first run's copy was removed above, so a file found here could come only from the
      // counting run.
      EXPECT_FALSE(std::filesystem::exists(target));
      continue;
    }
    try {
      decompressBzip2(archive, "x.bz2", target);
      ADD_FAILURE() << "decompressed";
    } catch (const DecompressionFailed& e) {
      // rfind with position 0 tests for a prefix, so a message may go on after the expected words.
      EXPECT_EQ(std::string(e.what()).rfind("x.bz2: " + c.message, 0), 0u) << e.what();
      EXPECT_EQ(e.status(), c.status);
    }
  }
}

// Failures of the file system carry status 1, where bad contents carry 2. A trouble with the
// archive is told under the name passed in, one with the target under the target's own path.
TEST(Bzip2File, AnArchiveOrTargetThatCannotBeUsedIsNamed) {
  TempDir tmp;
  writeFile(tmp / "x.bz2", compressed(tmp, "a few bytes"));
  struct Case {
    const char* what;
    std::string archive, target, message;
  };
  const Case cases[] = {
      {"a missing archive", tmp / "none.bz2", tmp / "x", "x.bz2: cannot read it: No such file or directory"},
      {"an archive that is a directory", tmp.path(), tmp / "x", "x.bz2: cannot read it: Is a directory"},
      {"a target in a missing directory", tmp / "x.bz2", tmp / "gone/x",
       tmp / "gone/x" + ": cannot write the decompressed copy of \"x.bz2\": No such file or directory"},
      // Never over a file already there.
      {"a target already there", tmp / "x.bz2", tmp / "plain",
       tmp / "plain" + ": cannot write the decompressed copy of \"x.bz2\": File exists"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      decompressBzip2(c.archive, "x.bz2", c.target);
      ADD_FAILURE() << "decompressed";
    } catch (const DecompressionFailed& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
      EXPECT_EQ(e.status(), 1);
    }
  }
}

// A write that finds no room does not end it: the partial copy is removed,
// its room given back, and the rest only counted, so that the outcome tells
// the room the whole copy needs.
TEST(Bzip2File, WithoutRoomThePartialCopyIsRemovedAndTheRestCounted) {
  TempDir tmp;
  const std::string text = sampleText(3);
  writeFile(tmp / "x.bz2", compressed(tmp, text));
  const std::string small = tmp / "small";
  std::filesystem::create_directory(small);
  std::string why;
  // Declared after tmp, so it is destroyed before the directory that holds the mount point.
  const std::optional<ScopedMount> mounted = ScopedMount::tmpfs(small, 1u << 20, why);
  if (!mounted) GTEST_SKIP() << "no small file system can be mounted here: " << why;
  // The text has at least 3,000,000 bytes, more than the 2,097,152 asked for here and so over
  // twice the 1,048,576 of the mount: the copy cannot fit.
  ASSERT_GT(text.size(), 2u << 20);
  const Decompressed done = decompressBzip2(tmp / "x.bz2", "x.bz2", small + "/x");
  EXPECT_FALSE(done.written);
  EXPECT_EQ(done.bytes, text.size());
  EXPECT_TRUE(std::filesystem::is_empty(small)) << "the partial copy was left";
  struct statvfs st;
  ASSERT_EQ(::statvfs(small.c_str(), &st), 0);
  // An empty directory is not enough: a removed file that is still open keeps its blocks, and only
  // the count of free blocks shows that.
  EXPECT_EQ(st.f_bfree, st.f_blocks) << "its room was not given back";
}

// A stop request ends it between chunks: raised before it starts, or
// while it waits for the rest of an archive that arrives through a pipe
// (the first part already decompressed into the target).
TEST(Bzip2File, AStopRequestEndsIt) {
  testsupport::Watchdog watchdog(std::chrono::seconds(60));
  TempDir tmp;
  std::string text;
  // Four texts make at least 12 MB, so that half the archive already yields output while much is
  // still to come.
  for (int k = 0; k < 4; ++k) text += sampleText(k);
  const std::string archive = compressed(tmp, text);
  writeFile(tmp / "x.bz2", archive);
  {
    std::atomic<bool> stop{true};
    EXPECT_THROW(decompressBzip2(tmp / "x.bz2", "x.bz2", tmp / "x", &stop), OpeningStopped);
    // The target is created before the stop is noticed and stays there, empty; file_size would
    // throw if it were missing.
    EXPECT_EQ(std::filesystem::file_size(tmp / "x"), 0u);
  }
  const std::string pipe = tmp / "pipe.bz2", target = tmp / "y";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  std::atomic<bool> stop{false};
  // The rest meets a closed pipe: an error, not the end of the program.
  struct IgnorePipe {
    void (*old)(int) = std::signal(SIGPIPE, SIG_IGN);
    // Runs at the end of the test, after the join, so the signal stays ignored for as long as the
    // sender may write.
    ~IgnorePipe() { std::signal(SIGPIPE, old); }
  } ignorePipe;
  // Opening a pipe for writing blocks until a reader opens it, so the sender needs its own thread
  // beside the decompression.
  std::thread sender([&] {
    std::ofstream out(pipe, std::ios::binary);
    const std::size_t half = archive.size() / 2;
    out.write(archive.data(), static_cast<std::streamsize>(half)).flush();
    std::error_code error;
    // While the target does not exist, file_size sets the error and returns the largest value, not
    // 0; without the second condition the loop would end too early.
    while (std::filesystem::file_size(target, error) == 0 || error)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Set before the rest is sent: the other way round, the decompression could reach the end of
    // the archive and never see the request.
    stop = true;
    out.write(archive.data() + half, static_cast<std::streamsize>(archive.size() - half));
  });
  EXPECT_THROW(decompressBzip2(pipe, "x.bz2", target, &stop), OpeningStopped);
  sender.join();
  EXPECT_GT(std::filesystem::file_size(target), 0u);
  EXPECT_LT(std::filesystem::file_size(target), text.size());
}

}  // namespace
}  // namespace kestrova
