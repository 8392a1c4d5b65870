#pragma once
// A vector that keeps its first N elements inside the object.
//
// Bit strings hold their block list in one of these: nearly every bit string
// has one or two blocks (a stored genome, the two halves of a split), and
// splitting happens once per field when a genome is decoded, so a list that
// fits inline must cost no heap allocation. Longer lists move to the heap and
// grow by doubling.
//
// Only what the block lists need is offered: appending, indexing, iteration,
// copying and moving. Not thread-safe for writing; a value that is no longer
// written may be read from any thread.

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <new>
#include <utility>

namespace kestrova {

template <class T, std::size_t N>
class SmallVector {
  static_assert(N > 0);
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "plain operator new must align T");

 public:
  using value_type = T;
  using iterator = T*;
  using const_iterator = const T*;

  SmallVector() noexcept : data_(inlineData()) {}
  SmallVector(std::initializer_list<T> items) : SmallVector() { append(items.begin(), items.end()); }
  SmallVector(const SmallVector& other) : SmallVector() { append(other.begin(), other.end()); }
  SmallVector(SmallVector&& other) noexcept : SmallVector() { takeFrom(std::move(other)); }
  ~SmallVector() { release(); }

  SmallVector& operator=(const SmallVector& other) {
    if (this != &other) {
      clear();
      append(other.begin(), other.end());
    }
    return *this;
  }
  SmallVector& operator=(SmallVector&& other) noexcept {
    if (this != &other) {
      release();
      data_ = inlineData();
      capacity_ = N;
      takeFrom(std::move(other));
    }
    return *this;
  }

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  T* data() noexcept { return data_; }
  const T* data() const noexcept { return data_; }
  T& operator[](std::size_t i) noexcept { return data_[i]; }
  const T& operator[](std::size_t i) const noexcept { return data_[i]; }
  T& front() noexcept { return data_[0]; }
  const T& front() const noexcept { return data_[0]; }
  T& back() noexcept { return data_[size_ - 1]; }
  const T& back() const noexcept { return data_[size_ - 1]; }
  iterator begin() noexcept { return data_; }
  iterator end() noexcept { return data_ + size_; }
  const_iterator begin() const noexcept { return data_; }
  const_iterator end() const noexcept { return data_ + size_; }
  bool isInline() const noexcept { return data_ == inlineData(); }

  void reserve(std::size_t wanted) {
    if (wanted <= capacity_) return;
    T* fresh = static_cast<T*>(::operator new(wanted * sizeof(T)));
    std::uninitialized_move(data_, data_ + size_, fresh);
    std::destroy(data_, data_ + size_);
    freeHeap();
    data_ = fresh;
    capacity_ = wanted;
  }

  template <class... Args>
  T& emplace_back(Args&&... args) {
    if (size_ == capacity_) {
      // Build first: an argument may refer to an element of this vector.
      T item(std::forward<Args>(args)...);
      reserve(capacity_ * 2);
      ::new (static_cast<void*>(data_ + size_)) T(std::move(item));
    } else {
      ::new (static_cast<void*>(data_ + size_)) T(std::forward<Args>(args)...);
    }
    return data_[size_++];
  }
  void push_back(const T& item) { emplace_back(item); }
  void push_back(T&& item) { emplace_back(std::move(item)); }

  template <class It>
  void append(It first, It last) {
    const auto count = static_cast<std::size_t>(std::distance(first, last));
    if (size_ + count > capacity_) reserve(std::max(size_ + count, capacity_ * 2));
    for (; first != last; ++first) {
      ::new (static_cast<void*>(data_ + size_)) T(*first);
      ++size_;
    }
  }

  void clear() noexcept {
    std::destroy(data_, data_ + size_);
    size_ = 0;
  }

 private:
  T* inlineData() noexcept { return std::launder(reinterpret_cast<T*>(inline_)); }
  const T* inlineData() const noexcept { return std::launder(reinterpret_cast<const T*>(inline_)); }

  void freeHeap() noexcept {
    if (!isInline()) ::operator delete(data_);
  }
  void release() noexcept {
    clear();
    freeHeap();
  }
  // Precondition: this is empty and inline.
  void takeFrom(SmallVector&& other) noexcept {
    if (other.isInline()) {
      std::uninitialized_move(other.data_, other.data_ + other.size_, data_);
      size_ = other.size_;
      other.clear();
    } else {
      data_ = other.data_;
      size_ = other.size_;
      capacity_ = other.capacity_;
      other.data_ = other.inlineData();
      other.size_ = 0;
      other.capacity_ = N;
    }
  }

  alignas(T) unsigned char inline_[N * sizeof(T)];
  T* data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = N;
};

}  // namespace kestrova
