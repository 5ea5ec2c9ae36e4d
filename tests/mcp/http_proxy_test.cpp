// deskhand-mcp --http behind the nginx example in packaging/nginx, over TLS with a throwaway certificate:
// the proxy passes the token, the session and the protocol version through, an event-stream answer of
// over a megabyte reaches a slow client without nginx holding it, and a DELETE through it ends the
// session. nginx runs unprivileged from a prefix in a temporary directory; curl is the client.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/image.h"
#include "tests/mcp/mcp_support.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using mcp_support::HttpServerProcess;
using mcp_support::request;
using mcp_support::toolCall;
using nlohmann::json;

constexpr const char* kToken = "proxied-token-for-the-tests-0123456789";

std::string readFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

void writeFile(const fs::path& path, const std::string& content) { std::ofstream(path, std::ios::binary) << content; }

// A program found on the PATH or in the system directories a non-root PATH may leave out.
std::string findProgram(const std::string& name) {
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  path += ":/usr/sbin:/sbin";
  std::istringstream dirs(path);
  for (std::string dir; std::getline(dirs, dir, ':');)
    if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return dir + "/" + name;
  return "";
}

struct Finished {
  int status = -1;
  std::string out, err;
};

// Runs argv to its end with standard output and error caught in files beside `scratch`.
Finished run(const std::vector<std::string>& args, const fs::path& scratch) {
  static int counter = 0;
  const std::string out = scratch.string() + "/run-" + std::to_string(++counter) + ".out";
  const std::string err = out + ".err";
  std::vector<std::string> store = args;
  std::vector<char*> argv;
  for (auto& a : store) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  Finished result;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  result.out = readFile(out);
  result.err = readFile(err);
  return result;
}

int freePort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    port = ntohs(address.sin_port);
  close(fd);
  return port;
}

