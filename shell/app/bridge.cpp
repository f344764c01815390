/*
 * Carries calls from a web page to native code and the answers back. The page script posts a JSON
 * text, on_message wraps WebKit's reply object, and handle() parses the text, checks the page's
 * address against the access rules and passes it to the command table ("cmd") or to the
 * operations_ map ("op"). Events take the other way: emit() runs a line of script that calls the
 * page's __dispatch. attach() has to run before the first page loads, and the AppContext must
 * outlive the Bridge, which keeps a reference to it.
 */
#include "shell/app/bridge.hpp"

#include <boost/json.hpp>

#include <cstdlib>
#include <memory>

#include "shell/core/config/app_config.hpp"

namespace tillora::shell::app {
namespace {

namespace json = boost::json;

// Name of the script message handler the page script posts to.
constexpr const char* kHandlerName = "tillora";

// The page side. Every call is one postMessage of a JSON text; the native
// side answers {"ok":true,"value":…} or {"ok":false,"error":"…"}, and a
// rejection carries the error as a plain string, as the pages expect.
constexpr const char* kPageScript = R"JS((function () {
  if (window.__TILLORA__) return;
  var handler = window.webkit && window.webkit.messageHandlers &&
      window.webkit.messageHandlers.tillora;
  if (!handler) return;
  function post(message) {
    return handler.postMessage(JSON.stringify(message)).then(function (text) {
      var answer = JSON.parse(text);
      if (answer.ok) return answer.value;
      throw answer.error;
    });
  }
  function op(name, args) {
    return post({ op: name, args: args === undefined ? null : args });
  }
  var listeners = new Map();
  var nextId = 1;
  function unlisten(event, id) {
    listeners.delete(id);
    return op('event.unlisten', { event: event, id: id });
  }
  var bridge = {
    invoke: function (command, args) {
      return post({ cmd: String(command), args: args === undefined ? null : args });
    },
    app: {
      getName: function () { return op('app.name'); },
      getVersion: function () { return op('app.version'); },
      getIdentifier: function () { return op('app.identifier'); }
    },
    event: {
      listen: function (event, handler) {
        return op('event.listen', { event: event }).then(function () {
          var id = nextId++;
          listeners.set(id, { event: event, handler: handler });
          return function () { return unlisten(event, id); };
        });
      },
      unlisten: unlisten,
      emit: function (event, payload) {
        return op('event.emit', { event: event, payload: payload === undefined ? null : payload });
      },
      emitTo: function (target, event, payload) {
        return op('event.emit_to', { target: target, event: event,
                                     payload: payload === undefined ? null : payload });
      }
    },
    opener: { openUrl: function (url) { return op('opener.open_url', { url: url }); } },
    process: { relaunch: function () { return op('process.restart'); } },
    updater: {
      check: function () { return op('updater.check'); },
      download: function () { return op('updater.download'); },
      install: function () { return op('updater.install'); },
      downloadAndInstall: function () { return op('updater.download_and_install'); }
    }
  };
  Object.defineProperty(bridge, '__dispatch', {
    value: function (event, payload) {
      listeners.forEach(function (l) {
        if (l.event !== event) return;
        try { l.handler({ event: event, payload: payload }); } catch (e) { console.error(e); }
      });
    }
  });
  Object.freeze(bridge.app); Object.freeze(bridge.event); Object.freeze(bridge.opener);
  Object.freeze(bridge.process); Object.freeze(bridge.updater); Object.freeze(bridge);
  Object.defineProperty(window, '__TILLORA__', { value: bridge, enumerable: true });
})();)JS";

// The keys must match what post() in the page script reads: with "ok" true its promise resolves to
// "value", otherwise it throws "error".
std::string ok_text(const json::value& value) {
  json::object o;
  o["ok"] = true;
  o["value"] = value;
  return json::serialize(o);
}

std::string error_text(std::string_view message) {
  json::object o;
  o["ok"] = false;
  o["error"] = message;
  return json::serialize(o);
}

// Keeps a pending reply (and the JavaScript context to build it in) alive
// until the answer is ready, however long a print takes.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  // WebKit lends both objects only for the length of the signal, so each gets a reference of its
  // own here. Copying is deleted because a second destructor would drop the same references again.
  PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
  void send(const std::string& text) {
    // Serialized JSON escapes control characters, so the text has no raw NUL byte at which c_str()
    // would end early.
    JSCValue* value = jsc_value_new_string(context, text.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
  }
};

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer user_data) {
  auto* self = static_cast<Bridge*>(user_data);
  // Shared ownership lets the reply callback be copied, as std::function requires; the last copy
  // to go releases the WebKit objects.
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(message));
  std::string text;
  // A message that is not a string leaves the text empty. That fails to parse in handle(), so the
  // page gets a "Malformed bridge message" error instead of a promise that never settles.
  if (jsc_value_is_string(message)) {
    gchar* raw = jsc_value_to_string(message);
    text = raw ? raw : "";
    g_free(raw);
  }
  self->handle(text, [pending](std::string answer) { pending->send(answer); });
  // TRUE tells WebKit that the message is dealt with, even when the answer is sent later.
  return TRUE;
}

