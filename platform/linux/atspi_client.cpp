#include "platform/linux/atspi_client.h"

#include <systemd/sd-bus.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/linux/sd_bus_handles.h"
#include "platform/linux/trust.h"

namespace platform::atspi {

namespace {

using Clock = std::chrono::steady_clock;

using sdbus::Bus;
using sdbus::Message;
using sdbus::Slot;

// Answers are awaited by this process itself, against its own deadline; the library's timer is only a
// backstop, set further out so that it never decides first.
constexpr std::uint64_t kLibraryTimeoutFactor = 2;

std::string accessibilityBusAddress() {
  if (const char* address = std::getenv("AT_SPI_BUS_ADDRESS"); address && *address) return address;
  if (std::optional<std::string> seen = accessibilityBusAddressSeen()) return *seen;
  sd_bus* raw = nullptr;
  if (sd_bus_open_user(&raw) < 0) return {};
  Bus session(raw);
  sd_bus_message* reply = nullptr;
  if (sd_bus_call_method(session.get(), "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr, &reply,
                         "") < 0)
    return {};
  Message owned(reply);
  const char* address = nullptr;
  if (sd_bus_message_read(reply, "s", &address) < 0 || !address) return {};
  return address;
}

sd_bus* openBus() {
  const std::string address = accessibilityBusAddress();
  if (address.empty()) return nullptr;
  sd_bus* raw = nullptr;
  if (sd_bus_new(&raw) < 0) return nullptr;
  Bus b(raw);
  if (sd_bus_set_address(b.get(), address.c_str()) < 0 || sd_bus_set_bus_client(b.get(), 1) < 0 ||
      sd_bus_start(b.get()) < 0)
    return nullptr;
  return b.release();
}

// --- GVariant values to and from messages --------------------------------------------------------
// Requests and answers are GVariants to the rest of the backend; on the wire they are written and read
// by sd-bus, which is several times cheaper per message than GDBus and keeps everything in this thread.

bool append(sd_bus_message* m, GVariant* v) {
  const char type = g_variant_get_type_string(v)[0];
  switch (type) {
    case 'b': {
      // GVariant keeps a boolean in one byte, sd-bus takes an int.
      int b = g_variant_get_boolean(v);
      return sd_bus_message_append_basic(m, 'b', &b) >= 0;
    }
    case 'y':
    case 'n':
    case 'q':
    case 'i':
    case 'u':
    case 'x':
    case 't':
    case 'd':
      // A fixed-size GVariant's data is the value itself, in this machine's byte order.
      return sd_bus_message_append_basic(m, type, g_variant_get_data(v)) >= 0;
    case 's':
    case 'o':
    case 'g':
      return sd_bus_message_append_basic(m, type, g_variant_get_string(v, nullptr)) >= 0;
    case 'v': {
      GVariant* inner = g_variant_get_variant(v);
      const bool ok = sd_bus_message_open_container(m, 'v', g_variant_get_type_string(inner)) >= 0 &&
                      append(m, inner) && sd_bus_message_close_container(m) >= 0;
      g_variant_unref(inner);
      return ok;
    }
    case 'a':
    case '(':
    case '{': {
      const char* signature = g_variant_get_type_string(v);
      const std::string contents =
          type == 'a' ? std::string(signature + 1) : std::string(signature + 1, std::strlen(signature) - 2);
      const char container = type == 'a' ? 'a' : type == '(' ? 'r' : 'e';
      if (sd_bus_message_open_container(m, container, contents.c_str()) < 0) return false;
      const gsize n = g_variant_n_children(v);
      for (gsize i = 0; i < n; ++i) {
        GVariant* child = g_variant_get_child_value(v, i);
        const bool ok = append(m, child);
        g_variant_unref(child);
        if (!ok) return false;
      }
      return sd_bus_message_close_container(m) >= 0;
    }
    default:
      return false;  // file descriptors and maybe-types never occur in AT-SPI requests
  }
}

// Reads the next complete value of the message; null at the end of the current container or on a
// malformed answer.
GVariant* readValue(sd_bus_message* m);

// The values up to the end of the current container.
bool readAll(sd_bus_message* m, std::vector<GVariant*>& out) {
  for (;;) {
    char type = 0;
    const int more = sd_bus_message_peek_type(m, &type, nullptr);
    if (more < 0) return false;
    if (more == 0) return true;
    GVariant* v = readValue(m);
    if (!v) return false;
    out.push_back(g_variant_ref_sink(v));
  }
}

struct VariantList {
  std::vector<GVariant*> items;
  VariantList() = default;
  VariantList(const VariantList&) = delete;
  VariantList& operator=(const VariantList&) = delete;
  ~VariantList() {
    for (GVariant* v : items) g_variant_unref(v);
  }
};

// One fixed-size value, made into a GVariant by `make`.
template <typename T, typename Make>
GVariant* readFixed(sd_bus_message* m, char type, Make make) {
  T x{};
  return sd_bus_message_read_basic(m, type, &x) > 0 ? make(x) : nullptr;
}

GVariant* readValue(sd_bus_message* m) {
  char type = 0;
  const char* contents = nullptr;
  if (sd_bus_message_peek_type(m, &type, &contents) <= 0) return nullptr;
  switch (type) {
    case 'b':
      return readFixed<int>(m, type, [](int x) { return g_variant_new_boolean(x); });
    case 'y':
      return readFixed<guint8>(m, type, g_variant_new_byte);
    case 'n':
      return readFixed<gint16>(m, type, g_variant_new_int16);
    case 'q':
      return readFixed<guint16>(m, type, g_variant_new_uint16);
    case 'i':
      return readFixed<gint32>(m, type, g_variant_new_int32);
    case 'u':
      return readFixed<guint32>(m, type, g_variant_new_uint32);
    case 'x':
      return readFixed<gint64>(m, type, g_variant_new_int64);
    case 't':
      return readFixed<guint64>(m, type, g_variant_new_uint64);
    case 'd':
      return readFixed<double>(m, type, g_variant_new_double);
    case 's':
    case 'o':
    case 'g': {
      const char* x = nullptr;
      if (sd_bus_message_read_basic(m, type, &x) <= 0 || !x) return nullptr;
      // GVariant takes only valid UTF-8 for strings (the bus daemon has checked it already).
      if (type == 's') return g_utf8_validate(x, -1, nullptr) ? g_variant_new_string(x) : nullptr;
      if (type == 'o') return g_variant_is_object_path(x) ? g_variant_new_object_path(x) : nullptr;
      return g_variant_is_signature(x) ? g_variant_new_signature(x) : nullptr;
    }
    case 'v':
    case 'a':
    case 'r':
    case 'e': {
      if (!contents || sd_bus_message_enter_container(m, type, contents) <= 0) return nullptr;
      VariantList children;
      const bool ok = readAll(m, children.items) && sd_bus_message_exit_container(m) >= 0;
      if (!ok) return nullptr;
      if (type == 'v') return children.items.size() == 1 ? g_variant_new_variant(children.items[0]) : nullptr;
      if (type == 'r') return g_variant_new_tuple(children.items.data(), children.items.size());
      if (type == 'e')
        return children.items.size() == 2 ? g_variant_new_dict_entry(children.items[0], children.items[1]) : nullptr;
      if (!g_variant_type_string_is_valid(contents)) return nullptr;
      return g_variant_new_array(G_VARIANT_TYPE(contents), children.items.data(), children.items.size());
    }
    default:
      return nullptr;
  }
}

// The body of an answer as one tuple, as GDBus would hand it over.
Variant bodyOf(sd_bus_message* m) {
  VariantList items;
  if (!readAll(m, items.items)) return {};
  return Variant(g_variant_ref_sink(g_variant_new_tuple(items.items.data(), items.items.size())));
}

// --- calls ------------------------------------------------------------------------------------------

// The call as it goes on the bus: property reads are Properties.Get.
struct Wire {
  const char* interface;
  const char* method;
  Variant parameters;  // a tuple, or null for none
  const char* replyType;
};

Wire wireOf(const Request& r) {
  if (r.property)
    return {kPropertiesInterface, "Get", Variant(g_variant_ref_sink(g_variant_new("(ss)", r.interface, r.property))),
            "(v)"};
  return {r.interface, r.method, r.parameters ? Variant(g_variant_ref(r.parameters.get())) : Variant(), r.replyType};
}

struct Awaited {
  Reply* slot = nullptr;
  const char* replyType = nullptr;
  bool isProperty = false;
  bool answered = false;
  int* outstanding = nullptr;
  Slot call;
};

// What an answer says, checked against the type the request expects (as a GDBus call would).
Reply replyFrom(sd_bus_message* m, const char* replyType, bool isProperty) {
  Reply reply;
  if (sd_bus_message_is_method_error(m, nullptr)) return reply;
  Variant body = bodyOf(m);
  if (!body || (replyType && !g_variant_is_of_type(body.get(), G_VARIANT_TYPE(replyType)))) return reply;
  reply.status = CallStatus::ok;
  if (isProperty) {
    GVariant* inner = nullptr;
    g_variant_get(body.get(), "(v)", &inner);
    reply.value.reset(inner);
  } else {
    reply.value = std::move(body);
  }
  return reply;
}

int answered(sd_bus_message* m, void* data, sd_bus_error*) {
  auto* a = static_cast<Awaited*>(data);
  a->answered = true;
  --*a->outstanding;
  // The library's own timer is set beyond ours; should it fire first, that is a timeout too.
  if (sd_bus_message_is_method_error(m, SD_BUS_ERROR_TIMEOUT)) {
    a->slot->status = CallStatus::timedOut;
    return 0;
  }
  *a->slot = replyFrom(m, a->replyType, a->isProperty);
  return 0;
}

Message newCall(sd_bus* b, const Request& r, const Wire& wire) {
  sd_bus_message* raw = nullptr;
  if (sd_bus_message_new_method_call(b, &raw, r.object.bus.c_str(), r.object.path.c_str(), wire.interface,
                                     wire.method) < 0)
    return {};
  Message m(raw);
  sd_bus_message_set_auto_start(raw, 0);
  if (wire.parameters) {
    const gsize n = g_variant_n_children(wire.parameters.get());
    for (gsize i = 0; i < n; ++i) {
      GVariant* child = g_variant_get_child_value(wire.parameters.get(), i);
      const bool ok = append(raw, child);
      g_variant_unref(child);
      if (!ok) return {};
    }
  }
  return m;
}

// The accessibility bus, opened on first use; one caller at a time (sd-bus objects belong to one thread
// at a time).
sd_bus* bus() {
  static sd_bus* const connection = openBus();
  return connection;
}

std::mutex& busMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

bool accessibilityBusOpen() {
  std::lock_guard lock(busMutex());
  return bus() != nullptr;
}

bool enableSessionAccessibility(int timeoutMs) {
  sd_bus* raw = nullptr;
  if (sd_bus_open_user(&raw) < 0) return false;
  Bus session(raw);
  sd_bus_message* call = nullptr;
  if (sd_bus_message_new_method_call(session.get(), &call, "org.a11y.Bus", "/org/a11y/bus", kPropertiesInterface,
                                     "Set") < 0)
    return false;
  Message owned(call);
  // The accessibility bus is not started for this: a session without one has nothing to switch.
  sd_bus_message_set_auto_start(call, 0);
  if (sd_bus_message_append(call, "ssv", "org.a11y.Status", "IsEnabled", "b", 1) < 0) return false;
  sd_bus_message* reply = nullptr;
  const int result = sd_bus_call(session.get(), call, static_cast<std::uint64_t>(timeoutMs) * 1000, nullptr, &reply);
  Message ownedReply(reply);
  return result >= 0;
}

Request method(const ObjectRef& object, const char* interface, const char* name, GVariant* parameters,
               const char* replyType) {
  Request r;
  r.object = object;
  r.interface = interface;
  r.method = name;
  if (parameters) r.parameters.reset(g_variant_ref_sink(parameters));
  r.replyType = replyType;
  return r;
}

Request property(const ObjectRef& object, const char* interface, const char* name) {
  Request r;
  r.object = object;
  r.interface = interface;
  r.property = name;
  return r;
}

Request allProperties(const ObjectRef& object, const char* interface) {
  return method(object, kPropertiesInterface, "GetAll", g_variant_new("(s)", interface), "(a{sv})");
}

Reply call(const Request& request, int timeoutMs) {
  return std::move(callAll(std::span(&request, 1), timeoutMs).front());
}

std::vector<Reply> callAll(std::span<const Request> requests, int timeoutMs) {
  std::vector<Reply> replies(requests.size());
  std::lock_guard lock(busMutex());
  sd_bus* b = bus();
  if (!b || requests.empty()) return replies;
  int outstanding = 0;
  std::vector<Awaited> awaited(requests.size());
  const std::uint64_t libraryTimeoutUs = static_cast<std::uint64_t>(timeoutMs) * 1000 * kLibraryTimeoutFactor;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const Request& r = requests[i];
    if (r.object.bus.empty()) continue;
    const Wire wire = wireOf(r);
    Message message = newCall(b, r, wire);
    if (!message) continue;
    awaited[i].slot = &replies[i];
    awaited[i].replyType = wire.replyType;
    awaited[i].isProperty = r.property != nullptr;
    awaited[i].outstanding = &outstanding;
    sd_bus_slot* slot = nullptr;
    if (sd_bus_call_async(b, &slot, message.get(), answered, &awaited[i], libraryTimeoutUs) < 0) continue;
    awaited[i].call.reset(slot);
    ++outstanding;
  }
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (outstanding > 0) {
    const int processed = sd_bus_process(b, nullptr);
    if (processed < 0) break;  // the connection broke: what is unanswered failed
    if (processed > 0) continue;
    const auto now = Clock::now();
    if (now >= deadline) {
      for (Awaited& a : awaited)
        if (a.call && !a.answered) a.slot->status = CallStatus::timedOut;
      break;
    }
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now);
    if (sd_bus_wait(b, static_cast<std::uint64_t>(left.count())) < 0) break;
  }
  // Dropping the slots cancels what is still awaited; a late answer is discarded by the library.
  return replies;
}

