// The accessibility client's wire: values of every type the backend sends and reads cross the bus
// unchanged, answers come back in request order, and errors, wrong answer types and silence are told
// apart. The other end is a small GDBus service of this test on the session's accessibility bus.
#include "platform/linux/atspi_client.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::atspi::CallStatus;
using platform::atspi::ObjectRef;
using platform::atspi::Reply;
using platform::atspi::Request;

constexpr const char* kPath = "/test/echo";
constexpr const char* kInterface = "test.Echo";

constexpr const char* kIntrospection = R"xml(<node>
  <interface name="test.Echo">
    <method name="Dict"><arg type="a{sv}" direction="in"/><arg type="a{sv}" direction="out"/></method>
    <method name="Refs"><arg type="a(so)" direction="in"/><arg type="a(so)" direction="out"/></method>
    <method name="Fixed">
      <arg type="b" direction="in"/><arg type="y" direction="in"/><arg type="n" direction="in"/>
      <arg type="q" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="in"/>
      <arg type="x" direction="in"/><arg type="t" direction="in"/><arg type="d" direction="in"/>
      <arg type="b" direction="out"/><arg type="y" direction="out"/><arg type="n" direction="out"/>
      <arg type="q" direction="out"/><arg type="i" direction="out"/><arg type="u" direction="out"/>
      <arg type="x" direction="out"/><arg type="t" direction="out"/><arg type="d" direction="out"/>
    </method>
    <method name="Texts">
      <arg type="s" direction="in"/><arg type="o" direction="in"/><arg type="g" direction="in"/>
      <arg type="s" direction="out"/><arg type="o" direction="out"/><arg type="g" direction="out"/>
    </method>
    <method name="Number"><arg type="i" direction="in"/><arg type="i" direction="out"/></method>
    <method name="Fail"/>
    <method name="Silent"/>
    <property name="Label" type="s" access="read"/>
  </interface>
</node>)xml";

// The echo service: answers every method with its own arguments, except Fail (an error) and Silent
// (never, until the service stops).
struct EchoService {
  GDBusConnection* connection = nullptr;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  std::thread thread;
  std::vector<GDBusMethodInvocation*> unanswered;
  std::string busName;

  static void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                     GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    auto* service = static_cast<EchoService*>(self);
    const std::string name = method;
    if (name == "Fail") {
      g_dbus_method_invocation_return_dbus_error(invocation, "test.Error.Refused", "refused");
    } else if (name == "Silent") {
      service->unanswered.push_back(invocation);
    } else {
      g_dbus_method_invocation_return_value(invocation, parameters);
    }
  }

  static GVariant* onGet(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**, gpointer) {
    return g_variant_new_string("écho ✓");
  }

  bool start() {
    GError* error = nullptr;
    GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!session) return false;
    GVariant* reply =
        g_dbus_connection_call_sync(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
                                    G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
    g_object_unref(session);
    if (!reply) return false;
    const gchar* address = nullptr;
    g_variant_get(reply, "(&s)", &address);
    connection = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_variant_unref(reply);
    if (!connection) return false;
    busName = g_dbus_connection_get_unique_name(connection);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, &error);
    if (!node) return false;
    // Calls are dispatched to the context that is the thread default at registration: the service's own.
    context = g_main_context_new();
    g_main_context_push_thread_default(context);
    static const GDBusInterfaceVTable vtable{onCall, onGet, nullptr, {}};
    const guint id =
        g_dbus_connection_register_object(connection, kPath, node->interfaces[0], &vtable, this, nullptr, &error);
    g_main_context_pop_thread_default(context);
    g_dbus_node_info_unref(node);
    if (id == 0) return false;
    loop = g_main_loop_new(context, FALSE);
    thread = std::thread([this] { g_main_loop_run(loop); });
    return true;
  }

  ~EchoService() {
    if (loop) {
      // Silent's callers are answered at last, from the service's own thread.
      g_main_context_invoke(
          context,
          [](gpointer self) -> gboolean {
            auto* service = static_cast<EchoService*>(self);
            for (GDBusMethodInvocation* invocation : service->unanswered)
              g_dbus_method_invocation_return_value(invocation, nullptr);
            service->unanswered.clear();
            g_main_loop_quit(service->loop);
            return G_SOURCE_REMOVE;
          },
          this);
      thread.join();
      g_main_loop_unref(loop);
    }
    if (context) g_main_context_unref(context);
    if (connection) {
      g_dbus_connection_close_sync(connection, nullptr, nullptr);
      g_object_unref(connection);
    }
  }
};

