/*
 * Makes fresh seeds and generators from two sources: 32 bytes of the system's random device, or
 * the wall clock mixed with the process's CPU time. Device bytes are packed into eight words that
 * seed a generator directly. On the clock path one 32-bit integer seeds a generator, and
 * newSeedFromTime then draws its eight words from that.
 */
#include "support/RandomST.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace kestrova {

namespace detail {

Seed newSeedFromDevice(const char* path) {
  constexpr const char* op = "newSeedFromDevRandom";
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) failIn(op, std::string("cannot open ") + path + ": " + std::strerror(errno));
  unsigned char bytes[32];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::read(fd, bytes + got, sizeof bytes - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The reason is taken before close, which may overwrite errno. A read of 0 bytes sets no
      // errno, so it gets its own text.
      const std::string why = n < 0 ? std::strerror(errno) : "device ended";
      ::close(fd);
      failIn(op, std::string("reading ") + path + ": " + why + " after " + std::to_string(got) +
                     " of 32 bytes");
    }
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // Shifts fix the byte order whatever the host: bytes 01 02 03 04 give the word 0x04030201.
  Seed words(8);
  for (std::size_t i = 0; i < 8; ++i)
    words[i] = static_cast<uint32_t>(bytes[4 * i]) | static_cast<uint32_t>(bytes[4 * i + 1]) << 8 |
               static_cast<uint32_t>(bytes[4 * i + 2]) << 16 |
               static_cast<uint32_t>(bytes[4 * i + 3]) << 24;
  return words;
}

}  // namespace detail

Seed newSeedFromDevRandom() { return detail::newSeedFromDevice("/dev/urandom"); }

Generator newGeneratorFromDevRandom() { return newGeneratorFromWords(newSeedFromDevRandom()); }

int32_t timeSeedInteger(int64_t wallSeconds, int64_t cpuPicoseconds) {
  // Only the low 32 bits are kept, so wrapping 64-bit arithmetic is exact here.
  const uint64_t s = static_cast<uint64_t>(wallSeconds);
  const uint64_t c = static_cast<uint64_t>(cpuPicoseconds);
  // For 200000 seconds and no CPU time the product 2469000000 exceeds the int32_t range and comes
  // out as -1825967296.
  return static_cast<int32_t>(static_cast<uint32_t>(s * 12345u + c));
}

Generator newGeneratorFromTime() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const int64_t micros = (static_cast<int64_t>(usage.ru_utime.tv_sec) + usage.ru_stime.tv_sec) * 1000000 +
                         usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
  const int64_t seconds = static_cast<int64_t>(std::time(nullptr));
  // Microseconds times 1000000 are the picoseconds timeSeedInteger takes.
  return newGeneratorFromInt(timeSeedInteger(seconds, micros * 1000000));
}

Seed newSeedFromTime() {
  Generator gen = newGeneratorFromTime();
  Seed words(8);
  for (uint32_t& word : words) word = randomInt<uint32_t>(gen);
  return words;
}

}  // namespace kestrova
