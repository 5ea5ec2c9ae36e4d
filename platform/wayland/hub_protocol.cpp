#include "platform/wayland/hub_protocol.h"

#include <fcntl.h>
#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace platform::wayland::hub {
namespace {

// "VLIH", then the version: a datagram from anything else is refused before its operations are read.
constexpr std::uint32_t kMagic = 0x48494c56;
constexpr std::size_t kHeaderSize = 16;
constexpr std::size_t kOpSize = 40;

// The highest evdev key an XKB keymap can carry (keycode 255).
constexpr std::uint32_t kMaxKeyCode = 247;

// Both ends run on one machine from one build: fields go in the machine's own byte order.
template <typename T>
void put(std::vector<std::uint8_t>& out, T value) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&value);
  out.insert(out.end(), bytes, bytes + sizeof value);
}

template <typename T>
T get(std::span<const std::uint8_t> in, std::size_t offset) {
  T value;
  std::memcpy(&value, in.data() + offset, sizeof value);
  return value;
}

bool validOp(const Op& op, std::size_t keymapCount) {
  switch (op.kind) {
    case OpKind::modifiers:
    case OpKind::releaseAll:
    case OpKind::query:
      return true;
    case OpKind::keymap:
      return op.index < keymapCount;
    case OpKind::key:
      return op.code <= kMaxKeyCode;
    case OpKind::motion:
      return std::isfinite(op.x) && std::isfinite(op.y);
    case OpKind::button:
      return op.code >= BTN_MOUSE && op.code <= BTN_TASK && (op.down || !op.keep);
    case OpKind::axis:
      return op.code <= 1 && op.steps >= -kMaxAxisSteps && op.steps <= kMaxAxisSteps;
  }
  return false;
}

}  // namespace

bool operator==(const Op& a, const Op& b) {
  return a.kind == b.kind && a.code == b.code && a.mask == b.mask && a.index == b.index && a.down == b.down &&
         a.exact == b.exact && a.keep == b.keep && a.steps == b.steps && a.x == b.x && a.y == b.y;
}

std::optional<std::vector<std::uint8_t>> encodeBatch(const Batch& batch) {
  if (batch.ops.size() > kMaxOps) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(kHeaderSize + kOpSize * batch.ops.size());
  put<std::uint32_t>(out, kMagic);
  put<std::uint16_t>(out, kProtocolVersion);
  put<std::uint16_t>(out, 0);
  put<std::uint32_t>(out, static_cast<std::uint32_t>(batch.ops.size()));
  put<std::uint32_t>(out, batch.restingMask);
  // Each operation: kind, flags (down, exact, keep), two spare bytes, code, mask, index, steps, four spare bytes,
  // x, y.
  for (const Op& op : batch.ops) {
    put<std::uint8_t>(out, static_cast<std::uint8_t>(op.kind));
    put<std::uint8_t>(out, static_cast<std::uint8_t>((op.down ? 1 : 0) | (op.exact ? 2 : 0) | (op.keep ? 4 : 0)));
    put<std::uint16_t>(out, 0);
    put<std::uint32_t>(out, op.code);
    put<std::uint32_t>(out, op.mask);
    put<std::uint32_t>(out, op.index);
    put<std::int32_t>(out, op.steps);
    put<std::uint32_t>(out, 0);
    put<double>(out, op.x);
    put<double>(out, op.y);
  }
  return out;
}

Decoded decodeBatch(std::span<const std::uint8_t> datagram, std::size_t keymapCount) {
  Decoded result;
  result.error = DecodeError::malformed;
  if (datagram.size() < kHeaderSize || get<std::uint32_t>(datagram, 0) != kMagic) return result;
  if (get<std::uint16_t>(datagram, 4) != kProtocolVersion) {
    result.error = DecodeError::version;
    return result;
  }
  const auto count = get<std::uint32_t>(datagram, 8);
  if (count > kMaxOps || datagram.size() != kHeaderSize + count * kOpSize) return result;
  Batch batch;
  batch.restingMask = get<std::uint32_t>(datagram, 12);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = kHeaderSize + i * kOpSize;
    Op op;
    const auto kind = get<std::uint8_t>(datagram, at);
    if (kind < static_cast<std::uint8_t>(OpKind::modifiers) || kind > static_cast<std::uint8_t>(OpKind::query))
      return result;
    op.kind = static_cast<OpKind>(kind);
    const auto flags = get<std::uint8_t>(datagram, at + 1);
    op.down = flags & 1;
    op.exact = flags & 2;
    op.keep = flags & 4;
    op.code = get<std::uint32_t>(datagram, at + 4);
    op.mask = get<std::uint32_t>(datagram, at + 8);
    op.index = get<std::uint32_t>(datagram, at + 12);
    op.steps = get<std::int32_t>(datagram, at + 16);
    op.x = get<double>(datagram, at + 24);
    op.y = get<double>(datagram, at + 32);
    if (!validOp(op, keymapCount)) return result;
    batch.ops.push_back(op);
  }
  result.error = DecodeError::none;
  result.batch = std::move(batch);
  return result;
}

// An answer: magic, status, then the pointer state (located, buttons, x, y).
constexpr std::size_t kReplySize = 32;

