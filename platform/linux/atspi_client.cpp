#include "platform/linux/atspi_client.h"

#include <cstdlib>

namespace platform::atspi {

namespace {

struct ErrorHolder {
  GError* error = nullptr;
  ErrorHolder() = default;
  ErrorHolder(const ErrorHolder&) = delete;
  ErrorHolder& operator=(const ErrorHolder&) = delete;
  ~ErrorHolder() {
    if (error) g_error_free(error);
  }
};

std::string accessibilityBusAddress() {
  if (const char* address = std::getenv("AT_SPI_BUS_ADDRESS"); address && *address) return address;
  ErrorHolder err;
  GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err.error);
  if (!session) return {};
  ErrorHolder callErr;
  GVariant* reply =
      g_dbus_connection_call_sync(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
                                  G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, &callErr.error);
  g_object_unref(session);
  if (!reply) return {};
  const gchar* address = nullptr;
  g_variant_get(reply, "(&s)", &address);
  std::string result = address ? address : "";
  g_variant_unref(reply);
  return result;
}

Reply replyFrom(GVariant* value, GError* error, bool isProperty) {
  Reply reply;
  if (!value) {
    reply.status = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ? CallStatus::timedOut : CallStatus::failed;
    return reply;
  }
  reply.status = CallStatus::ok;
  if (isProperty) {
    GVariant* inner = nullptr;
    g_variant_get(value, "(v)", &inner);
    g_variant_unref(value);
    reply.value.reset(inner);
  } else {
    reply.value.reset(value);
  }
  return reply;
}

struct Pending {
  Reply* slot = nullptr;
  bool isProperty = false;
  int* outstanding = nullptr;
};

void finished(GObject* source, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  ErrorHolder err;
  GVariant* value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &err.error);
  *pending->slot = replyFrom(value, err.error, pending->isProperty);
  --*pending->outstanding;
}

}  // namespace

GDBusConnection* bus() {
  static GDBusConnection* const connection = []() -> GDBusConnection* {
    const std::string address = accessibilityBusAddress();
    if (address.empty()) return nullptr;
    ErrorHolder err;
    return g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &err.error);
  }();
  return connection;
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

namespace {

// The call as it goes on the bus: property reads are Properties.Get.
struct Wire {
  const char* interface;
  const char* method;
  GVariant* parameters;  // floating or referenced by the request
  const GVariantType* replyType;
};

Wire wireOf(const Request& r) {
  if (r.property)
    return {kPropertiesInterface, "Get", g_variant_new("(ss)", r.interface, r.property), G_VARIANT_TYPE("(v)")};
  return {r.interface, r.method, r.parameters ? r.parameters.get() : nullptr,
          r.replyType ? G_VARIANT_TYPE(r.replyType) : nullptr};
}

}  // namespace

Reply call(const Request& request, int timeoutMs) {
  GDBusConnection* connection = bus();
  if (!connection || request.object.bus.empty()) return {};
  const Wire wire = wireOf(request);
  ErrorHolder err;
  GVariant* value = g_dbus_connection_call_sync(connection, request.object.bus.c_str(), request.object.path.c_str(),
                                                wire.interface, wire.method, wire.parameters, wire.replyType,
                                                G_DBUS_CALL_FLAGS_NO_AUTO_START, timeoutMs, nullptr, &err.error);
  return replyFrom(value, err.error, request.property != nullptr);
}

std::vector<Reply> callAll(std::vector<Request>& requests, int timeoutMs) {
  std::vector<Reply> replies(requests.size());
  GDBusConnection* connection = bus();
  if (!connection || requests.empty()) return replies;
  // Answers are delivered to a context of our own, iterated here until every request is answered.
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  int outstanding = 0;
  std::vector<Pending> pending(requests.size());
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const Request& r = requests[i];
    if (r.object.bus.empty()) continue;
    pending[i] = {&replies[i], r.property != nullptr, &outstanding};
    const Wire wire = wireOf(r);
    ++outstanding;
    g_dbus_connection_call(connection, r.object.bus.c_str(), r.object.path.c_str(), wire.interface, wire.method,
                           wire.parameters, wire.replyType, G_DBUS_CALL_FLAGS_NO_AUTO_START, timeoutMs, nullptr,
                           finished, &pending[i]);
  }
  while (outstanding > 0) g_main_context_iteration(context, TRUE);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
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
