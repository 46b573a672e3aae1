/*
 * Serves the application over HTTP on a loopback port the system chooses: embedded assets at any
 * path, page calls as POSTs, and events over a WebSocket. A start URL carrying a fresh random
 * token sets that token as a cookie and redirects to "/"; calls and the event socket are then
 * admitted only with that cookie and the harness's own Host and Origin. Each event socket gets a
 * page id, sent in its hello message, which a call names in its page header so its events reach
 * that socket. run_loop runs the GLib main loop until a termination signal quits it, then tears
 * the server down.
 */
#include "shell/backends/loopback_harness.hpp"

#include <sys/random.h>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <glib-unix.h>
#include <libsoup/soup.h>

#include "platform/log.hpp"
#include "shell/assets/asset_resolution.hpp"
#include "shell/backends/glib_loop.hpp"
#include "shell/backends/harness_lines.hpp"

namespace shell::backends {
namespace {

constexpr const char* kCookieName = "kelvo_token";
constexpr const char* kPageHeader = "X-Kelvo-Page";

// 32 bytes from getrandom as 64 lowercase hex characters; short reads are topped up until the
// buffer is full.
std::string random_token() {
  unsigned char bytes[32];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

bool same_secret(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  // Every byte is compared even after a difference, so the time taken does not depend on where the
  // first differing byte lies; only a length mismatch returns early.
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::string header(SoupServerMessage* msg, const char* name) {
  const char* value =
      soup_message_headers_get_one(soup_server_message_get_request_headers(msg), name);
  return value ? value : "";
}

// The value of a header that the request carries exactly once; "" when it is missing or repeated.
// Of a repeated Host or Origin, each part of the stack may heed another copy, so it proves
// nothing and is refused as a foreign one.
std::string single_header(SoupServerMessage* msg, const char* name) {
  struct Seen {
    const char* name;
    int count = 0;
    std::string value;
  } seen{name, 0, {}};
  soup_message_headers_foreach(
      soup_server_message_get_request_headers(msg),
      [](const char* header_name, const char* value, gpointer data) {
        auto* s = static_cast<Seen*>(data);
        // Header names match without regard to case, and each copy is counted, so a value is
        // returned only when the count ends at one.
        if (g_ascii_strcasecmp(header_name, s->name) != 0) return;
        ++s->count;
        s->value = value;
      },
      &seen);
  return seen.count == 1 ? seen.value : "";
}

std::string cookie(SoupServerMessage* msg, const std::string& name) {
  const std::string all = header(msg, "Cookie");
  std::size_t pos = 0;
  while (pos < all.size()) {
    std::size_t end = all.find(';', pos);
    if (end == std::string::npos) end = all.size();
    std::string part = all.substr(pos, end - pos);
    const auto first = part.find_first_not_of(' ');
    part = first == std::string::npos ? "" : part.substr(first);
    // Leading spaces are dropped from each pair and the first one named exactly name= wins: with
    // name "t", "a=1; t=xy" gives "xy", and "tt=1" is no match.
    if (part.rfind(name + "=", 0) == 0) return part.substr(name.size() + 1);
    pos = end + 1;
  }
  return "";
}

void respond_text(SoupServerMessage* msg, int status, const std::string& text) {
  soup_server_message_set_status(msg, status, nullptr);
  soup_server_message_set_response(msg, "text/plain; charset=utf-8", SOUP_MEMORY_COPY, text.data(),
                                   text.size());
}

// One page's event socket.
class SocketSink : public PageTextSink {
 public:
  explicit SocketSink(SoupWebsocketConnection* connection)
      : connection_(SOUP_WEBSOCKET_CONNECTION(g_object_ref(connection))) {}
  ~SocketSink() override { g_object_unref(connection_); }
  SocketSink(const SocketSink&) = delete;
  SocketSink& operator=(const SocketSink&) = delete;

 protected:
  void send_text(const std::string& text) override {
    if (soup_websocket_connection_get_state(connection_) != SOUP_WEBSOCKET_STATE_OPEN) return;
    soup_websocket_connection_send_text(connection_, text.c_str());
  }

 private:
  SoupWebsocketConnection* connection_;
};

struct Harness : Backend {
  Opening open(std::shared_ptr<Application> application) override;
  // The page the harness serves is at its own address.
  OwnPages own_pages() const override { return {origin, ""}; }
  std::function<void()> waker(LoopQueue& queue) override { return main_loop_waker(queue); }
  int run_loop() override;

  std::shared_ptr<Application> app;
  std::string token;
  std::string host;    // "127.0.0.1:<port>"
  std::string origin;  // "http://127.0.0.1:<port>"
  std::string window_label;
  std::map<std::string, std::shared_ptr<SocketSink>> sockets;  // by page id
  unsigned long next_page = 1;
  SoupServer* server = nullptr;
  GMainLoop* loop = nullptr;

  // Calls and the event socket need this start's token and our own Host and Origin.
  bool admitted(SoupServerMessage* msg) const {
    // All three checks must pass; a repeated Host or Origin yields "" and so fails.
    return single_header(msg, "Host") == host && single_header(msg, "Origin") == origin &&
           same_secret(cookie(msg, kCookieName), token);
  }
};

void on_start(SoupServer*, SoupServerMessage* msg, const char*, GHashTable* query, gpointer data) {
  auto* h = static_cast<Harness*>(data);
  const char* given =
      query ? static_cast<const char*>(g_hash_table_lookup(query, "token")) : nullptr;
  // The start request proves itself by Host and the token in its query rather than by cookie,
  // since the cookie is what it hands out; Origin is not checked here.
  if (single_header(msg, "Host") != h->host || !given || !same_secret(given, h->token)) {
    respond_text(msg, SOUP_STATUS_FORBIDDEN, "forbidden");
    return;
  }
  auto* headers = soup_server_message_get_response_headers(msg);
  // HttpOnly keeps the token from page scripts, SameSite=Strict keeps it off cross-site requests,
  // and Path=/ sends it to every harness path.
  const std::string set_cookie =
      std::string(kCookieName) + "=" + h->token + "; Path=/; HttpOnly; SameSite=Strict";
  soup_message_headers_append(headers, "Set-Cookie", set_cookie.c_str());
  soup_message_headers_append(headers, "Location", "/");
  // 303 sends the browser on to "/" with a GET, which the asset handler resolves to index.html.
  soup_server_message_set_status(msg, SOUP_STATUS_SEE_OTHER, nullptr);
}

void on_call(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer data) {
  auto* h = static_cast<Harness*>(data);
  // Only POST carries a call; any other method is refused before the admission check.
  if (std::string(soup_server_message_get_method(msg)) != "POST") {
    respond_text(msg, SOUP_STATUS_METHOD_NOT_ALLOWED, "method not allowed");
    return;
  }
  if (!h->admitted(msg)) {
    respond_text(msg, SOUP_STATUS_FORBIDDEN, "forbidden");
    return;
  }
  SoupMessageBody* body = soup_server_message_get_request_body(msg);
  // Read in place: a file being written may be megabytes.
  const std::unique_ptr<GBytes, void (*)(GBytes*)> bytes(soup_message_body_flatten(body),
                                                         g_bytes_unref);
  gsize size = 0;
  const char* text = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  const std::string_view message(text ? text : "", text ? size : 0);

  // The page plays the first window; Host and Origin showed that it is our own page.
  IncomingCall call{h->window_label, h->origin + "/", {}, message};
  auto socket = h->sockets.find(header(msg, kPageHeader));
  // An unknown or missing page id leaves events empty, and the call then has nowhere to send
  // events.
  if (socket != h->sockets.end()) call.events = socket->second;
  // The answer may come later (file-system calls run off this thread), always on this thread.
  soup_server_message_pause(msg);
  // The extra reference keeps the paused message alive until the reply, which drops it after
  // unpausing.
  g_object_ref(msg);
  answer_page_call(*h->app, *h, call, [msg](const std::string& answer) {
    soup_server_message_set_status(msg, SOUP_STATUS_OK, nullptr);
    soup_server_message_set_response(msg, "application/json", SOUP_MEMORY_COPY, answer.data(),
                                     answer.size());
    soup_server_message_unpause(msg);
    g_object_unref(msg);
  });
}

// Runs before the WebSocket handshake; a status set here refuses it.
void on_events_request(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*,
                       gpointer data) {
  auto* h = static_cast<Harness*>(data);
  // Setting a status is enough; an admitted request leaves it untouched and the handshake goes on.
  if (!h->admitted(msg)) respond_text(msg, SOUP_STATUS_FORBIDDEN, "forbidden");
}

void on_socket_closed(SoupWebsocketConnection*, gpointer data);

struct ClosedContext {
  Harness* harness;
  std::string page;
};

void on_socket(SoupServer*, SoupServerMessage*, const char*, SoupWebsocketConnection* connection,
               gpointer data) {
  auto* h = static_cast<Harness*>(data);
  const std::string page = std::to_string(h->next_page++);
  auto sink = std::make_shared<SocketSink>(connection);
  h->sockets[page] = sink;
  // The close context is freed by the destroy callback when the handler is disconnected or the
  // connection finalized, not by on_socket_closed.
  g_signal_connect_data(
      connection, "closed", G_CALLBACK(on_socket_closed), new ClosedContext{h, page},
      [](gpointer p, GClosure*) { delete static_cast<ClosedContext*>(p); }, GConnectFlags(0));
  // The page learns its id from this first message and names it in the page header of its calls.
  sink->deliver({{"hello", page}});
}

void on_socket_closed(SoupWebsocketConnection*, gpointer data) {
  auto* c = static_cast<ClosedContext*>(data);
  // Erasing drops the map's shared reference to the sink; weak references handed to earlier calls
  // can then expire.
  c->harness->sockets.erase(c->page);
}

void on_asset(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer data) {
  auto* h = static_cast<Harness*>(data);
  const std::string method = soup_server_message_get_method(msg);
  if (method != "GET" && method != "HEAD") {
    respond_text(msg, SOUP_STATUS_METHOD_NOT_ALLOWED, "method not allowed");
    return;
  }
  // Every path not claimed by another handler arrives here; a missing path is treated as the root.
  auto asset = resolve_asset_request(h->app->context().assets, path ? path : "/");
  if (!asset) {
    respond_text(msg, SOUP_STATUS_NOT_FOUND, asset.error());
    return;
  }
  auto& served = *asset;
  soup_server_message_set_status(msg, SOUP_STATUS_OK, nullptr);
  soup_server_message_set_response(msg, served.content_type.c_str(), SOUP_MEMORY_COPY,
                                   reinterpret_cast<const char*>(served.body.data()),
                                   served.body.size());
}

// The system's libsoup keeps an idle keep-alive connection (and its descriptor) after the client
// has closed it; answering "Connection: close" ends each connection with its response instead.
// The event socket keeps its upgraded connection.
void on_request_read(SoupServer*, SoupServerMessage* msg, gpointer) {
  const char* path = g_uri_get_path(soup_server_message_get_uri(msg));
  if (path != nullptr && std::string(path) == kHarnessEventsPath) return;
  soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Connection",
                               "close");
}

Opening Harness::open(std::shared_ptr<Application> application) {
  app = std::move(application);
  token = random_token();
  window_label = app->context().windows.front().label;

  server = soup_server_new("server-header", "kelvo-harness", nullptr);
  GError* error = nullptr;
  // Port 0 lets the system pick a free port, read back from the server's URIs below.
  if (!soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
    platform::log_err(std::string("kelvo harness: cannot listen on 127.0.0.1: ") + error->message);
    g_error_free(error);
    g_object_unref(server);
    server = nullptr;
    return EndWithCode{1};
  }
  GSList* uris = soup_server_get_uris(server);
  const int port = uris ? g_uri_get_port(static_cast<GUri*>(uris->data)) : 0;
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  host = "127.0.0.1:" + std::to_string(port);
  origin = "http://" + host;

  g_signal_connect(server, "request-read", G_CALLBACK(on_request_read), nullptr);
  // A null path makes this the fallback for every path the handlers below do not claim.
  soup_server_add_handler(server, nullptr, on_asset, this, nullptr);
  soup_server_add_handler(server, kHarnessStartPath, on_start, this, nullptr);
  soup_server_add_handler(server, kHarnessCallPath, on_call, this, nullptr);
  soup_server_add_handler(server, kHarnessEventsPath, on_events_request, this, nullptr);
  // libsoup checks a handshake's Origin against the origin given here, on top of the admission
  // check in on_events_request.
  soup_server_add_websocket_handler(server, kHarnessEventsPath, origin.c_str(), nullptr, on_socket,
                                    this, nullptr);

  loop = g_main_loop_new(nullptr, FALSE);
  quit_on_termination_signals([loop = loop] { g_main_loop_quit(loop); });

  platform::log_out(kHarnessListeningLine + origin + "/");
  platform::log_out(kHarnessStartUrlLine + origin + kHarnessStartPath + "?token=" + token);
  return PagesOpen{};
}

int Harness::run_loop() {
  g_main_loop_run(loop);
  soup_server_disconnect(server);
  // Sinks are cleared after disconnecting so their connection references go before the server
  // itself is released.
  sockets.clear();
  g_object_unref(server);
  server = nullptr;
  g_main_loop_unref(loop);
  loop = nullptr;
  return 0;
}

}  // namespace

std::unique_ptr<Backend> loopback_harness() { return std::make_unique<Harness>(); }

}  // namespace shell::backends
