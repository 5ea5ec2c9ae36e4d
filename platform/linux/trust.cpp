// The trust check: we can drive the desktop when the display server takes synthetic input (XTEST on X11,
// the virtual-device protocols on a wlroots compositor) and the
// session has an accessibility bus (reading other applications). What "has an accessibility bus" means:
// the session bus's org.a11y.Bus (the AT-SPI bus launcher, started by D-Bus activation when needed)
// answers GetAddress with a non-empty address within 1 s. The accessibility bus itself is not contacted:
// the launcher answers only once it has started that bus, and an application that does not answer on it
// is a matter for each read, not for the permission. There is no permission prompt on Linux, so the
// prompt option is ignored.
//
// Every input command asks this, so it costs one connection to the session bus and one exchange on it,
// spoken here directly over the socket: authentication, Hello and GetAddress written at once, and read
// back after the X connection has opened, so that the two servers work at the same time.
// A D-Bus library would load several more shared libraries into every command than the check costs.
#include "platform/linux/trust.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/accessibility.h"
#include "platform/linux/session.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// Bounded so that a bus that hangs cannot stall a command.
constexpr auto kBusTimeout = std::chrono::milliseconds(1000);

struct Socket {
  int fd = -1;
  explicit Socket(int f) : fd(f) {}
  Socket(Socket&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() {
    if (fd >= 0) close(fd);
  }
};

// %XX escapes of a D-Bus address value.
std::string unescapeAddressValue(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '%' && i + 2 < value.size()) {
      out += static_cast<char>(std::strtol(std::string(value.substr(i + 1, 2)).c_str(), nullptr, 16));
      i += 2;
    } else {
      out += value[i];
    }
  }
  return out;
}

// A connected socket to the first address of the list that takes one: unix:path=... or unix:abstract=...
// entries (what session buses use); other transports are skipped.
int connectToAddresses(std::string_view addresses) {
  while (!addresses.empty()) {
    const std::size_t end = addresses.find(';');
    std::string_view entry = addresses.substr(0, end);
    addresses = end == std::string_view::npos ? std::string_view() : addresses.substr(end + 1);
    if (!entry.starts_with("unix:")) continue;
    entry.remove_prefix(5);
    std::string path;
    bool abstract = false;
    while (!entry.empty()) {
      const std::size_t comma = entry.find(',');
      const std::string_view pair = entry.substr(0, comma);
      entry = comma == std::string_view::npos ? std::string_view() : entry.substr(comma + 1);
      if (pair.starts_with("path=")) path = unescapeAddressValue(pair.substr(5));
      if (pair.starts_with("abstract=")) {
        path = unescapeAddressValue(pair.substr(9));
        abstract = true;
      }
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0;
    if (path.empty() || path.size() + offset >= sizeof(address.sun_path)) continue;
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    const auto length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) continue;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) return fd;
    close(fd);
  }
  return -1;
}

// The session bus: DBUS_SESSION_BUS_ADDRESS, or the per-user bus socket when that is not set.
int connectSessionBus() {
  if (const char* addresses = std::getenv("DBUS_SESSION_BUS_ADDRESS")) return connectToAddresses(addresses);
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return -1;
  return connectToAddresses(std::string("unix:path=") + runtime + "/bus");
}

bool waitFor(int fd, short events, Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return false;
  pollfd p{fd, events, 0};
  return poll(&p, 1, static_cast<int>(left)) == 1 && (p.revents & events);
}

