// The window under a virtual X server: the embedded pages load through the
// scheme, pages reach native commands through the bridge, and the access
// rules keep foreign pages out. Saves a screenshot as a build artefact.

#include <gtest/gtest.h>

#include <unistd.h>

#include <boost/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "shell/app/embedded_assets.hpp"
#include "shell/app/main_window.hpp"
#include "shell/core/result.hpp"
#include "shell/tests/child_process.hpp"

namespace tillora::shell::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Longest wait for a page load or a script.
constexpr auto kPageTimeout = 60s;

// Xvfb for the whole run; tests skip when it cannot start.
class VirtualDisplay : public ::testing::Environment {
 public:
  // Empty means the display is usable. WindowTest::SetUp() reads it before each test and skips
  // with this text otherwise.
  static inline std::string skip_reason;

  void SetUp() override {
    if (!fs::exists("/usr/bin/Xvfb")) {
      skip_reason = "Xvfb is not installed";
      return;
    }
    // Xvfb writes the display number to fds[1] and SetUp() reads it from fds[0].
    int fds[2];
    if (::pipe(fds) != 0) {
      skip_reason = "pipe failed";
      return;
    }
    // -displayfd lets Xvfb pick a free display and tell us its number.
    pid_ = testing::spawn_server("/usr/bin/Xvfb",
                                 {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                  "1400x1000x24", "-nolisten", "tcp"},
                                 "/dev/null", fds[1]);
    ::close(fds[1]);
    if (pid_ <= 0) {
      ::close(fds[0]);
      skip_reason = "cannot start Xvfb";
      return;
    }
    // The parent's copy of the write end is closed by now. If Xvfb ends without reporting a
    // number, read() sees the end of the pipe and the loop stops instead of waiting forever;
    // `number` is then empty.
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (number.empty()) {
      skip_reason = "Xvfb did not report a display";
      return;
    }
    ::setenv("DISPLAY", (":" + number).c_str(), 1);
    // Has to come after DISPLAY is set, since GTK connects here. gtk_init_check() returns false on
    // failure, where gtk_init() would end the whole program.
    if (!gtk_init_check(nullptr, nullptr)) skip_reason = "cannot open display :" + number;
  }

  void TearDown() override { testing::stop_server(pid_); }

 private:
  pid_t pid_ = 0;
};

// Runs the main loop until `done` or the time-out.
template <typename Done>
bool spin_until(Done done, std::chrono::steady_clock::duration limit = kPageTimeout) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The loop's iteration call blocks until some event arrives. This 20 ms timer makes sure one
  // does, so `done` and the deadline are looked at again even when the page is quiet.
  const guint tick = g_timeout_add(20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (!done() && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(tick);
  // Asked once more, so a condition that became true in the last iteration counts as success even
  // if the deadline has passed.
  return done();
}

void spin_for(std::chrono::milliseconds d) {
  // Keeps the main loop running, unlike a sleep, so pages and native handlers go on working.
  // spin_until() applies its usual limit, so a wait longer than kPageTimeout would be cut short.
  const auto end = std::chrono::steady_clock::now() + d;
  spin_until([&] { return std::chrono::steady_clock::now() >= end; });
}

// Waits for the current load of `view` to finish.
bool wait_for_load(WebKitWebView* view) {
  // Start the load before calling this, as a view that is not loading returns true at once. True
  // means the load has ended, not that it succeeded; the tests check the page's content for that.
  return spin_until([view] { return !webkit_web_view_is_loading(view); });
}

// Runs `body` as an async function in the page; its value as JSON text, or
// "throw: <string>" when it throws.
Result<std::string> run_js(WebKitWebView* view, const std::string& body) {
  // Shared with the callback, which may come after a time-out.
  struct State {
    // Set last by the callback, when `json` or `error` has been filled in.
    bool done = false;
    std::string json;
    std::string error;
  };
  // Two owners share the state: this function and the callback. Whichever finishes last frees it,
  // so a late callback does not write into a stack frame that is gone.
  auto state = std::make_shared<State>();
  // The inner async function lets `body` use both await and return. The outer try turns a
  // rejection into an ordinary string result, so a test can compare it like any other answer.
  // `body` is pasted in front of the closing brace, so it must not end in a // comment.
  const std::string wrapped =
      "try { return JSON.stringify(await (async () => {" + body +
      "})()); } catch (e) { return JSON.stringify('throw: ' + (typeof e === 'string' ? e : String(e))); }";
  GCancellable* cancel = g_cancellable_new();
  // The user data is a heap copy of the shared_ptr, released to the callback, which becomes
  // responsible for deleting it.
  webkit_web_view_call_async_javascript_function(
      view, wrapped.c_str(), static_cast<gssize>(wrapped.size()), nullptr, nullptr, nullptr, cancel,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        // Takes the heap copy back, so it is deleted on every way out of the callback.
        std::unique_ptr<std::shared_ptr<State>> owner(static_cast<std::shared_ptr<State>*>(data));
        State& s = **owner;
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), res, &error);
        if (value) {
          gchar* text = jsc_value_to_string(value);
          // A body that returns nothing arrives here as the text `undefined`, which is not JSON.
          // js_string() parses the text, so its bodies must return a value.
          s.json = text ? text : "undefined";
          g_free(text);
          g_object_unref(value);
        } else {
          s.error = error ? error->message : "unknown error";
          g_clear_error(&error);
        }
        s.done = true;
      },
      std::make_unique<std::shared_ptr<State>>(state).release());
  const bool finished = spin_until([&] { return state->done; });
  // After a time-out the callback may still run later, with a cancellation error. It then touches
  // nothing but the shared State.
  if (!finished) g_cancellable_cancel(cancel);
  g_object_unref(cancel);
  if (!finished) return fail("script timed out");
  if (!state->error.empty()) return fail(state->error);
  return state->json;
}

