#pragma once
// The page-to-native bridge: a script that gives every page the global
// `window.__TILLORA__`, and the native side that answers its messages.
// Application commands and framework operations both arrive here; the
// access rules decide what a page may call.

#include <boost/json/value.hpp>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <string>

#include "shell/app/app_context.hpp"

namespace tillora::shell::app {

// Runs `fn` on the GTK main loop (from any thread).
void post_to_main(std::function<void()> fn);

class Bridge {
 public:
  using OperationFn = std::function<void(const boost::json::value& args, bridge::ReplyFn reply)>;

  Bridge(AppContext& ctx, std::string window_label);
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;
  ~Bridge();

  // Installs the page script and the message handler; call before loading.
  void attach(WebKitWebView* view);
  // Sends an event to the listeners of the current page, if that page may
  // listen to events at all.
  void emit(std::string_view event, const boost::json::value& payload);
  // Adds or replaces a framework operation (the updater registers its own).
  void set_operation(const std::string& name, OperationFn fn);

  // Handles one message text; `reply` receives the JSON reply text.
  void handle(std::string_view message, std::function<void(std::string)> reply);

  // Set by the "process.restart" operation; read by main() after the loop.
  bool restart_requested() const { return restart_requested_; }

  static const char* page_script();

 private:
  std::string current_url() const;
  // Hands the embedded pages the local backend's address and anonymous key.
  void add_backend_config_script();

  AppContext& ctx_;
  std::string window_label_;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* manager_ = nullptr;
  gulong handler_id_ = 0;
  bridge::Runtime runtime_;
  std::map<std::string, OperationFn, std::less<>> operations_;
  bool restart_requested_ = false;
};

}  // namespace tillora::shell::app