bool sendAll(int fd, std::string_view bytes, Clock::time_point deadline) {
  while (!bytes.empty()) {
    if (!waitFor(fd, POLLOUT, deadline)) return false;
    const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Appends to `in` until it holds at least `size` bytes.
bool receiveAtLeast(int fd, std::string& in, std::size_t size, Clock::time_point deadline) {
  char buffer[4096];
  while (in.size() < size) {
    if (!waitFor(fd, POLLIN, deadline)) return false;
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    in.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

// --- the D-Bus wire format, little-endian, for the two method calls we make and the replies we read
void pad(std::string& m, std::size_t alignment) {
  while (m.size() % alignment) m += '\0';
}
void putU32(std::string& m, std::uint32_t v) {
  pad(m, 4);
  for (int i = 0; i < 4; ++i) m += static_cast<char>((v >> (8 * i)) & 0xff);
}
void putString(std::string& m, std::string_view s) {
  putU32(m, static_cast<std::uint32_t>(s.size()));
  m += s;
  m += '\0';
}
void putHeaderField(std::string& m, char code, char type, std::string_view value) {
  pad(m, 8);
  m += code;
  m += '\1';
  m += type;
  m += '\0';
  putString(m, value);
}

std::string methodCall(std::uint32_t serial, std::string_view destination, std::string_view path,
                       std::string_view interface, std::string_view member) {
  std::string m = {'l', '\1', '\0', '\1'};  // little-endian, method call, no flags, protocol 1
  putU32(m, 0);                             // body length: these calls have no arguments
  putU32(m, serial);
  putU32(m, 0);  // header fields' length, filled in below
  const std::size_t fieldsStart = m.size();
  putHeaderField(m, 1, 'o', path);
  putHeaderField(m, 2, 's', interface);
  putHeaderField(m, 3, 's', member);
  putHeaderField(m, 6, 's', destination);
  const auto fieldsLength = static_cast<std::uint32_t>(m.size() - fieldsStart);
  for (int i = 0; i < 4; ++i) m[12 + i] = static_cast<char>((fieldsLength >> (8 * i)) & 0xff);
  pad(m, 8);
  return m;
}

struct Reader {
  std::string_view m;
  bool bigEndian = false;
  std::size_t at = 0;
  bool ok = true;

  void align(std::size_t alignment) { at = (at + alignment - 1) / alignment * alignment; }
  std::uint32_t u32() {
    align(4);
    if (at + 4 > m.size()) {
      ok = false;
      return 0;
    }
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const auto byte = static_cast<std::uint8_t>(m[at + static_cast<std::size_t>(bigEndian ? 3 - i : i)]);
      v |= static_cast<std::uint32_t>(byte) << (8 * i);
    }
    at += 4;
    return v;
  }
  std::uint8_t byte() {
    if (at >= m.size()) {
      ok = false;
      return 0;
    }
    return static_cast<std::uint8_t>(m[at++]);
  }
  std::string_view string(std::size_t length) {
    if (at + length + 1 > m.size()) {
      ok = false;
      return {};
    }
    std::string_view s = m.substr(at, length);
    at += length + 1;
    return s;
  }
  // One basic value of the type, skipped or read as text.
  std::string_view value(char type) {
    switch (type) {
      case 's':
      case 'o':
        return string(u32());
      case 'g':
        return string(byte());
      case 'u':
        u32();
        return {};
      default:
        ok = false;
        return {};
    }
  }
};

// A whole message's length from its fixed header part (16 bytes), or 0 when it is not one.
std::size_t messageLength(std::string_view header) {
  Reader r{header, header[0] == 'B'};
  r.at = 4;
  const std::uint32_t body = r.u32();
  r.u32();
  const std::uint32_t fields = r.u32();
  if (!r.ok || (header[0] != 'l' && header[0] != 'B') || body > (1u << 26) || fields > (1u << 26)) return 0;
  return (16 + fields + 7) / 8 * 8 + body;
}

struct Reply {
  std::uint8_t type = 0;  // 2 method return, 3 error
  std::uint32_t replySerial = 0;
  std::string_view signature;
  std::string_view body;
};

std::optional<Reply> parseMessage(std::string_view m) {
  Reader r{m, m[0] == 'B'};
  Reply reply;
  reply.type = static_cast<std::uint8_t>(m[1]);
  r.at = 12;
  const std::uint32_t fieldsEnd = 16 + r.u32();
  while (r.ok && r.at < fieldsEnd) {
    r.align(8);
    const std::uint8_t code = r.byte();
    const std::string_view signature = r.string(r.byte());
    if (!r.ok || signature.size() != 1) return std::nullopt;
    if (signature[0] == 'u') {
      const std::uint32_t v = r.u32();
      if (code == 5) reply.replySerial = v;
    } else {
      const std::string_view v = r.value(signature[0]);
      if (code == 8) reply.signature = v;
    }
  }
  if (!r.ok) return std::nullopt;
  reply.body = m.substr((fieldsEnd + 7) / 8 * 8);
  return reply;
}

constexpr std::uint32_t kGetAddressSerial = 2;

// The question sent, its answer not read yet: the bus works on it while the X connection opens.
struct PendingAddress {
  Clock::time_point deadline;
  Socket bus;
};

std::optional<PendingAddress> askAccessibilityBusAddress() {
  PendingAddress pending{Clock::now() + kBusTimeout, Socket(connectSessionBus())};
  if (pending.bus.fd < 0) return std::nullopt;
  // EXTERNAL authentication: the server checks our credentials on the socket against this uid.
  std::string uidHex;
  for (char c : std::to_string(getuid())) {
    static constexpr char kHex[] = "0123456789abcdef";
    uidHex += kHex[(c >> 4) & 0xf];
    uidHex += kHex[c & 0xf];
  }
  // Everything in one write, without waiting for the server's OK (the bus daemon reads a pipelined
  // handshake in order). Hello must be the first message on a bus connection; GetAddress follows it.
  const std::string request =
      std::string(1, '\0') + "AUTH EXTERNAL " + uidHex + "\r\nBEGIN\r\n" +
      methodCall(1, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "Hello") +
      methodCall(kGetAddressSerial, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress");
  if (!sendAll(pending.bus.fd, request, pending.deadline)) return std::nullopt;
  return pending;
}

std::optional<std::string> accessibilityBusAddress(const PendingAddress& pending) {
  const int fd = pending.bus.fd;
  std::string in;
  while (in.find("\r\n") == std::string::npos)
    if (!receiveAtLeast(fd, in, in.size() + 1, pending.deadline)) return std::nullopt;
  if (!in.starts_with("OK ")) return std::nullopt;
  in.erase(0, in.find("\r\n") + 2);
  // Hello's reply and the bus's NameAcquired signal come first; read until GetAddress's answer.
  for (;;) {
    if (!receiveAtLeast(fd, in, 16, pending.deadline)) return std::nullopt;
    const std::size_t length = messageLength(in);
    if (length == 0 || !receiveAtLeast(fd, in, length, pending.deadline)) return std::nullopt;
    const std::optional<Reply> reply = parseMessage(std::string_view(in).substr(0, length));
    if (!reply) return std::nullopt;
    if (reply->replySerial == kGetAddressSerial) {
      if (reply->type != 2 || reply->signature != "s") return std::nullopt;
      Reader body{reply->body, in[0] == 'B'};
      const std::string_view address = body.value('s');
      if (!body.ok || address.empty()) return std::nullopt;
      return std::string(address);
    }
    in.erase(0, length);
  }
}

std::optional<std::string>& addressSeen() {
  static std::optional<std::string> address;
  return address;
}

}  // namespace

bool axIsProcessTrustedWithOptions(bool) {
  std::optional<PendingAddress> pending = askAccessibilityBusAddress();
  // The answer to the caller is a plain no; what the display server lacks is told here, where a person
  // reading the program's errors finds it.
  if (desktop::reportDisplayServerShortfall()) return false;
  if (!pending) return false;
  addressSeen() = accessibilityBusAddress(*pending);
  return addressSeen().has_value();
}

std::optional<std::string> accessibilityBusAddressSeen() { return addressSeen(); }

}  // namespace platform