// Addresses the system's default handler may open for a page: web pages,
// mail and telephone links. Anything else (files, other programs' schemes)
// could start programs on the page's say-so.
bool is_openable(std::string_view url) {
  for (std::string_view scheme : {"https://", "http://", "mailto:", "tel:"})
    if (url.size() > scheme.size() && url.substr(0, scheme.size()) == scheme) return true;
  return false;
}

// Gives an empty string when args is not an object, the key is absent or its value is not a
// string. Both callers answer an empty string with an error, so they need no separate check.
std::string string_arg(const json::value& args, std::string_view key) {
  if (const auto* obj = args.if_object())
    if (const auto* v = obj->if_contains(key))
      if (const auto* s = v->if_string()) return std::string(*s);
  return {};
}

struct MainLoopTask {
  std::function<void()> fn;
};

gboolean run_task(gpointer data) {
  static_cast<MainLoopTask*>(data)->fn();
  // Removing the source after its first run makes the task run once only.
  return G_SOURCE_REMOVE;
}

// Called by GLib when it is done with the task; the temporary unique_ptr takes back the ownership
// that post_to_main released.
void free_task(gpointer data) { std::unique_ptr<MainLoopTask>(static_cast<MainLoopTask*>(data)); }

}  // namespace

void post_to_main(std::function<void()> fn) {
  auto task = std::make_unique<MainLoopTask>(MainLoopTask{std::move(fn)});
  // On the thread that owns the main context GLib runs the task at once, before this call returns;
  // from another thread it is queued for the loop. Callers must therefore not count on fn running
  // later.
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_task, task.release(), free_task);
}

const char* Bridge::page_script() { return kPageScript; }

// Fills operations_ with the built-in framework operations. Several of them capture this, which is
// one reason why a Bridge cannot be copied.
Bridge::Bridge(AppContext& ctx, std::string window_label)
    : ctx_(ctx), window_label_(std::move(window_label)) {
  runtime_.pool = ctx_.pool.get();
  // Gives the command layer a way back to the GTK main loop from the pool's threads.
  runtime_.post = post_to_main;
  // Makes an operation that ignores its arguments and answers with the same stored value each
  // time.
  auto fixed = [](json::value v) {
    return [v](const json::value&, bridge::ReplyFn reply) { reply(v); };
  };
  operations_["app.name"] = fixed(json::value(std::string(config::kProductName)));
  operations_["app.version"] = fixed(json::value(std::string(config::kVersion)));
  operations_["app.identifier"] = fixed(json::value(std::string(config::kIdentifier)));
  // Listeners live in the page; registering only needs the permission.
  operations_["event.listen"] = fixed(json::value(nullptr));
  operations_["event.unlisten"] = fixed(json::value(nullptr));
  auto emit_back = [this](const json::value& args, bridge::ReplyFn reply) {
    const std::string event = string_arg(args, "event");
    if (event.empty()) return reply(fail("event.emit needs an event name"));
    // as_object() cannot throw here: a non-empty event name was found, so args is an object. A
    // missing payload is sent to the listeners as null.
    const json::value* payload = args.as_object().if_contains("payload");
    emit(event, payload ? *payload : json::value(nullptr));
    reply(json::value(nullptr));
  };
  operations_["event.emit"] = emit_back;
  operations_["event.emit_to"] = emit_back;  // one window: every target is this page
  operations_["opener.open_url"] = [](const json::value& args, bridge::ReplyFn reply) {
    const std::string url = string_arg(args, "url");
    if (!is_openable(url)) return reply(fail("Not allowed to open '" + url + "'"));
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
      // The text is copied before g_clear_error frees the GError that holds it.
      std::string message = error ? error->message : "unknown error";
      g_clear_error(&error);
      return reply(fail("Failed to open '" + url + "': " + message));
    }
    reply(json::value(nullptr));
  };
  operations_["process.restart"] = [this](const json::value&, bridge::ReplyFn reply) {
    // The flag is set and the page answered before the loop is told to quit, since the posted task
    // may run at once and main() reads the flag after the loop ends.
    restart_requested_ = true;
    reply(json::value(nullptr));
    post_to_main([] { gtk_main_quit(); });
  };
}

Bridge::~Bridge() {
  // The signal handler holds a raw pointer to this object, so it is disconnected first, while the
  // manager is still referenced. If attach() never ran, both members are empty and nothing
  // happens.
  if (manager_ && handler_id_) g_signal_handler_disconnect(manager_, handler_id_);
  if (manager_) g_object_unref(manager_);
}

