#include "database/PopulationDatabase.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <vector>

#include "support/EnvironmentSetting.h"
#include "support/Error.h"
#include "support/Logging.h"

extern char** environ;

namespace kestrova {

std::string joinPath(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  if (directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

namespace {

std::string errnoText(int e) { return std::strerror(e); }

bool isDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isNonDirectoryEntry(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// Berkeley DB's own diagnostics; dropped unless debug logging is on.
void forwardDbMessage(const DB_ENV*, const char* prefix, const char* message) {
  msgDebug([&] {
    std::string m = "Berkeley DB: ";
    if (prefix) (m += prefix) += ": ";
    return m += message;
  });
}

void ensureDirectory(const std::string& dir) {
  if (isDirectory(dir)) return;
  if (::mkdir(dir.c_str(), 0777) != 0) {
    int e = errno;
    failIn("openPopulationDatabase", "cannot create directory \"" + dir + "\": " + errnoText(e));
  }
}

// Creates or empties "DoNotIndex" and takes the population's exclusive lock
// on it. The file stays open (close-on-exec, so "bzip2" does not inherit the
// lock) until the population is closed.
int lockMarkerFile(const std::string& dir) {
  const std::string path = joinPath(dir, "DoNotIndex");
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    int e = errno;
    failIn("openPopulationDatabase", "cannot create \"" + path + "\": " + errnoText(e));
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int e = errno;
    ::close(fd);
    if (e == EWOULDBLOCK)
      failIn("openPopulationDatabase",
             "the population in \"" + dir + "\" is already open in another process");
    failIn("openPopulationDatabase", "cannot lock \"" + path + "\": " + errnoText(e));
  }
  // Truncated only under the lock: the holder's marker is never touched.
  if (::ftruncate(fd, 0) != 0) {
    int e = errno;
    ::close(fd);
    failIn("openPopulationDatabase", "cannot empty \"" + path + "\": " + errnoText(e));
  }
  return fd;
}

bool isRegionFileName(const char* name) {
  return std::strncmp(name, "__db.", 5) == 0 && std::strlen(name) == 8;
}

// Deletes the entries of `dir` named "__db." plus exactly three characters,
// in the order the directory lists them. The directory is listed, never used
// as a pattern, so its own name may hold any character.
void removeRegionFiles(const std::string& dir) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) {
    int e = errno;
    failIn("openEnvironment", "cannot list \"" + dir + "\": " + errnoText(e));
  }
  std::vector<std::string> names;
  errno = 0;
  while (dirent* entry = ::readdir(d)) {
    if (isRegionFileName(entry->d_name)) names.emplace_back(entry->d_name);
  }
  int listErr = errno;
  ::closedir(d);
  if (listErr != 0) failIn("openEnvironment", "cannot list \"" + dir + "\": " + errnoText(listErr));
  for (const std::string& name : names) {
    const std::string path = joinPath(dir, name);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      int e = errno;
      failIn("openEnvironment", "cannot remove \"" + path + "\": " + errnoText(e));
    }
  }
}

// The memory pool through which Berkeley DB reads and writes every page.
// Berkeley DB's own default (256 KB) holds a few dozen pages, so on a large
// population nearly every agent read went to the file system. The default
// here holds the agent and genome pages of some 100,000 agents, which is
// what browsing the explorer's lists and ancestries touches again and again;
// KESTROVA_DB_CACHE_MB sets another size (0 keeps Berkeley DB's own). The
// memory is claimed as pages are first read, not at opening.
void setCacheSize(DB_ENV* env) {
  const int64_t mb = wholeNumberSetting("KESTROVA_DB_CACHE_MB", 0, kMaxDbCacheMB).value_or(kDefaultDbCacheMB);
  if (mb == 0) return;
  checkDb("DB_ENV->set_cachesize",
          env->set_cachesize(env, static_cast<u_int32_t>(mb / 1024), static_cast<u_int32_t>(mb % 1024) << 20, 1));
}

DB_ENV* openEnvironment(const std::string& dir) {
  return withDBErrorReport("openEnvironment", [&] {
    DB_ENV* env = nullptr;
    checkDb("db_env_create", db_env_create(&env, 0));
    try {
      env->set_errcall(env, forwardDbMessage);
      msgInfo("Clearing environment cache");
      removeRegionFiles(dir);
      setCacheSize(env);
      withDBErrorReport("openEnvironment.2", [&] {
        checkDb("DB_ENV->open", env->open(env, dir.c_str(), DB_CREATE | DB_INIT_MPOOL, 0));
      });
    } catch (...) {
      // A handle whose open failed must still be closed.
      env->close(env, 0);
      throw;
    }
    return env;
  });
}

[[noreturn]] void failDecompression(const std::string& detail) {
  std::string m = "Decompression failed";
  m += detail;
  msgError(m);
  throw FatalError(m, 1);
}

// Runs "bzip2 -d <path>" (found on the search path, no shell) and waits for
// it. A relative path starting with "-" gets "./" so it is never an option.
void decompress(const std::string& compressed, const std::string& plain) {
  msgInfo("Decompressing " + compressed);
  std::string arg = compressed;
  if (!arg.empty() && arg[0] == '-') arg = "./" + arg;
  std::string prog = "bzip2", dashD = "-d";
  char* argv[] = {prog.data(), dashD.data(), arg.data(), nullptr};
  pid_t pid = 0;
  int spawnErr = ::posix_spawnp(&pid, "bzip2", nullptr, nullptr, argv, environ);
  int status = 0;
  int waitErr = 0;
  if (spawnErr == 0) {
    while (::waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) {
        waitErr = errno;
        break;
      }
    }
  }
  msgInfo("Done");
  if (spawnErr != 0) {
    msgError("Could not start bzip2: " + errnoText(spawnErr));
    failDecompression(" with error code 127");
  }
  if (waitErr != 0) failDecompression(": cannot wait for bzip2: " + errnoText(waitErr));
  if (WIFSIGNALED(status))
    failDecompression(": bzip2 was ended by signal " + std::to_string(WTERMSIG(status)));
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 127;
  if (code != 0) failDecompression(" with error code " + std::to_string(code));
  if (!isNonDirectoryEntry(plain))
    failDecompression(": bzip2 ended with status 0 but \"" + plain + "\" is still missing");
}

}  // namespace

