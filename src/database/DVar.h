#pragma once
// A lazily loaded cell.
//
// A `DVar<T, Ctx...>` holds nothing until it is first read; the first
// `readDVar` runs the cell's open operation (with the caller's context, for
// example the population cache) and keeps the value. `closeDVar` runs the
// close operation on a loaded value and empties the cell; `writeDVar`
// replaces the value without closing the old one. Every database handle of an
// open population lives in such a cell, so a database file is opened only when
// some operation first needs it.
//
// The operations run under the labels "newDVar", "readDVar", "writeDVar",
// "isLoadedDVar", "closeDVar.1" and "closeDVar.2" (see withDBErrorReport);
// the open and close operations run outside those labels, under their own.
//
// Ownership: the cell owns its value. Thread safety: none; a cell belongs to
// the thread that owns the open population.

#include <functional>
#include <optional>
#include <utility>

#include "database/DBError.h"

namespace kestrova {

template <class T, class... Ctx>
class DVar {
 public:
  using OpenOp = std::function<T(Ctx&...)>;
  using CloseOp = std::function<void(T&)>;

  DVar(OpenOp ensureOpen, CloseOp ensureClosed)
      : ensureOpen_(std::move(ensureOpen)), ensureClosed_(std::move(ensureClosed)) {}
  DVar(const DVar&) = delete;
  DVar& operator=(const DVar&) = delete;

  const std::optional<T>& contents() const { return contents_; }
  const OpenOp& ensureOpen() const { return ensureOpen_; }
  const CloseOp& ensureClosed() const { return ensureClosed_; }

  T& read(Ctx&... ctx) {
    T* held = withDBErrorReport("readDVar", [&]() -> T* { return contents_ ? &*contents_ : nullptr; });
    if (held != nullptr) return *held;
    // A failing open leaves the cell empty, so the next read tries again.
    T value = ensureOpen_(ctx...);
    contents_.emplace(std::move(value));
    return *contents_;
  }

  void write(T value) {
    withDBErrorReport("writeDVar", [&] { contents_.emplace(std::move(value)); });
  }

  bool isLoaded() const {
    return withDBErrorReport("isLoadedDVar", [&] { return contents_.has_value(); });
  }

  // Runs the close operation on a loaded value, then empties the cell. The
  // cell is emptied also when the close operation fails: a released handle is
  // invalid whatever its close reported, and must never be closed twice.
  void close() {
    bool loaded = withDBErrorReport("closeDVar.1", [&] { return contents_.has_value(); });
    if (!loaded) return;
    struct Emptier {
      std::optional<T>& slot;
      ~Emptier() { slot.reset(); }
    } emptier{contents_};
    ensureClosed_(*contents_);
    withDBErrorReport("closeDVar.2", [&] { contents_.reset(); });
  }

 private:
  std::optional<T> contents_;
  OpenOp ensureOpen_;
  CloseOp ensureClosed_;
};

template <class T, class... Ctx>
T& readDVar(DVar<T, Ctx...>& cell, Ctx&... ctx) {
  return cell.read(ctx...);
}

template <class T, class... Ctx>
void writeDVar(DVar<T, Ctx...>& cell, T value) {
  cell.write(std::move(value));
}

template <class T, class... Ctx>
bool isLoadedDVar(const DVar<T, Ctx...>& cell) {
  return cell.isLoaded();
}

template <class T, class... Ctx>
void closeDVar(DVar<T, Ctx...>& cell) {
  cell.close();
}

}  // namespace kestrova