std::optional<ObjectRef> objectRefOf(GVariant* so) {
  if (!so || !g_variant_is_of_type(so, G_VARIANT_TYPE("(so)"))) return std::nullopt;
  const gchar* name = nullptr;
  const gchar* path = nullptr;
  g_variant_get(so, "(&s&o)", &name, &path);
  if (!name || !path || !*name || g_strcmp0(path, kNullPath) == 0) return std::nullopt;
  return ObjectRef{name, path};
}

Request childrenRequest(const ObjectRef& object) {
  return method(object, kAccessibleInterface, "GetChildren", nullptr, "(a(so))");
}

std::vector<ObjectRef> objectRefsOf(GVariant* reply) {
  std::vector<ObjectRef> refs;
  GVariant* list = g_variant_get_child_value(reply, 0);
  const gsize n = g_variant_n_children(list);
  for (gsize i = 0; i < n; ++i) {
    GVariant* so = g_variant_get_child_value(list, i);
    if (auto ref = objectRefOf(so)) refs.push_back(std::move(*ref));
    g_variant_unref(so);
  }
  g_variant_unref(list);
  return refs;
}

std::optional<std::vector<RegisteredApplication>> registeredApplications(int timeoutMs) {
  Reply reply = call(childrenRequest({"org.a11y.atspi.Registry", kRootPath}), timeoutMs);
  if (reply.status != CallStatus::ok) return std::nullopt;
  std::vector<RegisteredApplication> apps;
  for (ObjectRef& ref : objectRefsOf(reply.value.get())) apps.push_back({std::move(ref), 0});
  std::vector<Request> requests;
  for (const RegisteredApplication& app : apps)
    requests.push_back(method({"org.freedesktop.DBus", "/org/freedesktop/DBus"}, "org.freedesktop.DBus",
                              "GetConnectionUnixProcessID", g_variant_new("(s)", app.root.bus.c_str()), "(u)"));
  std::vector<Reply> pids = callAll(requests, timeoutMs);
  for (std::size_t i = 0; i < apps.size(); ++i)
    if (pids[i].status == CallStatus::ok) g_variant_get(pids[i].value.get(), "(u)", &apps[i].pid);
  return apps;
}

}  // namespace platform::atspi
