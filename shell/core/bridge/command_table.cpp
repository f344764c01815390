/*
 * Finds a command by name and hands it the arguments, the runtime and the reply callback; the two
 * argument helpers give commands uniform error sentences.
 */
#include "shell/core/bridge/command_table.hpp"

#include <stdexcept>

namespace tillora::shell::bridge {
namespace {
// Needs static lifetime: argument_object hands out its address when the arguments are null.
const boost::json::object kNoArguments;
}

void CommandTable::add(Command command) {
  // Copied first, because command is moved from in the next statement while the key and the error
  // text still need the name.
  std::string name = command.name;
  if (!commands_.emplace(name, std::move(command)).second)
    throw std::logic_error("command registered twice: " + name);
}

const Command* CommandTable::find(std::string_view name) const {
  const auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second;
}

void invoke(const CommandTable& table, std::string_view name, const boost::json::value& args,
            Runtime& rt, ReplyFn reply) {
  const Command* command = table.find(name);
  if (!command) {
    reply(fail("Command " + std::string(name) + " not found"));
    return;
  }
  // The command may keep the reply and answer after invoke has returned, as printing does.
  command->run(args, rt, std::move(reply));
}

Result<const boost::json::object*> argument_object(std::string_view command,
                                                   const boost::json::value& args) {
  // Either way the caller gets a borrowed pointer; one into args lasts only as long as args does.
  if (args.is_null()) return &kNoArguments;
  if (const auto* obj = args.if_object()) return obj;
  return fail("Invalid arguments for command " + std::string(command) +
              ": expected an object of named arguments");
}

std::string argument_error(std::string_view command, std::string_view argument,
                           std::string_view detail) {
  return "Invalid argument '" + std::string(argument) + "' for command " + std::string(command) +
         ": " + std::string(detail);
}

}  // namespace tillora::shell::bridge
