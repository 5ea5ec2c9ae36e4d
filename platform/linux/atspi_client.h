// A small AT-SPI client over sd-bus: the accessibility bus, object references, method calls and property
// reads, one at a time or many in flight at once. Requests and answers are GVariants, as the rest of the
// backend reads them; everything on the wire happens in the calling thread. libatspi is not used for
// reads: it asks every application it meets for its whole object cache first (GetItems), which a GTK 3
// window with thousands of widgets answers only after seconds, and it cannot have several requests in
// flight.
#pragma once

#include <glib.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform::atspi {

// An accessible object: the unique bus name of its application and its object path.
struct ObjectRef {
  std::string bus;
  std::string path;
};

inline constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";
inline constexpr const char* kNullPath = "/org/a11y/atspi/null";
inline constexpr const char* kAccessibleInterface = "org.a11y.atspi.Accessible";
inline constexpr const char* kComponentInterface = "org.a11y.atspi.Component";
inline constexpr const char* kActionInterface = "org.a11y.atspi.Action";
inline constexpr const char* kTextInterface = "org.a11y.atspi.Text";
inline constexpr const char* kValueInterface = "org.a11y.atspi.Value";
inline constexpr const char* kApplicationInterface = "org.a11y.atspi.Application";
inline constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";
// Extents in screen coordinates (ATSPI_COORD_TYPE_SCREEN).
inline constexpr std::uint32_t kScreenCoordinates = 0;
// Relative to the toolkit's own window or surface (ATSPI_COORD_TYPE_WINDOW).
inline constexpr std::uint32_t kWindowCoordinates = 1;

struct VariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

enum class CallStatus {
  ok,
  timedOut,  // the application did not answer in time
  failed,    // an error answer: no such object, method or interface, or the application is gone
};

struct Reply {
  CallStatus status = CallStatus::failed;
  Variant value;  // the reply's tuple (for property reads: the property's value itself)
};

// One request: a method call, or, with `property` set, a read of that property of `interface`.
struct Request {
  ObjectRef object;
  const char* interface = kAccessibleInterface;
  const char* method = nullptr;  // ignored for property reads
  Variant parameters;            // null for none; a tuple otherwise
  const char* replyType = nullptr;
  const char* property = nullptr;
};

// Whether the accessibility bus (AT_SPI_BUS_ADDRESS, else the address the session's org.a11y.Bus gives)
// could be opened. It is opened once per process, on first use.
bool accessibilityBusOpen();

// Switches toolkit accessibility on for the whole session (org.a11y.Status.IsEnabled on the session bus):
// browsers and Electron build their tree only then. False when the session has no accessibility bus.
bool enableSessionAccessibility(int timeoutMs);

Reply call(const Request& request, int timeoutMs);
// Sends every request before waiting for any answer, so that the round trips overlap; answers in
// request order. Each request has its own timeout of `timeoutMs`.
std::vector<Reply> callAll(std::span<const Request> requests, int timeoutMs);

// Request builders.
Request method(const ObjectRef& object, const char* interface, const char* name, GVariant* parameters,
               const char* replyType);
Request property(const ObjectRef& object, const char* interface, const char* name);
// Every property of `interface` in one call (Properties.GetAll; the reply is (a{sv})).
Request allProperties(const ObjectRef& object, const char* interface);

// Reads an object reference ((so)) from a variant of that type.
std::optional<ObjectRef> objectRefOf(GVariant* so);
// Accessible.GetChildren of an object: its whole child list in one call.
Request childrenRequest(const ObjectRef& object);
// The references of a GetChildren answer ((a(so))), in order, null references left out.
std::vector<ObjectRef> objectRefsOf(GVariant* reply);

struct RegisteredApplication {
  ObjectRef root;
  std::uint32_t pid = 0;  // as the bus daemon reports it (the application is not asked); 0: unknown
};

// The applications registered with the accessibility registry, in its order, with their process ids
// (asked of the bus daemon in one batch).
std::optional<std::vector<RegisteredApplication>> registeredApplications(int timeoutMs);

}  // namespace platform::atspi
