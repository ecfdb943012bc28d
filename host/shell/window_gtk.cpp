// The desktop window on Linux: GTK 3 and WebKitGTK 4.1. The interface comes
// from the embedded table through the custom scheme "korvel", registered as
// secure (so the page has crypto.subtle) and CORS-enabled; the web view keeps
// its storage, the interface's database included, in the user's data folder.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>

#include "app.h"
#include "assets/lookup.h"
#include "http/text.h"
#include "platform/folders.h"
#include "shell/browser_mode.h"
#include "shell/window.h"

namespace korvel::shell {

namespace {

constexpr const char* kScheme = "korvel";
// Must keep the prefix that on_decide_policy() lets through, or the first page would be refused.
constexpr const char* kStartUri = "korvel://app/index.html";
// The same name stands in the signal connected in run_window() and in the diagnostic script; the
// three change together.
constexpr const char* kMessageHandler = "korvel";

// Shared by the callbacks as a raw pointer. It lives on run_window()'s stack, which stays valid
// while gtk_main() runs.
struct WindowState {
  App* app = nullptr;
  WebKitWebView* view = nullptr;
  bool diagnostic = false;
  int exit_code = 0;
};

// Deletes the shared_ptr copy that on_scheme_request() made for one piece; the memory goes when
// the last copy does.
void release_kept(gpointer kept) { delete static_cast<std::shared_ptr<const void>*>(kept); }

// Serves one request of the custom scheme from the embedded files.
void on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  // The path comes percent-encoded. An invalid escape such as "%zz" gives null, then an empty
  // path, which is served as "/".
  char* decoded = g_uri_unescape_string(raw_path ? raw_path : "/", nullptr);
  std::string path = decoded ? decoded : "";
  g_free(decoded);
  http::Response response = static_response(path.empty() ? "/" : path);
  // Any other status ends as a load error, so the page sees a failed request and not a 404 answer.
  if (response.status != 200) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Fichier introuvable : %s", path.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The stream reads the answer's pieces where they lie (the embedded files
  // live as long as the program; anything else is held by `keep` until the
  // stream lets go of it); only the answer's own `body` is copied.
  const gsize size = response.size();
  GInputStream* stream = g_memory_input_stream_new();
  auto* memory = G_MEMORY_INPUT_STREAM(stream);
  if (!response.body.empty()) {
    // g_bytes_new copies: `response` is gone when this function returns, while WebKit may read the
    // stream later.
    GBytes* body = g_bytes_new(response.body.data(), response.body.size());
    g_memory_input_stream_add_bytes(memory, body);
    g_bytes_unref(body);
  }
  for (const auto piece : response.tail) {
    if (piece.empty()) continue;
    // Each piece carries its own shared_ptr copy, so the order in which the stream drops them does
    // not matter. Without `keep` the bytes are treated as static and are never freed.
    GBytes* bytes = response.keep ? g_bytes_new_with_free_func(piece.data(), piece.size(), release_kept,
                                                               new std::shared_ptr<const void>(response.keep))
                                  : g_bytes_new_static(piece.data(), piece.size());
    g_memory_input_stream_add_bytes(memory, bytes);
    g_bytes_unref(bytes);
  }
  WebKitURISchemeResponse* scheme_response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(scheme_response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(scheme_response, response.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", response.content_type.c_str());
  // Keeps the files out of the web view's cache, so a newer program does not show an older
  // interface.
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  for (const auto& [name, value] : response.extra_headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(scheme_response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, scheme_response);
  // WebKit holds its own references from here on; these two calls drop the ones taken at creation.
  g_object_unref(scheme_response);
  g_object_unref(stream);
}

// One host command from the page: {commande, args} → {ok, resultat|erreur}.
gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  // The command runs right here, on the GTK thread: the window does not redraw or react until
  // answer_message() returns.
  auto* state = static_cast<WindowState*>(data);
  char* text = jsc_value_to_json(value, 0);
  // Null or unreadable text becomes a default value, and answer_message() still produces the reply
  // the page's promise is waiting for.
  commands::Json message = korvel::text::parse_json(text ? text : "").value_or(commands::Json());
  g_free(text);
  const std::string json = commands::reply_text(commands::answer_message(state->app->registry, message));
  // A JavaScript value belongs to a context, so the reply is built in that of the message.
  JSCValue* result = jsc_value_new_from_json(jsc_value_get_context(value), json.c_str());
  webkit_script_message_reply_return_value(reply, result);
  g_object_unref(result);
  // TRUE tells WebKit that the reply has been dealt with.
  return TRUE;
}

// The window only ever shows the embedded interface: any other navigation
// (a link typed in a document, for instance) is refused.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  // Decisions about responses are left to WebKit; FALSE means its default handling applies.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri && g_str_has_prefix(uri, "korvel://app/")) {
    return FALSE;
  }
  // These schemes pass for both kinds of action, new windows included.
  if (uri && (g_str_has_prefix(uri, "about:") || g_str_has_prefix(uri, "blob:") || g_str_has_prefix(uri, "data:"))) {
    return FALSE;
  }
  // Ignoring the decision cancels the navigation, and TRUE keeps the default handler from deciding
  // again.
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// Diagnostic run (--diagnostic): reports whether the page is a secure context
// and whether the web view's IndexedDB kept the counter of the previous run,
// then closes.
constexpr const char* kDiagnosticScript = R"JS(
const ouvrir = () => new Promise((ok, ko) => {
  const r = indexedDB.open("korvel-diagnostic", 1);
  r.onupgradeneeded = () => r.result.createObjectStore("compteur");
  r.onsuccess = () => ok(r.result);
  r.onerror = () => ko(r.error);
});
const db = await ouvrir();
const lire = () => new Promise((ok, ko) => {
  const r = db.transaction("compteur").objectStore("compteur").get("lancements");
  r.onsuccess = () => ok(r.result ?? 0);
  r.onerror = () => ko(r.error);
});
const avant = await lire();
await new Promise((ok, ko) => {
  const t = db.transaction("compteur", "readwrite");
  t.objectStore("compteur").put(avant + 1, "lancements");
  t.oncomplete = () => ok();
  t.onerror = () => ko(t.error);
});
db.close();
let hote = null;
try {
  hote = await window.webkit.messageHandlers.korvel.postMessage({ commande: "commande_absente", args: {} });
} catch (e) { hote = String(e); }
return JSON.stringify({
  titre: document.title,
  contexteSecurise: window.isSecureContext,
  cryptoSubtle: typeof crypto.subtle === "object" && crypto.subtle !== null,
  lancementsPrecedents: avant,
  racine: (document.getElementById("root")?.textContent ?? "").slice(0, 80),
  hote,
});
)JS";

void on_diagnostic_done(GObject* source, GAsyncResult* result, gpointer data) {
  auto* state = static_cast<WindowState*>(data);
  GError* error = nullptr;
  // Null means that the script threw or its promise was rejected; `error` then says why.
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (value == nullptr) {
    std::cerr << "Diagnostic impossible : " << (error ? error->message : "erreur inconnue") << std::endl;
    if (error) g_error_free(error);
    // run_window() returns this value, so a script that calls the diagnostic can see the failure.
    state->exit_code = 1;
  } else {
    char* text = jsc_value_to_string(value);
    std::cout << (text ? text : "") << std::endl;
    g_free(text);
    g_object_unref(value);
  }
  // Both outcomes end the main loop, and with it the program's window.
  gtk_main_quit();
}

gboolean run_diagnostic(gpointer data) {
  auto* state = static_cast<WindowState*>(data);
  // The length -1 means that the script ends at its null character. The call returns at once; the
  // result arrives in on_diagnostic_done().
  webkit_web_view_call_async_javascript_function(state->view, kDiagnosticScript, -1, nullptr, nullptr, nullptr, nullptr,
                                                 on_diagnostic_done, state);
  // Removes the timer, which would otherwise run the diagnostic again every 1.5 seconds.
  return G_SOURCE_REMOVE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* state = static_cast<WindowState*>(data);
  // Leave the interface a moment to render its first screen.
  if (event == WEBKIT_LOAD_FINISHED && state->diagnostic) g_timeout_add(1500, run_diagnostic, state);
}

// The caller owns the reference returned. A missing or undecodable logo gives null, and the window
// then keeps the default icon.
GdkPixbuf* window_icon() {
  auto logo = assets::lookup("/medias/logos/logo-lustrado-256.png");
  if (!logo) return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GdkPixbuf* icon = nullptr;
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(logo->bytes.data()), logo->bytes.size(),
                              nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    // The loader owns this image; without a reference of our own it would go with the loader
    // below.
    icon = gdk_pixbuf_loader_get_pixbuf(loader);
    if (icon) g_object_ref(icon);
  }
  g_object_unref(loader);
  return icon;
}

}  // namespace