DB* openOrCreateDB(DB_ENV* env, const std::string& file) {
  return withDBErrorReport("openOrCreateDB", [&] {
    msgDebug([&] { return "Opening database " + file; });
    DB* db = withDBErrorReport("openOrCreateDB.1", [&] {
      DB* h = nullptr;
      checkDb("db_create", db_create(&h, env, 0));
      return h;
    });
    try {
      withDBErrorReport("openOrCreateDB.2", [&] {
        checkDb("DB->open", db->open(db, nullptr, file.c_str(), nullptr, DB_BTREE, DB_CREATE, 0));
      });
    } catch (...) {
      db->close(db, 0);
      throw;
    }
    return db;
  });
}

DB* openOrDecompressDB(DB_ENV* env, const std::string& directory, const std::string& file) {
  const std::string plain = joinPath(directory, file);
  if (!isNonDirectoryEntry(plain)) {
    const std::string compressed = plain + ".bz2";
    if (isNonDirectoryEntry(compressed)) decompress(compressed, plain);
  }
  return openOrCreateDB(env, file);
}

void closeDB(DB* db) {
  withDBErrorReport("closeDB", [&] { checkDb("DB->close", db->close(db, 0)); });
}

PopulationDatabase::PopulationDatabase(DB_ENV* env, const std::string& directory,
                                       const DatabaseSpec& spec, int lockFd)
    : environment(env),
      metaDB([env, directory, f = spec.metaDBFile] { return openOrDecompressDB(env, directory, f); },
             closeDB),
      agentDB([env, directory, f = spec.agentDBFile] { return openOrDecompressDB(env, directory, f); },
              closeDB),
      genomeDB([env, directory, f = spec.genomeDBFile] { return openOrDecompressDB(env, directory, f); },
               closeDB),
      randomSeedDB(
          [env, directory, f = spec.randomSeedDBFile] { return openOrDecompressDB(env, directory, f); },
          closeDB),
      landmarkDB(
          [env, directory, f = spec.landmarkDBFile] { return openOrDecompressDB(env, directory, f); },
          closeDB),
      generationDB(
          [env, directory, f = spec.generationDBFile] { return openOrDecompressDB(env, directory, f); },
          closeDB),
      lockFd_(lockFd) {}

PopulationDatabase::~PopulationDatabase() {
  try {
    closePopulationDatabase(*this);
  } catch (...) {
  }
}

std::unique_ptr<PopulationDatabase> openPopulationDatabase(const DatabaseSpec& spec) {
  const std::string& dir = spec.environmentDirectory;
  ensureDirectory(dir);
  int lockFd = lockMarkerFile(dir);
  DB_ENV* env = nullptr;
  try {
    env = openEnvironment(dir);
  } catch (...) {
    ::close(lockFd);
    throw;
  }
  // From here on the population's destructor closes what was opened when a
  // later step fails.
  auto db = std::make_unique<PopulationDatabase>(env, dir, spec, lockFd);
  DB* meta = readDVar(db->metaDB);
  initMetaKey(meta, "currentTime", std::int32_t{0});
  initMetaKey(meta, "nextIdentifier", std::int32_t{0});
  initMetaKey(meta, "currentlyAlive", IdentifierSet{});
  initMetaKey(meta, "bestRating", std::int32_t{0});
  initMetaKey(meta, "keepDead", true);
  return db;
}

void closePopulationDatabase(PopulationDatabase& db) {
  std::exception_ptr first;
  auto attempt = [&](auto&& step) {
    try {
      step();
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  };
  for (DbSelector cell : {&PopulationDatabase::genomeDB, &PopulationDatabase::agentDB,
                          &PopulationDatabase::randomSeedDB, &PopulationDatabase::metaDB,
                          &PopulationDatabase::landmarkDB, &PopulationDatabase::generationDB}) {
    attempt([&] { closeDVar(db.*cell); });
  }
  if (db.environment != nullptr) {
    DB_ENV* env = db.environment;
    // The handle is invalid after DB_ENV->close whatever it returns.
    db.environment = nullptr;
    attempt([&] {
      withDBErrorReport("closePopulationDatabase",
                        [&] { checkDb("DB_ENV->close", env->close(env, 0)); });
    });
  }
  if (db.lockFd_ >= 0) {
    ::close(db.lockFd_);
    db.lockFd_ = -1;
  }
  if (first) std::rethrow_exception(first);
}

}  // namespace kestrova
