// Owns one file descriptor, closed when the owner goes (or on reset), so that every path out of an
// operation releases it.
#pragma once

#include <unistd.h>

namespace platform {

struct UniqueFd {
  int fd = -1;

  UniqueFd() = default;
  explicit UniqueFd(int owned) : fd(owned) {}
  UniqueFd(UniqueFd&& other) noexcept : fd(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd; }
  int release() {
    const int owned = fd;
    fd = -1;
    return owned;
  }
  void reset(int owned = -1) {
    if (fd >= 0) ::close(fd);
    fd = owned;
  }
  explicit operator bool() const { return fd >= 0; }
};

}  // namespace platform
