#pragma once
// A file system mounted for one test, unmounted when it ends: a read-only
// bind mount of a directory, or a small tmpfs. Mounting needs privileges a
// test may not have (CI in a container, say): `mount` then yields nothing
// and says why, and the test skips that part with a message. A tmpfs can be
// made another size, or given another number of files, while it holds
// files (`resize`): a test first fills it, then leaves exactly the room it
// wants free.

#include <iomanip>
#include <locale>
#include <optional>
#include <sstream>
#include <string>

#include "database/DbDump.h"

namespace kestrova::testing_support {

class ScopedMount {
 public:
  // `source` bound read-only at the existing directory `at`.
  static std::optional<ScopedMount> readOnlyBind(const std::string& source, const std::string& at,
                                                 std::string& why) {
    CommandResult bind = runCommand("mount --bind '" + source + "' '" + at + "'");
    if (bind.status != 0) {
      why = "mount --bind: " + bind.output;
      return std::nullopt;
    }
    ScopedMount mounted(at);
    CommandResult ro = runCommand("mount -o remount,ro,bind '" + at + "'");
    if (ro.status != 0) {
      why = "mount -o remount,ro,bind: " + ro.output;
      return std::nullopt;
    }
    return mounted;
  }
  // A tmpfs of `bytes` at the existing directory `at`.
  static std::optional<ScopedMount> tmpfs(const std::string& at, std::size_t bytes, std::string& why) {
    CommandResult mount =
        runCommand("mount -t tmpfs -o size=" + std::to_string(bytes) + " kestrova-test '" + at + "'");
    if (mount.status != 0) {
      why = "mount -t tmpfs: " + mount.output;
      return std::nullopt;
    }
    return ScopedMount(at);
  }

  // The tmpfs made `bytes` large (rounded up to whole pages) and, when
  // `files` is given, able to hold that many files and folders, its root
  // among them; false, and why, when it cannot be (less than it holds).
  bool resize(std::size_t bytes, std::string& why, std::optional<std::size_t> files = std::nullopt) {
    std::string options = "remount,size=" + std::to_string(bytes);
    if (files) options += ",nr_inodes=" + std::to_string(*files);
    CommandResult remount = runCommand("mount -o " + options + " '" + at_ + "'");
    if (remount.status != 0) why = "mount -o " + options + ": " + remount.output;
    return remount.status == 0;
  }

  ScopedMount(ScopedMount&& other) noexcept : at_(std::move(other.at_)) { other.at_.clear(); }
  ScopedMount& operator=(ScopedMount&&) = delete;
  ~ScopedMount() {
    if (!at_.empty()) runCommand("umount '" + at_ + "'");
  }

 private:
  explicit ScopedMount(std::string at) : at_(std::move(at)) {}
  std::string at_;
};

// A size as a refusal for want of room shows it: "37,214,208 bytes
// (37.2 MB)", digits grouped in the English way.
inline std::string bytesShown(std::uint64_t bytes) {
  struct Thousands : std::numpunct<char> {
    char do_thousands_sep() const override { return ','; }
    std::string do_grouping() const override { return "\3"; }
  };
  std::ostringstream text;
  text.imbue(std::locale(std::locale::classic(), new Thousands));
  text << bytes << " bytes (" << std::fixed << std::setprecision(1) << static_cast<double>(bytes) / 1e6 << " MB)";
  return text.str();
}

}  // namespace kestrova::testing_support