class AtspiClient : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    service = new EchoService;
    ASSERT_TRUE(service->start()) << "no accessibility bus to serve on";
    ASSERT_TRUE(platform::atspi::accessibilityBusOpen());
  }
  static void TearDownTestSuite() {
    delete service;
    service = nullptr;
  }

  static ObjectRef echo() { return {service->busName, kPath}; }
  static Request call(const char* method, GVariant* parameters, const char* replyType) {
    return platform::atspi::method(echo(), kInterface, method, parameters, replyType);
  }

  static EchoService* service;
};

EchoService* AtspiClient::service = nullptr;

::testing::AssertionResult sameValue(GVariant* expected, const Reply& reply) {
  if (reply.status != CallStatus::ok) return ::testing::AssertionFailure() << "no answer";
  if (g_variant_equal(expected, reply.value.get())) return ::testing::AssertionSuccess();
  gchar* want = g_variant_print(expected, TRUE);
  gchar* got = g_variant_print(reply.value.get(), TRUE);
  auto failure = ::testing::AssertionFailure() << "sent " << want << ", got back " << got;
  g_free(want);
  g_free(got);
  return failure;
}

TEST_F(AtspiClient, ValuesOfEveryTypeComeBackUnchanged) {
  struct Case {
    const char* name;
    const char* method;
    const char* type;
    GVariant* value;  // a tuple, the call's arguments and its expected answer
  };
  GVariantBuilder dict;
  g_variant_builder_init(&dict, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&dict, "{sv}", "Name", g_variant_new_string("Zoom ⊕ in"));
  g_variant_builder_add(&dict, "{sv}", "ChildCount", g_variant_new_int32(-1));
  g_variant_builder_add(&dict, "{sv}", "Shown", g_variant_new_boolean(TRUE));
  g_variant_builder_add(&dict, "{sv}", "Nested", g_variant_new_variant(g_variant_new_double(0.25)));
  g_variant_builder_add(&dict, "{sv}", "Parent", g_variant_new("(so)", ":1.7", "/org/a11y/atspi/accessible/3"));
  g_variant_builder_add(&dict, "{sv}", "Empty", g_variant_new_array(G_VARIANT_TYPE("u"), nullptr, 0));
  const Case cases[] = {
      {"dictionary of variants", "Dict", "(a{sv})", g_variant_new("(a{sv})", &dict)},
      {"empty dictionary", "Dict", "(a{sv})",
       g_variant_new("(@a{sv})", g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0))},
      {"object references", "Refs", "(a(so))",
       g_variant_new_parsed("([(':1.2', objectpath '/a/b'), (':1.30', objectpath '/org/a11y/atspi/null')],)")},
      {"no references", "Refs", "(a(so))", g_variant_new_parsed("(@a(so) [],)")},
      {"fixed sizes at their limits", "Fixed", "(bynqiuxtd)",
       g_variant_new("(bynqiuxtd)", TRUE, guint8{255}, std::numeric_limits<gint16>::min(),
                     std::numeric_limits<guint16>::max(), std::numeric_limits<gint32>::min(),
                     std::numeric_limits<guint32>::max(), std::numeric_limits<gint64>::min(),
                     std::numeric_limits<guint64>::max(), -0.5)},
      {"false and zeros", "Fixed", "(bynqiuxtd)",
       g_variant_new("(bynqiuxtd)", FALSE, guint8{0}, gint16{0}, guint16{0}, gint32{0}, guint32{0}, gint64{0},
                     guint64{0}, 1e300)},
      {"texts", "Texts", "(sog)",
       g_variant_new("(sog)", "日本語 and ☃, \"quoted\"", "/org/a11y/atspi/accessible/root", "a(so)")},
      {"empty text", "Texts", "(sog)", g_variant_new("(sog)", "", "/", "")},
  };
  std::vector<Request> requests;
  for (const Case& c : cases) {
    g_variant_ref_sink(c.value);
    requests.push_back(call(c.method, g_variant_ref(c.value), c.type));
  }
  std::vector<Reply> replies = platform::atspi::callAll(requests, 2000);
  ASSERT_EQ(replies.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_TRUE(sameValue(cases[i].value, replies[i])) << cases[i].name;
    g_variant_unref(cases[i].value);
  }
}

