#include "shell/backends/webkit_window.hpp"

#include <fcntl.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/file.hpp"
#include "shell/assets/asset_resolution.hpp"
#include "shell/backends/glib_loop.hpp"

namespace shell::backends {
namespace {

constexpr const char* kMessageChannel = "kelvo";
// The page reports its theme mode here at every start and on every change.
constexpr const char* kThemeChannel = "kelvo-theme";

// Development builds (CMake option KELVO_DEV_SERVER) show the page from the front end's
// development server (`npm run dev` in ui/) and count its origin as the application's own.
#ifdef KELVO_DEV_SERVER_URL
constexpr std::string_view kDevServer = KELVO_DEV_SERVER_URL;
#else
constexpr std::string_view kDevServer;
#endif

template <class T>
struct GObjectDeleter {
  void operator()(T* p) const {
    if (p) g_object_unref(p);
  }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter<T>>;

// The path of a URI of the page scheme, still percent-encoded, without query or fragment.
std::string request_path(const char* uri) {
  std::string text = uri ? uri : "";
  const std::string origin = kPageOrigin;
  std::string rest = text.rfind(origin, 0) == 0 ? text.substr(origin.size()) : std::string();
  rest = rest.substr(0, rest.find_first_of("?#"));
  return rest.empty() ? "/" : rest;
}

std::string start_uri(const WindowConfig& options) {
  const std::string origin = kDevServer.empty() ? kPageOrigin : std::string(kDevServer);
  return origin + "/" + options.url;
}

class WindowShell;

// One window and its web view; lives as long as the program.
struct PageWindow : PageTextSink {
  Application* app = nullptr;
  WindowShell* shell = nullptr;
  WindowConfig options;
  std::weak_ptr<PageWindow> self;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;

 protected:
  void send_text(const std::string& text) override {
    if (!view) return;
    const std::string script = "window.__kelvo_dispatch && window.__kelvo_dispatch(" + text + ");";
    webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
  }
};

class WindowShell : public Backend {
 public:
  Opening open(std::shared_ptr<Application> app) override;
  OwnPages own_pages() const override { return {kPageOrigin, std::string(kDevServer)}; }
  std::function<void()> waker(LoopQueue& queue) override { return main_loop_waker(queue); }
  int run_loop() override;