std::vector<std::uint8_t> encodeReply(Status status, const PointerState& pointer) {
  std::vector<std::uint8_t> out;
  put<std::uint32_t>(out, kMagic);
  put<std::uint32_t>(out, static_cast<std::uint32_t>(status));
  put<std::uint32_t>(out, pointer.located ? 1 : 0);
  put<std::uint32_t>(out, pointer.buttons);
  put<double>(out, pointer.x);
  put<double>(out, pointer.y);
  return out;
}

std::optional<PointerState> decodeReplyPointer(std::span<const std::uint8_t> datagram) {
  if (datagram.size() != kReplySize || get<std::uint32_t>(datagram, 0) != kMagic) return std::nullopt;
  PointerState pointer;
  pointer.located = get<std::uint32_t>(datagram, 8) != 0;
  pointer.buttons = get<std::uint32_t>(datagram, 12);
  pointer.x = get<double>(datagram, 16);
  pointer.y = get<double>(datagram, 24);
  if (pointer.located && !(std::isfinite(pointer.x) && std::isfinite(pointer.y))) return std::nullopt;
  return pointer;
}

std::optional<Status> decodeReply(std::span<const std::uint8_t> datagram) {
  if (datagram.size() != kReplySize || get<std::uint32_t>(datagram, 0) != kMagic) return std::nullopt;
  const auto status = get<std::uint32_t>(datagram, 4);
  if (status > static_cast<std::uint32_t>(Status::version)) return std::nullopt;
  return static_cast<Status>(status);
}

std::string socketPath(std::string_view runtimeDir, std::string_view display) {
  if (runtimeDir.empty() || display.empty()) return {};
  std::string name(display);
  std::replace(name.begin(), name.end(), '/', '_');
  std::string path = std::string(runtimeDir) + "/velmora-input-" + name + ".sock";
  if (path.size() >= sizeof(sockaddr_un::sun_path)) return {};
  return path;
}

std::string lockPath(std::string_view socketPath) {
  std::string path(socketPath);
  if (path.ends_with(".sock")) path.resize(path.size() - 5);
  return path + ".lock";
}

bool sendDatagram(int socket, std::span<const std::uint8_t> bytes, std::span<const int> fds) {
  iovec iov{const_cast<std::uint8_t*>(bytes.data()), bytes.size()};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  std::vector<std::uint8_t> control;
  if (!fds.empty()) {
    control.resize(CMSG_SPACE(sizeof(int) * fds.size()));
    msg.msg_control = control.data();
    msg.msg_controllen = control.size();
    cmsghdr* header = CMSG_FIRSTHDR(&msg);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
    std::memcpy(CMSG_DATA(header), fds.data(), sizeof(int) * fds.size());
  }
  ssize_t sent;
  do {
    sent = ::sendmsg(socket, &msg, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  return sent == static_cast<ssize_t>(bytes.size());
}

ReceiveResult receiveDatagram(int socket, std::vector<std::uint8_t>& bytes, std::vector<UniqueFd>& fds) {
  bytes.resize(kMaxDatagram);
  fds.clear();
  iovec iov{bytes.data(), bytes.size()};
  std::vector<std::uint8_t> control(CMSG_SPACE(sizeof(int) * kMaxKeymaps));
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control.data();
  msg.msg_controllen = control.size();
  ssize_t received;
  do {
    received = ::recvmsg(socket, &msg, MSG_CMSG_CLOEXEC);
  } while (received < 0 && errno == EINTR);
  // Whatever came is owned before anything is decided, so that every path closes it.
  for (cmsghdr* header = CMSG_FIRSTHDR(&msg); received >= 0 && header; header = CMSG_NXTHDR(&msg, header)) {
    if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
    const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t i = 0; i < count; ++i) {
      int fd;
      std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof fd);
      fds.emplace_back(fd);
    }
  }
  if (received < 0) {
    bytes.clear();
    return ReceiveResult::failed;
  }
  if (received == 0) {
    bytes.clear();
    return ReceiveResult::closed;
  }
  bytes.resize(static_cast<std::size_t>(received));
  if (msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) {
    fds.clear();
    return ReceiveResult::failed;
  }
  return ReceiveResult::datagram;
}

UniqueFd keymapFile(std::string_view text) {
  UniqueFd fd(::memfd_create("velmora-keymap", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!fd) return {};
  std::size_t written = 0;
  const std::string withNul = std::string(text) + '\0';
  while (written < withNul.size()) {
    const ssize_t n = ::write(fd.get(), withNul.data() + written, withNul.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return {};
    written += static_cast<std::size_t>(n);
  }
  // Sealed, so that what the hub compared is what the compositor maps.
  ::fcntl(fd.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
  return fd;
}

std::optional<std::string> readKeymapFile(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size <= 0 || static_cast<std::size_t>(st.st_size) > kMaxKeymapBytes)
    return std::nullopt;
  const auto size = static_cast<std::size_t>(st.st_size);
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (mapped == MAP_FAILED) return std::nullopt;
  std::string text(static_cast<const char*>(mapped), size);
  ::munmap(mapped, size);
  if (!text.empty() && text.back() == '\0') text.pop_back();
  if (text.find('\0') != std::string::npos) return std::nullopt;
  return text;
}

}  // namespace platform::wayland::hub
