/*
 * Builds the command table and translates between JSON and the printing types. Each handler checks
 * its arguments before it acts. Printing then runs as a pool job whose answer is posted back,
 * while the other commands answer before their handler returns. The print services sit in one
 * shared object, so handlers and queued print jobs keep them alive after make_command_table has
 * returned.
 */
#include "shell/core/bridge/commands.hpp"

#include <boost/json.hpp>

#include <exception>
#include <memory>

namespace tillora::shell::bridge {
namespace {

namespace json = boost::json;
using printing::NativePrintPayload;

constexpr std::string_view kPrint = "cmd_native_print";

// An optional text field: absent or null is empty, a string is kept.
Result<std::optional<std::string>> optional_string(const json::object& obj, std::string_view key) {
  const auto it = obj.find(key);
  if (it == obj.end() || it->value().is_null()) return std::optional<std::string>{};
  if (const auto* s = it->value().if_string()) return std::optional<std::string>(std::string(*s));
  return fail("field '" + std::string(key) + "' must be a string or null");
}

// A command that takes no arguments and answers at once.
Command fixed(std::string name, std::function<Reply()> answer) {
  Command c;
  c.name = name;
  // Name and answer are captured by value because the command outlives this call. Named arguments
  // the page sends anyway are ignored; only something other than an object or null is refused.
  c.run = [name, answer](const json::value& args, Runtime&, ReplyFn reply) {
    auto obj = argument_object(name, args);
    if (!obj) return reply(fail(obj.error()));
    reply(answer());
  };
  return c;
}

}  // namespace

// Checks printer_name, then data, then the optional texts, and stops at the first failure, so one
// field is named even when several are wrong. Unknown fields are ignored.
Result<NativePrintPayload> parse_payload(const json::value& value) {
  const auto* obj = value.if_object();
  if (!obj) return fail("expected an object");
  NativePrintPayload p;
  const auto name = obj->find("printer_name");
  if (name == obj->end()) return fail("missing field 'printer_name'");
  const auto* name_text = name->value().if_string();
  if (!name_text) return fail("field 'printer_name' must be a string");
  p.printer_name = std::string(*name_text);

  const auto data = obj->find("data");
  if (data == obj->end()) return fail("missing field 'data'");
  const auto* bytes = data->value().if_array();
  if (!bytes) return fail("field 'data' must be an array of byte values");
  p.data.reserve(bytes->size());
  for (const auto& b : *bytes) {
    // Boost.JSON stores integers as signed or unsigned, so both kinds are tested: 0 and 255 pass,
    // while -1, 256 and the floating-point 1.0 are refused.
    const bool in_range = (b.is_int64() && b.get_int64() >= 0 && b.get_int64() <= 255) ||
                          (b.is_uint64() && b.get_uint64() <= 255);
    if (!in_range) return fail("field 'data' must hold integers 0-255");
    // The conversion cannot fail, as the value is already known to lie in 0-255.
    p.data.push_back(static_cast<std::uint8_t>(b.to_number<std::int64_t>()));
  }
  // Pairs each key with the member it fills, so the three optional texts share one check. An
  // absent or null field leaves its member without a value.
  for (auto [key, field] : {std::pair{"data_b64", &p.data_b64}, std::pair{"png_b64", &p.png_b64},
                            std::pair{"kind", &p.kind}}) {
    auto v = optional_string(*obj, key);
    if (!v) return fail(v.error());
    *field = std::move(v).value();
  }
  return p;
}

json::value printers_to_json(const std::vector<printers::PrinterInfo>& list) {
  json::array out;
  for (const auto& p : list) {
    json::object o;
    o["name"] = p.name;
    o["status"] = p.status;
    if (!p.kind.empty()) o["kind"] = p.kind;
    out.push_back(std::move(o));
  }
  return out;
}

CommandTable make_command_table(PrintServices services) {
  CommandTable table;
  auto shared = std::make_shared<PrintServices>(std::move(services));

  // Printing works on the pool and answers on the bridge's thread; the
  // caller is free again at once, so several jobs may run side by side.
  table.add({std::string(kPrint), [shared](const json::value& args, Runtime& rt, ReplyFn reply) {
               // All checks come before submit, so a malformed call is refused on the calling
               // thread and takes no place in the pool.
               auto obj = argument_object(kPrint, args);
               if (!obj) return reply(fail(obj.error()));
               const auto it = obj.value()->find("payload");
               if (it == obj.value()->end())
                 return reply(fail(argument_error(kPrint, "payload", "missing required argument")));
               auto payload = parse_payload(it->value());
               if (!payload) return reply(fail(argument_error(kPrint, "payload", payload.error())));
               // The job gets its own copy of post and does not depend on rt once this handler has
               // returned. rt.pool must be set for printing; a default Runtime leaves it null.
               auto post = rt.post;
               rt.pool->submit([shared, post, reply, p = std::move(payload).value()] {
                 // Held through a shared pointer so that the posted lambda, whose captures are
                 // const, can still move the answer out instead of copying it.
                 auto answer = std::make_shared<Reply>(fail("Print thread failed: no result"));
                 // No exception may leave the job: the pool's worker does not catch any, and one
                 // escaping a thread ends the program. Each becomes a failed answer instead.
                 try {
                   auto done = shared->print(p);
                   *answer = done ? Reply(json::value(nullptr)) : Reply(fail(done.error()));
                 } catch (const std::exception& e) {
                   *answer = fail(std::string("Print thread failed: ") + e.what());
                 } catch (...) {
                   *answer = fail("Print thread failed: unknown failure");
                 }
                 // Success and failure both end here, which makes this the one reply of an
                 // accepted call. Post decides the thread that reply runs on.
                 post([reply, answer] { reply(std::move(*answer)); });
               });
             }});

  table.add(fixed("cmd_get_platform", [] { return Reply(json::value("linux")); }));

  table.add(fixed("cmd_list_printers", [shared]() -> Reply {
    auto list = shared->list_printers();
    if (!list) return fail(list.error());
    return printers_to_json(list.value());
  }));

  // This build keeps no print session to reset.
  table.add(fixed("cmd_reset_native_print", [] { return Reply(json::value(nullptr)); }));

  // CUPS and libusb need no extra driver on Linux, and none ships with us.
  table.add(fixed("cmd_usb_printing_status", []() -> Reply {
    json::object status;
    status["usbdk_installed"] = true;
    status["installer_available"] = false;
    return json::value(std::move(status));
  }));

  // Static storage lets the lambda use the name without capturing it.
  static constexpr std::string_view kDiagnose = "cmd_windows_print_diagnose";
  table.add({std::string(kDiagnose), [](const json::value& args, Runtime&, ReplyFn reply) {
               auto obj = argument_object(kDiagnose, args);
               if (!obj) return reply(fail(obj.error()));
               // printerName is "string or null"; left out, it counts as null.
               auto name = optional_string(*obj.value(), "printerName");
               if (!name) return reply(fail(argument_error(kDiagnose, "printerName", "must be a string or null")));
               // A well-formed call fails too. The arguments are still checked first, so a
               // malformed one gets the argument error rather than this sentence.
               reply(fail(std::string(kDiagnoseOnlyWindows)));
             }});

  table.add(fixed("cmd_remove_tillora_star_queue",
                  [] { return Reply(fail(std::string(kRemoveQueueOnlyWindows))); }));
  table.add(fixed("cmd_install_usb_printing_support",
                  [] { return Reply(fail(std::string(kUsbInstallOnlyWindows))); }));
  return table;
}

}  // namespace tillora::shell::bridge