  std::shared_ptr<Application> app;
  std::vector<std::shared_ptr<PageWindow>> windows;
  int open_count = 0;
};

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  auto* app = static_cast<Application*>(data);
  const std::string path = request_path(webkit_uri_scheme_request_get_uri(request));
  auto asset = resolve_asset_request(app->context().assets, path);
  if (!asset) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, asset.error().c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto& served = *asset;
  const auto size = static_cast<gint64>(served.body.size());
  GBytes* bytes = g_bytes_new(served.body.data(), served.body.size());
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_content_type(response.get(), served.content_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

gboolean on_page_call(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                      gpointer data) {
  auto* page = static_cast<PageWindow*>(data);
  // Read in place, since a file being written may be megabytes; with its length, since a text
  // sent after the call's line may hold NUL characters.
  const std::unique_ptr<GBytes, void (*)(GBytes*)> bytes(
      jsc_value_is_string(value) ? jsc_value_to_string_as_bytes(value) : nullptr, g_bytes_unref);
  gsize size = 0;
  const char* chars =
      bytes ? static_cast<const char*>(g_bytes_get_data(bytes.get(), &size)) : nullptr;
  const std::string_view message(chars ? chars : "", chars ? size : 0);
  // Local only while the view shows the application's own scheme.
  const char* uri = webkit_web_view_get_uri(page->view);
  const IncomingCall call{page->options.label, uri ? uri : "",
                          std::weak_ptr<PageWindow>(page->self), message};
  // The answer may come later (file-system calls run off this thread); it is always given on
  // this thread.
  JSCContext* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  webkit_script_message_reply_ref(reply);
  answer_page_call(*page->app, *page->shell, call, [context, reply](const std::string& text) {
    JSCValue* result = jsc_value_new_string(context, text.c_str());
    webkit_script_message_reply_return_value(reply, result);
    g_object_unref(result);
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  });
  return TRUE;
}

// A file dropped on the window would otherwise replace the page with that file.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri && g_str_has_prefix(uri, "file:")) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

void on_window_destroyed(GtkWidget*, gpointer data) {
  auto* page = static_cast<PageWindow*>(data);
  page->view = nullptr;
  page->window = nullptr;
  if (--page->shell->open_count == 0) gtk_main_quit();
}

// The page's background in its light and dark palettes (ui/src/app.css), shown by the window
// and the web view until the page paints, so the first frame is not a blank grey. The web process
// takes a while to draw its first frame, so the page's own head cannot decide that frame: the
// theme mode the page last reported does, with the system preference for "system" or none yet.
constexpr GdkRGBA kLightBackground = {251 / 255.0, 252 / 255.0, 253 / 255.0, 1.0};
constexpr GdkRGBA kDarkBackground = {11 / 255.0, 13 / 255.0, 18 / 255.0, 1.0};

bool system_prefers_dark() {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return false;
  gboolean prefer_dark = FALSE;
  gchar* theme = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
               &theme, nullptr);
  std::string name = theme ? theme : "";
  g_free(theme);
  for (auto& c : name) c = static_cast<char>(g_ascii_tolower(c));
  return prefer_dark || name.ends_with("-dark") || name.ends_with(":dark");
}

// Beside the application's other caches ($XDG_CACHE_HOME joined with the identifier, which also
// names the local data directory).
std::optional<std::filesystem::path> theme_file(const Application& app) {
  const auto& data = app.context().local_data_dir;
  if (!data) return std::nullopt;
  return std::filesystem::path(g_get_user_cache_dir()) / data->filename() / "window-theme";
}

std::string read_theme_mode(const std::optional<std::filesystem::path>& file) {
  if (!file) return {};
  std::ifstream in(*file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void paint_page_background(GtkWidget* window, WebKitWebView* view, const std::string& mode) {
  const bool dark = mode == "dark" || (mode != "light" && system_prefers_dark());
  const GdkRGBA& colour = dark ? kDarkBackground : kLightBackground;
  webkit_web_view_set_background_color(view, &colour);
  GObjectPtr<GtkCssProvider> css(gtk_css_provider_new());
  gchar* rgba = gdk_rgba_to_string(&colour);
  const std::string rule = std::string("window { background-color: ") + rgba + "; }";
  g_free(rgba);
  gtk_css_provider_load_from_data(css.get(), rule.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window),
                                 GTK_STYLE_PROVIDER(css.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

bool own_page_shown(const PageWindow& page) {
  const char* uri = webkit_web_view_get_uri(page.view);
  return uri && is_own_page(*page.shell, uri);
}

// Only the application's own page may set it, and only to one of the three modes.
void on_theme_reported(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* page = static_cast<PageWindow*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!page->view || !own_page_shown(*page) || !jsc_value_is_string(value)) return;
  char* text = jsc_value_to_string(value);
  const std::string mode = text;
  g_free(text);
  if (mode != "light" && mode != "dark" && mode != "system") return;
  const auto file = theme_file(*page->app);
  if (!file || read_theme_mode(file) == mode) return;
  std::error_code ignored;
  std::filesystem::create_directories(file->parent_path(), ignored);
  // A failed write only costs the next start its first frame's colour.
  const platform::FileDescriptor dir(
      ::open(file->parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valid())
    (void)platform::replace_file_atomically(dir.get(), dir.get(), file->filename().string(), mode);
}

void set_default_icon(const std::optional<WindowIcon>& icon) {
  if (!icon || icon->width <= 0 || icon->height <= 0 ||
      icon->rgba.size() != static_cast<std::size_t>(icon->width) * icon->height * 4)
    return;
  GBytes* bytes = g_bytes_new(icon->rgba.data(), icon->rgba.size());
  GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_bytes(
      bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon->width, icon->height, icon->width * 4));
  g_bytes_unref(bytes);
  gtk_window_set_default_icon(pixbuf.get());
}

std::shared_ptr<PageWindow> open_window(WindowShell& shell, const WindowConfig& options) {
  auto page = std::make_shared<PageWindow>();
  page->app = shell.app.get();
  page->shell = &shell;
  page->options = options;
  page->self = page;

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content,
                   (std::string("script-message-with-reply-received::") + kMessageChannel).c_str(),
                   G_CALLBACK(on_page_call), page.get());
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kMessageChannel,
                                                                         nullptr);
  g_signal_connect(content, (std::string("script-message-received::") + kThemeChannel).c_str(),
                   G_CALLBACK(on_theme_reported), page.get());
  webkit_user_content_manager_register_script_message_handler(content, kThemeChannel);
  for (const auto& source : shell.app->page_scripts()) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }

  page->view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(content));
  g_object_unref(content);  // the view holds it
  g_signal_connect(page->view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  WebKitSettings* settings = webkit_web_view_get_settings(page->view);
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);

  page->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(page->window);
  gtk_window_set_title(window, options.title.c_str());
  // No position: the window manager places the window. No size limits either.
  gtk_window_set_default_size(window, static_cast<int>(options.width),
                              static_cast<int>(options.height));
  gtk_window_set_resizable(window, options.resizable);
  gtk_window_set_decorated(window, options.decorations);
  gtk_window_set_accept_focus(window, options.focus);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(page->view));
  paint_page_background(page->window, page->view, read_theme_mode(theme_file(*shell.app)));
  g_signal_connect(page->window, "destroy", G_CALLBACK(on_window_destroyed), page.get());

  webkit_web_view_load_uri(page->view, start_uri(options).c_str());
  if (options.visible) gtk_widget_show_all(page->window);
  ++shell.open_count;
  return page;
}

Opening WindowShell::open(std::shared_ptr<Application> application) {
  app = std::move(application);
  // Command-line arguments are not ours to read; GTK gets none.
  if (!gtk_init_check(nullptr, nullptr)) return platform::make_error("cannot open a display");

  WebKitWebContext* web = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(web, kPageScheme, serve_asset, app.get(), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
  webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPageScheme);

  quit_on_termination_signals([] { gtk_main_quit(); });
  set_default_icon(app->context().default_icon);
  for (const auto& options : app->context().windows) windows.push_back(open_window(*this, options));
  return PagesOpen{};
}

int WindowShell::run_loop() {
  if (open_count > 0) gtk_main();
  return 0;
}

}  // namespace

std::unique_ptr<Backend> window_backend() { return std::make_unique<WindowShell>(); }

}  // namespace shell::backends