bool accepting(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

// A directory that the unprivileged nginx may use, removed with everything in it.
struct ScratchDir {
  fs::path path;
  ScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "deskhand-mcp-proxy-XXXXXX").string();
    if (mkdtemp(pattern.data())) path = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    if (!path.empty()) fs::remove_all(path, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
};

// The example with this test's ports and certificate; each place the test changes must be in it.
std::string exampleFor(std::string text, int proxyPort, int serverPort, const fs::path& dir) {
  const std::vector<std::pair<std::string, std::string>> changes = {
      // A small send buffer, so that what a slow client has not read waits in nginx, not in the kernel.
      {"listen 8443 ssl;", "listen 127.0.0.1:" + std::to_string(proxyPort) + " ssl sndbuf=32k;"},
      {"server 127.0.0.1:8765;", "server 127.0.0.1:" + std::to_string(serverPort) + ";"},
      {"/etc/deskhand-mcp/tls/cert.pem", (dir / "cert.pem").string()},
      {"/etc/deskhand-mcp/tls/key.pem", (dir / "key.pem").string()},
  };
  for (const auto& [from, to] : changes) {
    std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << "the example no longer has " << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
  }
  return text;
}

// nginx runs as nobody when the tests run as root: what it writes, and its key, must be nobody's.
void giveToNginx(const fs::path& path) {
  if (geteuid() != 0) return;
  const passwd* nobody = getpwnam("nobody");
  EXPECT_TRUE(nobody && chown(path.c_str(), nobody->pw_uid, nobody->pw_gid) == 0) << path;
}

// nginx from its own prefix, in the foreground, as nobody when the tests run as root.
struct Nginx {
  fs::path dir;
  int port = 0;
  pid_t pid = -1;

  Nginx(const std::string& binary, const fs::path& prefix, const std::string& site, int listenPort)
      : dir(prefix), port(listenPort) {
    fs::create_directories(dir);
    giveToNginx(dir);
    writeFile(dir / "site.conf", site);
    std::string conf = "worker_processes 1;\npid " + (dir / "nginx.pid").string() + ";\nerror_log " +
                       (dir / "error.log").string() + " warn;\nevents { worker_connections 64; }\nhttp {\n";
    conf += "  access_log " + (dir / "access.log").string() + ";\n";
    for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
      conf += std::string("  ") + temp + "_temp_path " + (dir / (std::string(temp) + "-temp")).string() + ";\n";
    conf += "  include " + (dir / "site.conf").string() + ";\n}\n";
    writeFile(dir / "nginx.conf", conf);
    std::vector<std::string> args = {binary, "-p", dir.string(), "-c", (dir / "nginx.conf").string()};
    args.insert(args.end(), {"-e", (dir / "error.log").string(), "-g", "daemon off;"});
    if (geteuid() == 0) args.insert(args.begin(), {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const std::string console = (dir / "console.log").string();
    posix_spawn_file_actions_addopen(&actions, 1, console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    for (int i = 0; i < 200 && pid > 0 && !accepting(port) && !mcp_support::processGone(pid); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ~Nginx() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
  Nginx(const Nginx&) = delete;
  Nginx& operator=(const Nginx&) = delete;
  bool up() const { return pid > 0 && !mcp_support::processGone(pid) && accepting(port); }
  std::string errors() const { return readFile(dir / "error.log") + readFile(dir / "console.log"); }
  // Whether nginx held an answer back from a slow client in a temporary file, which it logs.
  bool spilled() const { return errors().find("buffered to a temporary file") != std::string::npos; }
};

using Answer = mcp_support::HttpAnswer;

// How a POST is sent: in a session or not, with the token or not, taking only an event stream, with a
// protocol version header, and further curl options.
struct Post {
  std::string session;
  bool token = true;
  bool events = false;
  std::string version;
  std::vector<std::string> curl;
};

// One request through the proxy with curl, which checks the certificate against the throwaway one.
struct Client {
  fs::path dir;
  int port = 0;

  Answer send(const std::string& method, const std::string& body, const std::map<std::string, std::string>& headers,
              const std::vector<std::string>& extra = {}) const {
    static int counter = 0;
    const std::string name = "exchange-" + std::to_string(++counter);
    writeFile(dir / (name + ".body"), body);
    const fs::path head = dir / (name + ".head"), answerFile = dir / (name + ".answer");
    std::vector<std::string> args = {"curl", "-sS", "--http1.1", "--cacert", (dir / "cert.pem").string(), "-X", method};
    args.insert(args.end(), {"-D", head.string(), "-o", answerFile.string()});
    if (!body.empty()) args.insert(args.end(), {"--data-binary", "@" + (dir / (name + ".body")).string()});
    for (const auto& [header, value] : headers) args.insert(args.end(), {"-H", header + ": " + value});
    args.insert(args.end(), extra.begin(), extra.end());
    const std::string authority = "localhost:" + std::to_string(port);
    args.insert(args.end(), {"--resolve", authority + ":127.0.0.1", "https://" + authority + "/mcp"});
    Finished result = run(args, dir);
    EXPECT_EQ(result.status, 0) << "curl: " << result.err;
    Answer answer;
    std::istringstream lines(readFile(head));
    std::string line;
    if (std::getline(lines, line) && line.size() > 12) answer.status = std::atoi(line.c_str() + 9);
    while (std::getline(lines, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string header = line.substr(0, colon);
      for (char& c : header) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      std::size_t value = line.find_first_not_of(' ', colon + 1);
      answer.headers[header] = value == std::string::npos ? "" : line.substr(value);
    }
    answer.body = readFile(answerFile);
    return answer;
  }

  Answer post(const json& message, const Post& how = {}) const {
    std::map<std::string, std::string> headers{
        {"Content-Type", "application/json"},
        {"Accept", how.events ? "text/event-stream" : "application/json, text/event-stream"}};
    if (how.token) headers["Authorization"] = std::string("Bearer ") + kToken;
    if (!how.session.empty()) headers["Mcp-Session-Id"] = how.session;
    if (!how.version.empty()) headers["MCP-Protocol-Version"] = how.version;
    return send("POST", message.dump(), headers, how.curl);
  }
};

// A display of noise, whose screenshot no PNG encoder can make small.
std::string noiseWorld(const fs::path& dir) {
  platform::Image picture{640, 480, std::vector<std::uint8_t>(640 * 480 * 4)};
  std::mt19937 random(7);
  for (std::size_t i = 0; i < picture.rgba.size(); ++i)
    picture.rgba[i] = i % 4 == 3 ? 255 : static_cast<std::uint8_t>(random());
  auto png = platform::pngEncode(picture);
  EXPECT_TRUE(png);
  const fs::path file = dir / "noise.png";
  writeFile(file, png ? std::string(png->begin(), png->end()) : "");
  const fs::path world = dir / "world.json";
  writeFile(world, json{{"display", {{"bounds", {0, 0, 640, 480}}, {"png", file.string()}}}}.dump());
  return world.string();
}

TEST(McpHttpBehindNginx, TheExampleProxyCarriesASessionOverTlsUnbuffered) {
  const std::string nginx = findProgram("nginx");
  if (nginx.empty())
    GTEST_SKIP() << "nginx is not installed (scripts/install-deps installs it): the TLS proxy example in "
                    "packaging/nginx is not tested";
  ScratchDir scratch;
  ASSERT_FALSE(scratch.path.empty());
  const fs::path& dir = scratch.path;
  Finished cert = run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                       "-days", "1", "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost", "-keyout",
                       (dir / "key.pem").string(), "-out", (dir / "cert.pem").string()},
                      dir);
  ASSERT_EQ(cert.status, 0) << "openssl: " << cert.err;

  HttpServerProcess server(testing_support::programPath("deskhand-mcp-sim"), {},
                           {{"DESKHAND_MCP_TOKEN", kToken}, {"SIM_WORLD", noiseWorld(dir)}});
  ASSERT_NE(server.port, 0) << readFile(server.log);

  const std::string example = readFile(fs::path(VELMORA_SOURCE_DIR) / "packaging/nginx/deskhand-mcp.conf");
  const int proxyPort = freePort();
  std::string site = exampleFor(example, proxyPort, server.port, dir);
  // The unprivileged nginx reads the certificate and its key there.
  chmod(dir.c_str(), 0755);
  chmod((dir / "cert.pem").c_str(), 0644);
  giveToNginx(dir / "key.pem");
  Nginx proxy(nginx, dir / "proxy", site, proxyPort);
  ASSERT_TRUE(proxy.up()) << proxy.errors();
  Client client{dir, proxyPort};

  // The token is the server's to check: without it or with another, 401 comes back through the proxy.
  Post withoutToken;
  withoutToken.token = false;
  Answer refused = client.post(request(0, "ping"), withoutToken);
  EXPECT_EQ(refused.status, 401) << refused.body;
  EXPECT_NE(refused.header("www-authenticate").find("Bearer"), std::string::npos);
  Answer wrong = client.send("POST", request(0, "ping").dump(),
                             {{"Content-Type", "application/json"}, {"Authorization", "Bearer not-the-token-at-all"}});
  EXPECT_EQ(wrong.status, 401);

  Answer init = client.post(request(1, "initialize",
                                    {{"protocolVersion", "2025-06-18"},
                                     {"capabilities", json::object()},
                                     {"clientInfo", {{"name", "proxy-test"}, {"version", "1"}}}}),
                            Post{});
  ASSERT_EQ(init.status, 200) << init.body << proxy.errors();
  const std::string session = init.header("mcp-session-id");
  ASSERT_EQ(session.size(), 32u) << "the session id did not come back through the proxy";
  Post inSession;
  inSession.session = session;
  Post otherVersion = inSession;
  otherVersion.version = "2025-03-26";
  Post slowEvents = inSession;
  slowEvents.events = true;
  slowEvents.curl = {"--limit-rate", "512k"};
  EXPECT_EQ(client.post(mcp_support::notification("notifications/initialized"), inSession).status, 202);

  Answer tools = client.post(request(2, "tools/list"), inSession);
  ASSERT_EQ(tools.status, 200) << tools.body;
  EXPECT_FALSE(tools.message()["result"]["tools"].empty()) << tools.body;
  // The protocol version header reaches the server too: another one than the session's is refused.
  EXPECT_EQ(client.post(request(3, "tools/list"), otherVersion).status, 400);

  // A screenshot of noise as an event stream, read at 512 KiB/s: the answer passes through as it comes
  // instead of waiting in nginx's buffers, which would spill it to a temporary file and say so.
  Answer picture = client.post(toolCall(4, "screenshot"), slowEvents);
  ASSERT_EQ(picture.status, 200) << picture.body.substr(0, 300);
  EXPECT_EQ(picture.header("content-type"), "text/event-stream");
  const std::string prefix = "event: message\ndata: ";
  ASSERT_EQ(picture.body.substr(0, prefix.size()), prefix) << picture.body.substr(0, 300);
  json event = json::parse(picture.body.substr(prefix.size()), nullptr, false);
  ASSERT_FALSE(event.is_discarded()) << "the event was cut or changed on its way";
  EXPECT_EQ(event["id"], 4);
  std::string data;
  for (const json& part : event["result"]["content"])
    if (part["type"] == "image") data = part["data"];
  EXPECT_GT(data.size(), 1'000'000u) << "too small an answer to show whether nginx holds it";
  EXPECT_EQ(data.substr(0, 11), "iVBORw0KGgo") << "not a PNG";
  EXPECT_FALSE(proxy.spilled()) << proxy.errors();

  // The same request through the example with buffering switched on does spill: the check above can fail.
  {
    std::string buffered = site;
    const std::string off = "proxy_buffering off;";
    ASSERT_NE(buffered.find(off), std::string::npos);
    buffered.replace(buffered.find(off), off.size(), "proxy_buffering on;");
    const int otherPort = freePort();
    buffered.replace(buffered.find(std::to_string(proxyPort)), std::to_string(proxyPort).size(),
                     std::to_string(otherPort));
    Nginx holding(nginx, dir / "buffered", buffered, otherPort);
    ASSERT_TRUE(holding.up()) << holding.errors();
    Client slow{dir, otherPort};
    Answer held = slow.post(toolCall(5, "screenshot"), slowEvents);
    EXPECT_EQ(held.status, 200);
    EXPECT_TRUE(holding.spilled()) << "nginx held no answer even with buffering on; the check proves nothing: "
                                   << holding.errors();
  }

  // DELETE through the proxy ends the session; its id is then unknown.
  Answer ended =
      client.send("DELETE", "", {{"Authorization", std::string("Bearer ") + kToken}, {"Mcp-Session-Id", session}});
  EXPECT_EQ(ended.status, 204) << ended.body;
  Answer gone = client.post(request(6, "ping"), inSession);
  EXPECT_EQ(gone.status, 404) << gone.body;
  EXPECT_EQ(gone.message()["error"]["code"], -32001);
  EXPECT_TRUE(server.running());
}

}  // namespace
