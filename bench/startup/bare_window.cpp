// The yardstick for start-up: a bare GTK window with a WebKit web view at the product window's
// size, showing a blank page that carries one line of text, so that "painted" is judged by the
// same pixel test as the product's home page.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

int main() {
  if (!gtk_init_check(nullptr, nullptr)) return 1;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1080, 720);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view),
                            "<!doctype html><p style=\"font: 2rem sans-serif\">Welcome back</p>",
                            "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