// A string result, JSON-decoded.
std::string js_string(WebKitWebView* view, const std::string& body) {
  auto r = run_js(view, body);
  // `error: ` marks a script that could not be run or timed out, while `throw: ` from run_js()
  // marks one that ran and was rejected.
  if (!r) return "error: " + r.error();
  const auto v = boost::json::parse(r.value());
  // Values other than strings come back as JSON text, which is how the printing status object can
  // be compared as a whole.
  return v.is_string() ? std::string(v.as_string()) : boost::json::serialize(v);
}

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP() leaves SetUp() here, but TearDown() still runs, so that has to cope with
    // members that were never filled.
    if (!VirtualDisplay::skip_reason.empty()) GTEST_SKIP() << VirtualDisplay::skip_reason;
    char tmpl[] = "/tmp/tillora-window-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    blob_ = assets::pack(
        {{"/index.html", bytes("<!doctype html><title>Start</title><body>start page</body>")},
         {"/pos/index.html", bytes("<!doctype html><title>Till</title><body>till page</body>")},
         {"/app.js", bytes("window.appLoaded = 'yes';")},
         {"/module.html",
          bytes("<!doctype html><script type=module src=/app.js></script><body>m</body>")}},
        5);
    store_ = assets::AssetStore(blob_);
    ctx_ = build_context(store_);
    // Replaces the update check with a counter, so a test can see that run_setup() started it
    // without any check taking place.
    ctx_->start_update_check = [this](DesktopWindow&) { ++update_checks_; };
  }
  void TearDown() override {
    // The window was built from *ctx_ and must go before it. The directory goes last, because the
    // window keeps its data and cache there.
    window_.reset();
    ctx_.reset();
    // Empty when the test was skipped before a directory was made.
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  DesktopWindow& open(const std::string& url, const assets::AssetStore* store = nullptr) {
    // Must happen before the window is created below, as that starts loading `url`. Without a
    // store the pages packed in SetUp() are served.
    if (store) ctx_->assets = store;
    // Data and cache live in this test's own directory, so storage written by one test is not
    // there in the next.
    window_ = std::make_unique<DesktopWindow>(
        *ctx_, WindowOptions{(dir_ / "data").string(), (dir_ / "cache").string(), url});
    EXPECT_TRUE(wait_for_load(window_->web_view()));
    return *window_;
  }
  // Shows `html` as if it came from `origin`.
  void show_page_from(const std::string& html, const std::string& origin) {
    // The address given with the HTML sets the page's origin; nothing is fetched from it, so the
    // foreign pages need no network.
    webkit_web_view_load_html(window_->web_view(), html.c_str(), origin.c_str());
    ASSERT_TRUE(wait_for_load(window_->web_view()));
  }

  fs::path dir_;
  std::vector<std::uint8_t> blob_;
  assets::AssetStore store_;
  std::unique_ptr<AppContext> ctx_;
  std::unique_ptr<DesktopWindow> window_;
  int update_checks_ = 0;
};

