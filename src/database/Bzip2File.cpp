/*
 * Streams a bzip2 file through libbz2 into a new file, or only counts its output. One loop drives
 * it: refill the input buffer once libbz2 has used it up, let libbz2 fill the output buffer, write
 * what came out, then act on the return code. After a finished stream a fresh one starts on the
 * leftover input, so concatenated streams need no seeking. Guard objects close the descriptors and
 * end the libbz2 state on every exit, exceptions included.
 */
#include "database/Bzip2File.h"

#include <bzlib.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "database/DBError.h"

namespace kestrova {

namespace {

// Enough to keep libbz2 busy between two looks at the stop request (a
// megabyte of output is some 10 ms of work).
constexpr std::size_t kInputChunk = 256 * 1024;
constexpr std::size_t kOutputChunk = 1024 * 1024;

std::string errnoText(int e) { return std::strerror(e); }

// Owns one descriptor, -1 for none. The loop tests get() before writing, so an absent or closed
// target turns writing off.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes it now; 0, or the errno of a close that failed (a write the
  // file system reports only then).
  int close() {
    // Cleared before closing so that the destructor cannot close the same number again, which
    // another open may have been given since.
    const int fd = fd_;
    fd_ = -1;
    return fd < 0 || ::close(fd) == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

// A libbz2 decompression stream, ended whatever happens.
class Stream {
 public:
  explicit Stream(const std::string& shown) : shown_(shown) { start(); }
  // libbz2's state points back at its bz_stream and refuses calls through another one, so the
  // object must keep its address.
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  ~Stream() { BZ2_bzDecompressEnd(&s_); }

  bz_stream& get() { return s_; }
  // A new stream, on the input the last one left.
  void restart() {
    // start() clears the whole bz_stream, so the unread input is saved first: a stream ending
    // 1,000 bytes into a 262,144-byte chunk leaves 261,144 for the next.
    char* next = s_.next_in;
    const unsigned left = s_.avail_in;
    BZ2_bzDecompressEnd(&s_);
    start();
    s_.next_in = next;
    s_.avail_in = left;
  }

 private:
  void start();

  // Held by reference: the string must outlive the stream.
  const std::string& shown_;
  bz_stream s_{};
};

[[noreturn]] void failLibrary(const std::string& shown, int code) {
  if (code == BZ_MEM_ERROR) throw DecompressionFailed(shown + ": not enough memory to decompress it", 1);
  throw DecompressionFailed(shown + ": libbz2 failed with error " + std::to_string(code) + " decompressing it", 3);
}

void Stream::start() {
  s_ = bz_stream{};
  if (const int code = BZ2_bzDecompressInit(&s_, 0, 0); code != BZ_OK) failLibrary(shown_, code);
}

// Writes every byte; 0, or the errno of the write that failed.
int writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    // A write may take fewer bytes than asked, so the loop goes on from where it stopped.
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

bool isNoRoom(int e) { return e == ENOSPC || e == EDQUOT; }

}  // namespace

Decompressed decompressBzip2(const std::string& archive, const std::string& shown, const std::string& target,
                             const std::atomic<bool>* stop) {
  const auto cutShort = [&](std::uint64_t after) {
    return DecompressionFailed(shown + ": it is cut short: it ends within a compressed stream, after " +
                                   std::to_string(after) + " bytes; restore it from a copy",
                               2);
  };
  const auto failWrite = [&](int e) {
    return DecompressionFailed(target + ": cannot write the decompressed copy of \"" + shown + "\": " + errnoText(e),
                               1);
  };
  Descriptor in(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) {
    // Kept at once, since building the message may change errno.
    const int e = errno;
    throw DecompressionFailed(shown + ": cannot read it: " + errnoText(e), 1);
  }
  // O_EXCL refuses an existing file, so a later unlink removes only what this call created.
  Descriptor out(target.empty() ? -1 : ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!target.empty() && out.get() < 0) throw failWrite(errno);
  std::vector<char> input(kInputChunk), output(kOutputChunk);
  Stream stream(shown);
  bz_stream& s = stream.get();
  Decompressed result;
  result.written = out.get() >= 0;
  std::uint64_t read = 0;  // bytes of the archive read so far
  bool atEnd = false;
  bool inStream = false;  // the current stream has been given a byte
  int streams = 0;        // complete streams
  // Closing makes out.get() negative, which skips later writes while the counting goes on.
  const auto noRoom = [&] {
    out.close();
    ::unlink(target.c_str());
    result.written = false;
  };
  for (;;) {
    if (stop != nullptr && stop->load()) throw OpeningStopped("the opening was stopped");
    if (s.avail_in == 0 && !atEnd) {
      ssize_t n;
      do n = ::read(in.get(), input.data(), input.size());
      while (n < 0 && errno == EINTR);
      if (n < 0) {
        const int e = errno;
        throw DecompressionFailed(shown + ": cannot read it: " + errnoText(e), 1);
      }
      atEnd = n == 0;
      s.next_in = input.data();
      s.avail_in = static_cast<unsigned>(n);
      read += static_cast<std::uint64_t>(n);
    }
    if (s.avail_in == 0 && atEnd) {
      // Input may end only between streams, after at least one. Output still waiting inside libbz2
      // cannot be lost here, because a stream's end marker and checksum follow its last block and
      // would still be unread.
      if (!inStream && streams > 0) break;
      if (read == 0) throw DecompressionFailed(shown + ": it is empty: it holds no bzip2 stream; restore it from a copy", 2);
      throw cutShort(read);
    }
    inStream = true;
    const unsigned before = s.avail_in;
    s.next_out = output.data();
    s.avail_out = static_cast<unsigned>(output.size());
    const int code = BZ2_bzDecompress(&s);
    const std::size_t produced = output.size() - s.avail_out;
    // Counted before the write, so the size is complete even when nothing is stored.
    result.bytes += produced;
    if (produced > 0 && out.get() >= 0) {
      if (const int e = writeAll(out.get(), output.data(), produced); e != 0) {
        if (!isNoRoom(e)) throw failWrite(e);
        noRoom();
      }
    }
    // In this switch continue starts the next turn, while break reaches the break below it and
    // ends the loop.
    switch (code) {
      case BZ_OK:
        // libbz2 always takes input or gives output; a call that did
        // neither would be called again for ever.
        if (produced == 0 && s.avail_in == before) failLibrary(shown, code);
        continue;
      case BZ_STREAM_END:
        ++streams;
        inStream = false;
        stream.restart();
        continue;
      case BZ_DATA_ERROR_MAGIC:
        if (streams == 0)
          throw DecompressionFailed(shown + ": it is not a bzip2 archive (it does not begin as one does)", 2);
        result.trailingIgnored = true;
        break;
      case BZ_DATA_ERROR:
        // Bytes read less those libbz2 has not taken: 524,288 read with 100,000 left gives
        // 424,288.
        throw DecompressionFailed(shown + ": its compressed data are damaged (a check of the data failed after " +
                                      std::to_string(read - s.avail_in) + " of its bytes); restore it from a copy",
                                  2);
      default:
        failLibrary(shown, code);
    }
    break;
  }
  if (result.written) {
    // Lack of room may be reported only at close, so it is handled here as for a write.
    if (const int e = out.close(); e != 0) {
      if (!isNoRoom(e)) throw failWrite(e);
      ::unlink(target.c_str());
      result.written = false;
    }
  }
  return result;
}

}  // namespace kestrova