// Prepares the storage and the scheme, then the message handler, then the view that uses them, and
// loads the page last. The web view's callbacks run inside gtk_main(), on this thread.
int run_window(App& app, int argc, char** argv) {
  WindowState state;
  state.app = &app;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--diagnostic") == 0) state.diagnostic = true;
  }
  // GTK is shown the program name alone, so it does not interpret the program's own options.
  int gtk_argc = 1;
  char** gtk_argv = argv;
  if (!gtk_init_check(&gtk_argc, &gtk_argv)) {
    // Nothing has been created yet, so there is nothing to release.
    throw std::runtime_error("aucun affichage graphique disponible (lancez avec --navigateur)");
  }
  g_set_prgname(kAppIdentifier);
  g_set_application_name(kProductName);
  // WM_CLASS is the identifier whatever name the program was started under:
  // the menu entry's StartupWMClass (and its file name) match it.
  gdk_set_program_class(kAppIdentifier);

  // A fixed folder is what makes IndexedDB survive from one run to the next; changing it would
  // make the interface start with an empty database.
  const std::string data_dir = platform::webview_data_folder().string();
  const std::string cache_dir = (platform::webview_data_folder() / "cache").string();
  WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data_manager);
  // Before the first load, which could not find the page without it.
  webkit_web_context_register_uri_scheme(context, kScheme, on_scheme_request, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Connected before the handler is registered, so no message can arrive unheard. The part after
  // "::" is the handler's name.
  g_signal_connect(content, "script-message-with-reply-received::korvel", G_CALLBACK(on_script_message), &state);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kMessageHandler, nullptr);

  // Both objects can be given only at construction. The new view has a floating reference, which
  // the window takes over when the view is added to it; hence no unref at the end.
  state.view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(state.view);
  // The variable's presence counts, not its value: "0" turns the tools on as well.
  webkit_settings_set_enable_developer_extras(settings, platform::env("KORVEL_OUTILS_DEV").has_value());
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  g_signal_connect(state.view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(state.view, "load-changed", G_CALLBACK(on_load_changed), &state);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(window, "main");
  gtk_window_set_role(GTK_WINDOW(window), "main");
  gtk_window_set_title(GTK_WINDOW(window), kProductName);
  // The same size as kWindowWidth and kWindowHeight in browser_window.h, written here separately:
  // change both.
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  gtk_window_set_resizable(GTK_WINDOW(window), TRUE);
  GdkGeometry limits{};
  // A minimum only; the user may enlarge the window freely.
  limits.min_width = 360;
  limits.min_height = 560;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &limits, GDK_HINT_MIN_SIZE);
  if (GdkPixbuf* icon = window_icon()) {
    gtk_window_set_icon(GTK_WINDOW(window), icon);
    // The window keeps its own reference to the icon.
    g_object_unref(icon);
  }
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(state.view));
  // Closing the window destroys it, which makes gtk_main() return.
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  webkit_web_view_load_uri(state.view, kStartUri);
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(GTK_WIDGET(state.view));
  // Blocks until the window is closed or the diagnostic ends.
  gtk_main();

  // Drops the references held here since creation.
  g_object_unref(content);
  g_object_unref(context);
  g_object_unref(data_manager);
  // Zero unless the diagnostic script failed.
  return state.exit_code;
}

}  // namespace korvel::shell
