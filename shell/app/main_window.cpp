/*
 * Starts the window mode: it builds the shared context, opens one GTK window around a WebKit view,
 * runs the event loop and turns the outcome into an exit status or a restart. The context is
 * finished before GTK starts, and it must outlive the window, which keeps a reference to it.
 * Within the window, the scheme and the bridge are set up before the first page loads. Closing the
 * window ends the loop, after which the window is torn down before any restart.
 */
#include "shell/app/main_window.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <iostream>

#include "shell/app/scheme.hpp"
#include "shell/core/bridge/commands.hpp"
#include "shell/core/config/app_config.hpp"

namespace tillora::shell::app {
namespace {

// Exit status of every fatal stop.
constexpr int kFatalExit = 101;
// The context is built on a thread with a stack this large.
constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

// std::exit does not unwind the stack, so destructors of locals such as the window do not run on
// this path.
[[noreturn]] void fatal(const std::string& message) {
  std::cerr << message << "\n";
  std::exit(kFatalExit);
}

// An empty variable counts as unset. With XDG_DATA_HOME=/srv/data the result is /srv/data/ plus
// the identifier; without it and with HOME=/home/u it is /home/u/.local/share/ plus the
// identifier. /tmp stands in when HOME is missing too.
std::string user_dir(const char* env, const char* fallback_under_home) {
  if (const char* v = std::getenv(env); v && *v) return std::string(v) + "/" + std::string(config::kIdentifier);
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "/tmp") + "/" + fallback_under_home + "/" +
         std::string(config::kIdentifier);
}

// Carries input and result between run_desktop and the worker. It lives on run_desktop's stack, so
// the thread must be joined before that function returns.
struct ContextJob {
  const assets::AssetStore* store;
  std::unique_ptr<AppContext> result;
  bool failed = false;
};

void* build_context_thread(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  try {
    // No exception may leave a thread's start function, as that would end the process. The failure
    // is recorded here and reported after the join.
    job->result = build_context(*job->store);
  } catch (...) {
    job->failed = true;
  }
  return nullptr;
}

// Hands WebDriver the existing view instead of making a new one. The view has to be created with
// is-controlled-by-automation set for WebKit to accept it.
WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer self) {
  return static_cast<DesktopWindow*>(self)->web_view();
}

// A WebDriver session drives the one window that already exists.
void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, std::string(config::kProductName).c_str());
  // The version is written as literals here, not read from the config.
  webkit_application_info_set_version(info, 3, 11, 423);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), self);
}

}  // namespace

// The context only borrows the store, so the store must outlive it.
std::unique_ptr<AppContext> build_context(const assets::AssetStore& store) {
  auto ctx = std::make_unique<AppContext>();
  ctx->assets = &store;
  ctx->commands = bridge::make_command_table();
#ifdef TILLORA_SHELL_DEV_PAGES
  // Development builds show the dev server's pages in place of the store.
  auto caps = ctx->access.capabilities();
  // The local flag is false, so this entry covers only addresses that start with the dev address.
  // The rules are rebuilt from the extended copy, which keeps the existing capabilities.
  caps.push_back({"development", {"main"}, false, {std::string(config::kDevPageAddress) + "*"},
                  bridge::granted_operations()});
  ctx->access = bridge::AccessRules(std::move(caps));
#endif
  return ctx;
}

std::string start_page_url() {
#ifdef TILLORA_SHELL_DEV_PAGES
  return std::string(config::kDevPageAddress);
#else
  return std::string(config::kAppOrigin) + "/" + std::string(config::kMainWindow.start_page);
#endif
}

// Order matters here: the scheme and automation are set on the context before the view uses it,
// and the load comes last so that the first page finds everything in place.
DesktopWindow::DesktopWindow(AppContext& ctx, const WindowOptions& options)
    : ctx_(ctx), label_(config::kMainWindow.label), automation_(options.automation) {
  const std::string data_dir = options.data_dir.empty() ? user_dir("XDG_DATA_HOME", ".local/share") : options.data_dir;
  const std::string cache_dir = options.cache_dir.empty() ? user_dir("XDG_CACHE_HOME", ".cache") : options.cache_dir;
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(data);
  // The context holds its own reference to the data manager, so this one can go.
  g_object_unref(data);
  register_app_scheme(context_, ctx.assets);
  if (automation_) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }

  // Both properties can only be given at construction, hence g_object_new. Sinking the floating
  // reference makes it ours, so the view outlives its removal from the window.
  view_ = WEBKIT_WEB_VIEW(g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                                         "is-controlled-by-automation", automation_,
                                                         nullptr)));
  bridge_ = std::make_unique<Bridge>(ctx, label_);
  bridge_->attach(view_);

  const auto& cfg = config::kMainWindow;
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  // GTK owns top-level windows and drops them on close. This extra reference keeps window_ a valid
  // pointer until the destructor, even after the user has closed the window.
  g_object_ref(window_);
  const std::string title(cfg.title);
  gtk_window_set_title(window_, title.c_str());
  gtk_window_set_default_size(window_, cfg.width, cfg.height);
  GdkGeometry hints{};
  hints.min_width = cfg.min_width;
  hints.min_height = cfg.min_height;
  gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(GTK_WIDGET(window_));
  load(options.start_url.empty() ? start_page_url() : options.start_url);
}