TEST_F(WindowTest, WindowIsSetUpAsConfigured) {
  DesktopWindow& w = open("tillora://localhost/index.html");
  EXPECT_STREQ(gtk_window_get_title(w.window()), "Tillora POS");
  // The check belongs to run_setup() and not to opening the window: the counter reaches exactly 1
  // after this call.
  run_setup(*ctx_, &w);
  EXPECT_EQ(update_checks_, 1);
  // Asking for less than the minimum size gets the minimum.
  gtk_window_unmaximize(w.window());
  gtk_window_resize(w.window(), 800, 600);
  // The resize is carried out by the main loop, so the size is read after giving it time to run.
  // The virtual screen is 1400 × 1000, large enough for the 1024 × 768 minimum.
  spin_for(300ms);
  int width = 0, height = 0;
  gtk_window_get_size(w.window(), &width, &height);
  EXPECT_GE(width, 1024);
  EXPECT_GE(height, 768);
}

TEST_F(WindowTest, EmbeddedPagesLoadAndCallCommands) {
  DesktopWindow& w = open("tillora://localhost/index.html");
  WebKitWebView* v = w.web_view();
  EXPECT_EQ(js_string(v, "return document.body.textContent"), "start page");
  EXPECT_EQ(js_string(v, "return await window.__TILLORA__.invoke('cmd_get_platform')"), "linux");
  EXPECT_EQ(js_string(v, "return await window.__TILLORA__.invoke('cmd_usb_printing_status')"),
            R"({"usbdk_installed":true,"installer_available":false})");
  // Rejections carry the error as a plain string.
  EXPECT_EQ(js_string(v, "return await window.__TILLORA__.invoke('cmd_install_usb_printing_support', {})"),
            "throw: USB driver install is only required on Windows.");
  // An empty job shows that the payload reaches the printing code and that its error text comes
  // back unchanged, without needing a printer.
  EXPECT_EQ(js_string(v, "return await window.__TILLORA__.invoke('cmd_native_print', {payload: {printer_name: 'r', data: []}})"),
            "throw: Empty print data");
  EXPECT_EQ(js_string(v, "return await window.__TILLORA__.invoke('cmd_nope')"), "throw: Command cmd_nope not found");
  EXPECT_EQ(js_string(v, "return await window.__TILLORA__.app.getVersion()"), "3.11.423");

  // Routes: a folder's index page, and the start page for anything else.
  w.load("tillora://localhost/pos");
  ASSERT_TRUE(wait_for_load(v));
  EXPECT_EQ(js_string(v, "return document.body.textContent"), "till page");
  // No asset has this path, so the start page answers and the client's own router can deal with
  // the address. The query must not get in the way.
  w.load("tillora://localhost/customers/42?tab=notes");
  ASSERT_TRUE(wait_for_load(v));
  EXPECT_EQ(js_string(v, "return document.body.textContent"), "start page");
  // Module scripts need a JavaScript content type to run.
  w.load("tillora://localhost/module.html");
  ASSERT_TRUE(wait_for_load(v));
  // /app.js sets the variable when it runs. The wait gives the module script time to do so before
  // the value is read.
  EXPECT_EQ(js_string(v, "await new Promise(r => setTimeout(r, 200)); return window.appLoaded"), "yes");
}

TEST_F(WindowTest, StorageWorksOnTheAppScheme) {
  DesktopWindow& w = open("tillora://localhost/index.html");
  // The three parts of the answer are isSecureContext, the localStorage value and the name read
  // back from IndexedDB. The read starts after the write transaction has completed, so it cannot
  // miss the record.
  EXPECT_EQ(js_string(w.web_view(), R"(
      localStorage.setItem('tillora-pos-test', 'kept');
      const db = await new Promise((resolve, reject) => {
        const open = indexedDB.open('TilloraWindowTest', 1);
        open.onupgradeneeded = () => open.result.createObjectStore('things', { keyPath: 'id' });
        open.onsuccess = () => resolve(open.result);
        open.onerror = () => reject(open.error);
      });
      await new Promise((resolve, reject) => {
        const tx = db.transaction('things', 'readwrite');
        tx.objectStore('things').put({ id: 'a', name: 'till roll' });
        tx.oncomplete = resolve;
        tx.onerror = () => reject(tx.error);
      });
      const got = await new Promise((resolve) => {
        const req = db.transaction('things').objectStore('things').get('a');
        req.onsuccess = () => resolve(req.result.name);
      });
      return window.isSecureContext + ' ' + localStorage.getItem('tillora-pos-test') + ' ' + got;)"),
            "true kept till roll");
}