void Bridge::attach(WebKitWebView* view) {
  view_ = view;
  // The extra reference keeps the manager alive until the destructor has disconnected the handler,
  // even if the view is destroyed earlier. The view itself is not referenced.
  manager_ = WEBKIT_USER_CONTENT_MANAGER(g_object_ref(webkit_web_view_get_user_content_manager(view)));
  WebKitUserScript* script =
      webkit_user_script_new(kPageScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager_, script);
  webkit_user_script_unref(script);
  add_backend_config_script();
  // The name "tillora" appears in three places that must agree: kHandlerName, the signal detail
  // below and messageHandlers.tillora in the page script.
  webkit_user_content_manager_register_script_message_handler_with_reply(manager_, kHandlerName,
                                                                          nullptr);
  handler_id_ = g_signal_connect(manager_, "script-message-with-reply-received::tillora",
                                 G_CALLBACK(on_message), this);
}

void Bridge::add_backend_config_script() {
  // `./tillora run` says where the local backend is; the embedded pages read
  // it before they create their backend client. Only our own pages get it.
  const char* url = std::getenv("TILLORA_URL");
  const char* anon_key = std::getenv("TILLORA_ANON_KEY");
  // If either variable is unset or empty, no script is added at all, so a page never sees half a
  // configuration.
  if (url == nullptr || anon_key == nullptr || *url == '\0' || *anon_key == '\0') return;
  // Serializing as JSON quotes and escapes the values, so they cannot break out of the script.
  // With the values "u" and "k" the result is window.__TILLORA_CONFIG__ =
  // Object.freeze({"url":"u","anonKey":"k"});
  const std::string source =
      "window.__TILLORA_CONFIG__ = Object.freeze(" +
      json::serialize(json::object{{"url", url}, {"anonKey", anon_key}}) + ");";
  // The null entry ends the list. The page script above passes no list, which means every address.
  static const gchar* const kOwnPages[] = {"tillora://localhost/*", nullptr};
  WebKitUserScript* config =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kOwnPages, nullptr);
  webkit_user_content_manager_add_script(manager_, config);
  webkit_user_script_unref(config);
}

void Bridge::set_operation(const std::string& name, OperationFn fn) {
  operations_[name] = std::move(fn);
}

// Empty before attach() and while the view has no address; the access rules then judge the empty
// string.
std::string Bridge::current_url() const {
  const gchar* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
  return uri ? uri : "";
}

void Bridge::handle(std::string_view message, std::function<void(std::string)> reply) {
  // Turns a bridge reply, value or error, into the JSON text for the page. It copies the callback,
  // so it can be kept after handle() returns.
  auto answer = [reply](bridge::Reply r) {
    reply(r ? ok_text(r.value()) : error_text(r.error()));
  };
  boost::system::error_code ec;
  const json::value parsed = json::parse(message, ec);
  const json::object* msg = ec ? nullptr : parsed.if_object();
  if (!msg) return answer(fail("Malformed bridge message"));
  const json::value* args = msg->if_contains("args");
  // Stands in for a missing "args" key as JSON null, the same value the page script sends when a
  // call has no arguments.
  const json::value no_args;
  // The address comes from the view and not from the message, so a page cannot claim to be another
  // one.
  const std::string url = current_url();

  // "cmd" is tried first: a message with both keys as strings runs as a command, while a "cmd"
  // that is not a string falls through to "op".
  if (const auto* cmd = msg->if_contains("cmd"); cmd && cmd->is_string()) {
    const std::string name(cmd->as_string());
    // The application's commands have no entries in the access rules, but
    // only pages those rules trust may call them: a foreign page must not
    // print or open a cash drawer.
    if (!ctx_.access.is_trusted_page(window_label_, url))
      return answer(fail("Command " + name + " is not allowed on this page"));
    bridge::invoke(ctx_.commands, name, args ? *args : no_args, runtime_, answer);
    return;
  }
  if (const auto* op = msg->if_contains("op"); op && op->is_string()) {
    const std::string name(op->as_string());
    // Permission is checked before the lookup, so a page without it gets the same refusal whether
    // or not the operation exists.
    if (!ctx_.access.allows(window_label_, url, name))
      return answer(fail(name + " not allowed on this page"));
    const auto it = operations_.find(name);
    if (it == operations_.end()) return answer(fail(name + " is not available in this build"));
    // Operations are given an object in every case: the null that app.name sends becomes {}. It is
    // a local copy, so an operation that finishes later must copy what it needs.
    json::value op_args = args && args->is_object() ? *args : json::value(json::object());
    it->second(op_args, answer);
    return;
  }
  answer(fail("Malformed bridge message"));
}

void Bridge::emit(std::string_view event, const json::value& payload) {
  // Events are dropped silently when there is no view or when the page showing now may not listen.
  if (!view_ || !ctx_.access.allows(window_label_, current_url(), "event.listen")) return;
  // Name and payload go in as JSON literals: event "x" with payload {"n":1} ends in
  // __dispatch("x", {"n":1}); The && skips pages where the bridge object was not installed.
  const std::string script = "window.__TILLORA__ && window.__TILLORA__.__dispatch(" +
                             json::serialize(json::value(event)) + ", " + json::serialize(payload) +
                             ");";
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace tillora::shell::app
