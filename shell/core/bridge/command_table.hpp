#pragma once
// The registry of native commands the pages call by name, and how a call is
// carried out: arguments checked first, blocking work on the pool, the reply
// delivered on the bridge's own thread.

#include <boost/json/value.hpp>

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "shell/core/bridge/blocking_pool.hpp"
#include "shell/core/result.hpp"

namespace tillora::shell::bridge {

// A command's answer: a JSON value, or the sentence the page's promise
// rejects with.
using Reply = Result<boost::json::value>;
using ReplyFn = std::function<void(Reply)>;

// Where commands do blocking work and how answers get back to the thread
// that owns the bridge (the GTK main loop in the window; the caller itself
// on the command line).
struct Runtime {
  BlockingPool* pool = nullptr;
  std::function<void(std::function<void()>)> post = [](std::function<void()> fn) { fn(); };
};

// One command: `run` checks its arguments before doing anything, then
// answers through the ReplyFn exactly once.
struct Command {
  std::string name;
  std::function<void(const boost::json::value& args, Runtime& rt, ReplyFn reply)> run;
};

class CommandTable {
 public:
  // Adds a command; a second command of the same name is a programmer
  // error and throws std::logic_error.
  void add(Command command);
  const Command* find(std::string_view name) const;
  std::size_t size() const { return commands_.size(); }

 private:
  std::map<std::string, Command, std::less<>> commands_;
};

// Runs `name` with `args` (null when the page passed none). Unknown names
// reject without running anything.
void invoke(const CommandTable& table, std::string_view name, const boost::json::value& args,
            Runtime& rt, ReplyFn reply);

// Argument helpers shared by the commands.
// The arguments as an object (null counts as no arguments).
Result<const boost::json::object*> argument_object(std::string_view command,
                                                   const boost::json::value& args);
std::string argument_error(std::string_view command, std::string_view argument,
                           std::string_view detail);

}  // namespace tillora::shell::bridge
