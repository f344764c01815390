#pragma once
// The main window: a GTK window holding the web view, with the scheme and
// the bridge wired in, and the start-up sequence of the program.

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "shell/app/app_context.hpp"
#include "shell/app/bridge.hpp"

namespace tillora::shell::app {

struct WindowOptions {
  // Where the web view keeps storage and cache; the user's data directories
  // under the application identifier when empty.
  std::string data_dir;
  std::string cache_dir;
  // Loaded once the window is up; the embedded start page when empty.
  std::string start_url;
  // Lets WebKit's WebDriver drive the window (--automation).
  bool automation = false;
};

// The one window ("main"). Owns the web context, view and bridge.
class DesktopWindow {
 public:
  DesktopWindow(AppContext& ctx, const WindowOptions& options);
  DesktopWindow(const DesktopWindow&) = delete;
  DesktopWindow& operator=(const DesktopWindow&) = delete;
  ~DesktopWindow();

  const std::string& label() const { return label_; }
  GtkWindow* window() const { return window_; }
  WebKitWebView* web_view() const { return view_; }
  bool automation() const { return automation_; }
  Bridge& bridge() { return *bridge_; }
  void load(const std::string& url);

 private:
  AppContext& ctx_;
  std::string label_;
  WebKitWebContext* context_ = nullptr;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::unique_ptr<Bridge> bridge_;
  bool automation_ = false;
};

// Called once after the window exists: window adjustments, then the update
// check. Stops the program when the window is missing.
void run_setup(AppContext& ctx, DesktopWindow* window);

// The program's start-up for the window mode; returns the exit status.
int run_desktop(int argc, char** argv, const assets::AssetStore& store);

// The address the window starts on.
std::string start_page_url();

}  // namespace tillora::shell::app