TEST_F(AtspiClient, ManyAnswersArriveInRequestOrderAndPropertiesAreUnwrapped) {
  std::vector<Request> requests;
  for (gint32 i = 0; i < 500; ++i) requests.push_back(call("Number", g_variant_new("(i)", i * 7 - 1000), "(i)"));
  requests.push_back(platform::atspi::property(echo(), kInterface, "Label"));
  std::vector<Reply> replies = platform::atspi::callAll(requests, 5000);
  ASSERT_EQ(replies.size(), 501u);
  for (gint32 i = 0; i < 500; ++i) {
    ASSERT_EQ(replies[static_cast<std::size_t>(i)].status, CallStatus::ok) << i;
    gint32 got = 0;
    g_variant_get(replies[static_cast<std::size_t>(i)].value.get(), "(i)", &got);
    EXPECT_EQ(got, i * 7 - 1000);
  }
  ASSERT_EQ(replies[500].status, CallStatus::ok);
  ASSERT_TRUE(g_variant_is_of_type(replies[500].value.get(), G_VARIANT_TYPE_STRING));
  EXPECT_STREQ(g_variant_get_string(replies[500].value.get(), nullptr), "écho ✓");
}

TEST_F(AtspiClient, ErrorsWrongTypesAndSilenceAreToldApart) {
  std::vector<Request> requests;
  requests.push_back(call("Fail", nullptr, nullptr));
  // The answer is (i), the request expects (s): not taken as an answer.
  requests.push_back(call("Number", g_variant_new("(i)", 5), "(s)"));
  requests.push_back(platform::atspi::method(echo(), kInterface, "NoSuchMethod", nullptr, nullptr));
  requests.push_back(
      platform::atspi::method({":1.999999", kPath}, kInterface, "Number", g_variant_new("(i)", 1), "(i)"));
  requests.push_back(call("Silent", nullptr, nullptr));
  requests.push_back(call("Number", g_variant_new("(i)", 9), "(i)"));
  const auto start = std::chrono::steady_clock::now();
  std::vector<Reply> replies = platform::atspi::callAll(requests, 300);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(replies[0].status, CallStatus::failed);
  EXPECT_EQ(replies[1].status, CallStatus::failed);
  EXPECT_EQ(replies[2].status, CallStatus::failed);
  EXPECT_EQ(replies[3].status, CallStatus::failed) << "a bus name nobody has";
  EXPECT_EQ(replies[4].status, CallStatus::timedOut);
  EXPECT_EQ(replies[5].status, CallStatus::ok) << "answered although a neighbour was not";
  EXPECT_GE(waited, std::chrono::milliseconds(300)) << "the silent call was given its whole time";

  // The silent call's answer may still come; the next batch is not confused by it.
  Reply next = platform::atspi::call(call("Number", g_variant_new("(i)", 42), "(i)"), 2000);
  ASSERT_EQ(next.status, CallStatus::ok);
  gint32 got = 0;
  g_variant_get(next.value.get(), "(i)", &got);
  EXPECT_EQ(got, 42);
}

TEST_F(AtspiClient, RequestsWithoutABusNameFailWithoutBeingSent) {
  std::vector<Request> requests;
  requests.push_back(platform::atspi::method({"", kPath}, kInterface, "Number", g_variant_new("(i)", 1), "(i)"));
  requests.push_back(call("Number", g_variant_new("(i)", 2), "(i)"));
  std::vector<Reply> replies = platform::atspi::callAll(requests, 2000);
  EXPECT_EQ(replies[0].status, CallStatus::failed);
  EXPECT_EQ(replies[1].status, CallStatus::ok);
}

}  // namespace