TEST_F(WindowTest, OnlyEmbeddedPagesAreToldWhereTheBackendIs) {
  ::setenv("TILLORA_URL", "http://127.0.0.1:54321", 1);
  ::setenv("TILLORA_ANON_KEY", "header.payload.signature", 1);
  // The context already exists at this point, so the variables are picked up while the window
  // opens. They are removed before the first check, which keeps a failure here from leaving them
  // set for later tests.
  open("tillora://localhost/index.html");
  ::unsetenv("TILLORA_URL");
  ::unsetenv("TILLORA_ANON_KEY");
  WebKitWebView* v = window_->web_view();
  EXPECT_EQ(js_string(v, "return window.__TILLORA_CONFIG__.url"), "http://127.0.0.1:54321");
  EXPECT_EQ(js_string(v, "return window.__TILLORA_CONFIG__.anonKey"), "header.payload.signature");
  // Loaded into the same window, so what differs is the page's origin and not the configuration.
  show_page_from("<!doctype html><body>elsewhere</body>", "https://foreign.example/");
  EXPECT_EQ(js_string(v, "return typeof window.__TILLORA_CONFIG__"), "undefined");
}

TEST_F(WindowTest, ForeignPagesAreRefused) {
  open("tillora://localhost/index.html");
  const std::string page = "<!doctype html><body>elsewhere</body>";
  show_page_from(page, "https://foreign.example/checkout");
  WebKitWebView* v = window_->web_view();
  // The page script is present on foreign pages too. The refusals below therefore come from the
  // check behind it and not from a missing object.
  EXPECT_EQ(js_string(v, "return typeof window.__TILLORA__"), "object");
  EXPECT_EQ(js_string(v, "return await window.__TILLORA__.updater.check()"),
            "throw: updater.check not allowed on this page");
  EXPECT_EQ(js_string(v, "return await window.__TILLORA__.app.getName()"),
            "throw: app.name not allowed on this page");
  EXPECT_EQ(js_string(v, "return await window.__TILLORA__.invoke('cmd_get_platform')"),
            "throw: Command cmd_get_platform is not allowed on this page");
  // Even straight to the message handler, bypassing the page script.
  EXPECT_EQ(js_string(v, R"(return JSON.parse(await window.webkit.messageHandlers.tillora.postMessage(
      JSON.stringify({cmd: 'cmd_native_print', args: {payload: {printer_name: 'x', data: [27, 112, 0]}}}))).error)"),
            "Command cmd_native_print is not allowed on this page");

  // The product web origin gets the granted operations, not others.
  show_page_from(page, "https://" TILLORA_PRODUCT_WEB_ORIGIN "/pos");
  EXPECT_EQ(js_string(v, "return await window.__TILLORA__.app.getName()"), "Tillora POS");
  // The answer differs from the refusal above: the operation passes the access check here and
  // fails later, because the build has no updater.
  EXPECT_EQ(js_string(v, "return await window.__TILLORA__.updater.check()"),
            "throw: updater.check is not available in this build");
  EXPECT_EQ(js_string(v, R"(return JSON.parse(await window.webkit.messageHandlers.tillora.postMessage(
      JSON.stringify({op: 'process.exit'}))).error)"),
            "process.exit not allowed on this page");
  EXPECT_EQ(js_string(v, "return await window.__TILLORA__.invoke('cmd_get_platform')"), "linux");
  // The operation itself is granted to this origin, but its argument is checked as well, and a
  // file: address is turned down.
  EXPECT_EQ(js_string(v, "return await window.__TILLORA__.opener.openUrl('file:///etc/passwd')"),
            "throw: Not allowed to open 'file:///etc/passwd'");
}