DesktopWindow::~DesktopWindow() {
  // Disconnected first, because gtk_widget_destroy below would otherwise emit "destroy" and call
  // gtk_main_quit with no loop running. The bridge then goes while the view it was attached to
  // still exists.
  g_signal_handlers_disconnect_by_func(window_, reinterpret_cast<gpointer>(gtk_main_quit), nullptr);
  bridge_.reset();
  gtk_widget_destroy(GTK_WIDGET(window_));
  g_object_unref(window_);
  g_object_unref(view_);
  g_object_unref(context_);
}

void DesktopWindow::load(const std::string& url) { webkit_web_view_load_uri(view_, url.c_str()); }

void run_setup(AppContext& ctx, DesktopWindow* window) {
  // The null test must come first, as the other two read through the pointer. fatal does not
  // return, so the code below can rely on both window and view.
  if (!window || !window->web_view() || window->label() != config::kMainWindow.label)
    fatal("The main window's web view was not found.");
  GtkWindow* w = window->window();
  const auto& cfg = config::kMainWindow;
  // 1. The minimum size, so the window can never be made smaller.
  GdkGeometry hints{};
  hints.min_width = cfg.min_width;
  hints.min_height = cfg.min_height;
  gtk_window_set_geometry_hints(w, nullptr, &hints, GDK_HINT_MIN_SIZE);
  // 2. Show it, 3. centre it for when it is restored from maximised,
  // 4. maximise, 5. bring it to the front with the keyboard focus.
  gtk_widget_show_all(GTK_WIDGET(w));
  gtk_window_set_position(w, GTK_WIN_POS_CENTER);
  gtk_window_maximize(w);
  gtk_window_present(w);
  // Then the update check, which runs on its own and is not waited for.
  if (ctx.start_update_check) ctx.start_update_check(*window);
}

int run_desktop(int argc, char** argv, const assets::AssetStore& store) {
  // 1. Build the context on a worker thread with a large stack; wait for it.
  ContextJob job{&store, nullptr};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStackBytes);
  pthread_t thread;
  // pthread_create returns its error code directly. On failure there is no thread to join, so the
  // program stops before the join.
  const int rc = pthread_create(&thread, &attr, build_context_thread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) fatal("Unable to create a thread with an 8 MiB stack to build the application context.");
  // The join also makes the worker's writes to job visible here, so result and failed may be read
  // without a lock.
  pthread_join(thread, nullptr);
  if (job.failed || !job.result) {
    std::cerr << "The generated application context panicked during its creation.\n";
    return kFatalExit;
  }
  AppContext& ctx = *job.result;
  // A rejected blob is reported but not fatal: the window still opens, and requests to the app
  // scheme get a 404.
  if (!store.load_error().empty()) std::cerr << store.load_error() << "\n";

  // 2. Run the application: the window, the set-up callback, the event loop.
  if (!gtk_init_check(&argc, &argv))
    fatal("An error occurred while running the application: cannot open the display");
  g_set_prgname(std::string(config::kBinaryName).c_str());
  g_set_application_name(std::string(config::kProductName).c_str());
  bool restart = false;
  {
    WindowOptions options;
    // GTK has already removed the options it recognises from argv. Index 0, the program name, is
    // skipped.
    for (int i = 1; i < argc; ++i) options.automation = options.automation || std::string(argv[i]) == "--automation";
    DesktopWindow window(ctx, options);
    run_setup(ctx, &window);
    gtk_main();
    // Read inside the block because the bridge is destroyed with the window at its end.
    restart = window.bridge().restart_requested();
  }
  // 3. A restart asked for by the pages starts the program afresh.
  if (restart) {
    // execv only returns on failure, so the fatal call needs no test. The new process gets the
    // same arguments, less those GTK removed, so --automation carries over.
    execv("/proc/self/exe", argv);
    fatal(std::string("An error occurred while running the application: restart failed"));
  }
  return 0;
}

}  // namespace tillora::shell::app