TEST_F(WindowTest, EventsReachListeners) {
  DesktopWindow& w = open("tillora://localhost/index.html");
  // In the first script below, listen() is awaited before emit(), so the listener is in place when
  // the event is sent, and `got` settles with the payload's table name.
  WebKitWebView* v = w.web_view();
  // A page's own emit travels through the native side and back.
  EXPECT_EQ(js_string(v, R"(
      let resolveGot;
      const got = new Promise((resolve) => { resolveGot = resolve; });
      await window.__TILLORA__.event.listen('tillora-db-updated', (e) => resolveGot(e.payload.table));
      await window.__TILLORA__.event.emit('tillora-db-updated', { table: 'sales' });
      return await got;)"),
            "sales");
  // A native event reaches a registered listener; after unlisten it does not.
  EXPECT_EQ(js_string(v, R"(
      window.updates = [];
      window.stop = await window.__TILLORA__.event.listen('update-available', (e) => window.updates.push(e.payload.version));
      return 'ok';)"),
            "ok");
  w.bridge().emit("update-available", boost::json::parse(R"({"version":"3.11.424"})"));
  // The event arrives in the page some time after emit() has returned, so the script polls every
  // 20 ms. It calls the stored unlisten function before it answers, which means the next event
  // finds no listener.
  EXPECT_EQ(js_string(v, R"(
      while (window.updates.length === 0) await new Promise(r => setTimeout(r, 20));
      await window.stop();
      return window.updates.join(',');)"),
            "3.11.424");
  w.bridge().emit("update-available", boost::json::parse(R"({"version":"3.11.425"})"));
  // Absence can be shown only by waiting: 200 ms gives a wrongly delivered event time to appear in
  // the list.
  spin_for(200ms);
  EXPECT_EQ(js_string(v, "return window.updates.join(',')"), "3.11.424");
}

TEST_F(WindowTest, ClientStartPageRendersAndScreenshotIsSaved) {
  const assets::AssetStore& embedded = embedded_asset_store();
  // Without a client build there is nothing to render, so the test is skipped and not failed.
  if (!embedded.find("/index.html")) GTEST_SKIP() << "the program was built without dist/";
  DesktopWindow& w = open("tillora://localhost/index.html", &embedded);
  run_setup(*ctx_, &w);
  WebKitWebView* v = w.web_view();
  // Give the client's scripts time to run and render their first screen.
  bool rendered = false;
  // Up to 300 rounds of 100 ms, about 30 seconds plus the time of the scripts, ending at the first
  // success.
  for (int i = 0; i < 300 && !rendered; ++i) {
    spin_for(100ms);
    // A page without #root counts as rendered once the document is complete; with #root it must
    // also have a child element. An error or a throw is not the text `true`, so it simply leads to
    // another round.
    rendered = js_string(v, "const r = document.getElementById('root'); "
                            "return String(document.readyState === 'complete' && (!r || r.childElementCount > 0))") == "true";
  }
  EXPECT_TRUE(rendered) << "the start page rendered nothing into #root";

  // Shared between the test and the snapshot callback in the same way as State in run_js(), as the
  // callback may come after the test has given up.
  struct Shot {
    bool done = false;
    cairo_surface_t* surface = nullptr;
  };
  auto shared_shot = std::make_shared<Shot>();
  webkit_web_view_get_snapshot(
      v, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        std::unique_ptr<std::shared_ptr<Shot>> owner(static_cast<std::shared_ptr<Shot>*>(data));
        (*owner)->surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), res, nullptr);
        (*owner)->done = true;
      },
      std::make_unique<std::shared_ptr<Shot>>(shared_shot).release());
  ASSERT_TRUE(spin_until([&] { return shared_shot->done; }));
  Shot& shot = *shared_shot;
  // The callback asks for no error details, so a failed snapshot shows up as a null surface.
  ASSERT_NE(shot.surface, nullptr);
  fs::create_directories(TILLORA_ARTIFACT_DIR);
  const std::string path = std::string(TILLORA_ARTIFACT_DIR) + "/shell-window.png";
  EXPECT_EQ(cairo_surface_write_to_png(shot.surface, path.c_str()), CAIRO_STATUS_SUCCESS);
  // The picture must be at least as wide as the window's minimum size.
  EXPECT_GE(cairo_image_surface_get_width(shot.surface), 1024);
  // The finish call handed over a reference to the surface, which is given back once the picture
  // is written and measured.
  cairo_surface_destroy(shot.surface);
  std::cout << "screenshot: " << path << "\n";
}

}  // namespace
}  // namespace tillora::shell::app

// The display environment must be registered before RUN_ALL_TESTS(), which runs its SetUp() ahead
// of the first test and its TearDown() after the last. GoogleTest owns the object and deletes it.
int main(int argc, char** argv) {
  // Line-buffered, so failures reach the log even if the process aborts.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new tillora::shell::app::VirtualDisplay);
  return RUN_ALL_TESTS();
}
