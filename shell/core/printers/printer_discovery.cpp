/*
 * Collects printers by running system commands in a fixed order, parsing the text of each into
 * records and merging these by name, so an earlier source wins over a later one. Failures of
 * lpstat and lpinfo are kept for the final error text, while failures of the inventory tools are
 * only logged. The direct USB scan comes last and runs only while the list is empty. The parsers
 * work on text alone and commands go through env.run, so each part can be driven without real
 * printers.
 */
#include "shell/core/printers/printer_discovery.hpp"

#include <iostream>

#include "shell/core/process/run_process.hpp"
#include "shell/core/process/text.hpp"

namespace tillora::shell::printers {
namespace {

using process::contains;
using process::split_lines;
using process::to_lower;
using process::trim;

constexpr std::string_view kNoPrintersHelp =
    "No printers found. If using macOS: (1) Make sure the Star printer is plugged in via USB, "
    "(2) Open System Settings > Printers & Scanners and add it, (3) Then retry. If using Linux: "
    "ensure CUPS is running (sudo systemctl start cups).";

bool has_name(const std::vector<PrinterInfo>& list, std::string_view name) {
  for (const auto& p : list)
    if (p.name == name) return true;
  return false;
}

// Appends the records whose names the list does not hold yet.
void append_new(std::vector<PrinterInfo>& list, const std::vector<PrinterInfo>& found) {
  // The check runs against the growing list, so repeats within found collapse as well. A record
  // already present keeps its status and kind.
  for (const auto& p : found)
    if (!has_name(list, p.name)) list.push_back(p);
}

// Adds a record unless this step already produced one with the same name.
void add_unique(std::vector<PrinterInfo>& step, PrinterInfo p) {
  if (!has_name(step, p.name)) step.push_back(std::move(p));
}

// The "printer <name> is <state>" lines shared by both lpstat listings.
template <typename StatusOf>
std::vector<PrinterInfo> parse_printer_lines(std::string_view out, StatusOf status_of) {
  std::vector<PrinterInfo> found;
  for (std::string_view raw : split_lines(out)) {
    const std::string_view line = trim(raw);
    if (line.size() < 8 || !line.starts_with("printer ")) continue;
    const std::string_view rest = line.substr(8);
    // The first " is " splits name from state: "printer Front is idle. enabled" gives the name
    // "Front" and the state "idle. enabled". Lines without it, such as indented detail lines, are
    // skipped.
    const auto is = rest.find(" is ");
    if (is == std::string_view::npos) continue;
    found.push_back({std::string(trim(rest.substr(0, is))), status_of(rest.substr(is + 4)),
                     "spooler"});
  }
  return found;
}

std::string_view cut_at(std::string_view text, char c) {
  const auto pos = text.find(c);
  return pos == std::string_view::npos ? text : text.substr(0, pos);
}

std::ostream& diag(const DiscoveryEnv& env) { return env.diagnostics ? *env.diagnostics : std::cerr; }

}  // namespace

Result<std::string> run_cmd(const std::string& program, const std::vector<std::string>& args) {
  auto ran = process::run_process(program, args);
  if (!ran) return fail("'" + program + "' not found or failed to run: " + ran.error());
  const process::ProcessOutput& r = ran.value();
  std::string out = process::utf8_lossy(r.out);
  // A failing command that still printed something counts as an answer.
  if (r.success() || !out.empty()) return out;
  const std::string err = process::utf8_lossy(r.err);
  // The -1 is printed when the process left no exit code.
  return fail(program + " exited " + std::to_string(r.code ? *r.code : -1) + ": " +
              std::string(trim(err)));
}

std::vector<PrinterInfo> parse_queue_states(std::string_view out) {
  return parse_printer_lines(out, [](std::string_view state) -> std::string {
    // The first match wins, so the order of these tests matters. A state with none of the words
    // still yields a record, as "Connected", rather than dropping the queue.
    if (contains(state, "idle")) return "Ready";
    if (contains(state, "printing")) return "Printing";
    if (contains(state, "disabled") || contains(state, "stopped")) return "Stopped";
    return "Connected";
  });
}

std::vector<PrinterInfo> parse_queue_acceptance(std::string_view out) {
  return parse_printer_lines(out, [](std::string_view state) -> std::string {
    return contains(state, "not accepting") ? "Not accepting jobs" : "Ready";
  });
}

std::vector<PrinterInfo> parse_cups_devices(std::string_view out) {
  std::vector<PrinterInfo> found;
  for (std::string_view line : split_lines(out)) {
    const auto at = line.find("usb://");
    // "star" may stand anywhere in the line, in any letter case, not just in the address.
    if (at == std::string_view::npos || !contains(to_lower(line), "star")) continue;
    const std::string_view uri = line.substr(at);
    std::string_view rest = uri;
    while (rest.starts_with("usb://")) rest.remove_prefix(6);
    std::string path(cut_at(rest, '?'));
    for (char& c : path)
      if (c == '/') c = ' ';
    std::string name(trim(path));
    // An address with nothing between scheme and query would leave a record without a name, so the
    // full address stands in.
    if (name.empty()) name = std::string(uri);
    found.push_back({std::move(name), "USB Detected", "usb"});
  }
  return found;
}

std::vector<PrinterInfo> parse_usb_registry(std::string_view out) {
  std::vector<PrinterInfo> step;
  const auto lines = split_lines(out);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string lower = to_lower(lines[i]);
    // The vendor id is accepted in both notations: 1305 is 0x0519 in decimal. The property name
    // must be on the same line, so the number alone elsewhere does not count.
    if (!contains(lower, "idvendor") || !(contains(lower, "1305") || contains(lower, "0x0519")))
      continue;
    // Stays the name when no device line is found above the vendor line.
    std::string name = "Star USB Printer";
    // The device's own "+-o Name@location <class …>" line sits above its
    // properties; the nearest one above the vendor line names it.
    for (std::size_t j = i; j-- > 0;) {
      const std::string_view t = trim(lines[j]);
      if (t.size() < 4 || !(t.starts_with("+-o ") || t.starts_with("|-o "))) continue;
      // The prefix check puts "o " at offset 2, so the label starts at offset 4: "+-o
      // TSP143@14100000 <class X>" is cut at the "@" and gives "TSP143". Without an "@" the "<"
      // ends the name.
      const auto o = t.find("o ");
      std::string_view label = o == std::string_view::npos ? t.substr(2) : t.substr(o + 2);
      name = std::string(trim(cut_at(cut_at(label, '@'), '<')));
      break;
    }
    add_unique(step, {std::move(name), "USB Connected", "usb"});
  }
  return step;
}

std::vector<PrinterInfo> parse_usb_report(std::string_view out) {
  std::vector<PrinterInfo> step;
  for (std::string_view raw : split_lines(out)) {
    std::string_view line = trim(raw);
    const std::string lower = to_lower(line);
    // Matching uses the lower-case copy, but the record keeps the line's own spelling: "Star
    // TSP143:" is listed as "Star TSP143".
    if (!(lower.starts_with("star") || contains(lower, "tsp100") || contains(lower, "tsp143")))
      continue;
    while (line.ends_with(':')) line.remove_suffix(1);
    if (line.empty()) continue;
    add_unique(step, {std::string(line), "USB Connected", "usb"});
  }
  return step;
}

std::vector<PrinterInfo> parse_printer_report(std::string_view out) {
  std::vector<PrinterInfo> step;
  // The heading still waiting for its status line. The first status line below a heading completes
  // the record and clears this, so further status lines are ignored until the next heading.
  std::string current;
  for (std::string_view raw : split_lines(out)) {
    const std::string_view line = trim(raw);
    if (!line.empty() && line.ends_with(':') && !line.starts_with("Printers") &&
        !line.starts_with("Fax")) {
      std::string_view heading = line;
      while (heading.ends_with(':')) heading.remove_suffix(1);
      if (!heading.empty() && !contains(heading, "=") && !contains(heading, "("))
        current = std::string(heading);
      continue;
    }
    if (current.empty()) continue;
    const std::string lower = to_lower(line);
    if (lower.size() <= 5 || !lower.starts_with("status")) continue;
    std::string value = "Ready";
    const auto colon = line.find(':');
    if (colon != std::string_view::npos) {
      // The value ends at a second colon: "Status: Idle" gives "Idle" and "Status: Offline: paper"
      // gives "Offline". A status line without a colon keeps "Ready".
      const std::string_view v = trim(cut_at(line.substr(colon + 1), ':'));
      if (!v.empty()) value = std::string(v);
    }
    // When a name comes up again in the report, its first status stands.
    if (!has_name(step, current)) step.push_back({current, std::move(value), "spooler"});
    current.clear();
  }
  return step;
}

Result<std::vector<PrinterInfo>> list_printers(const DiscoveryEnv& env) {
  std::vector<PrinterInfo> result;
  std::vector<std::string> errors;

  // 1. Queue states, in the print system's order, duplicates kept.
  if (auto r = env.run("lpstat", {"-p"})) {
    for (auto& p : parse_queue_states(r.value())) result.push_back(std::move(p));
  } else {
    errors.push_back(r.error());
  }
  // 2. Queue acceptance.
  if (auto r = env.run("lpstat", {"-a"})) {
    append_new(result, parse_queue_acceptance(r.value()));
  } else {
    errors.push_back(r.error());
  }
  // 3. Star devices the print system sees on USB.
  if (auto r = env.run("lpinfo", {"-v"})) {
    append_new(result, parse_cups_devices(r.value()));
  } else {
    errors.push_back(r.error());
  }
  // 4-6. USB and printer inventories: failures only go to the log.
  struct Inventory {
    const char* program;
    std::vector<std::string> args;
    // What the log calls this run; the program name alone would not tell the two system_profiler
    // runs apart.
    const char* label;
    std::vector<PrinterInfo> (*parse)(std::string_view);
  };
  // These are macOS tools, so on Linux the runs normally fail and leave a log line. Their order
  // decides which record is kept when two reports name the same printer.
  const Inventory inventories[] = {
      {"ioreg", {"-p", "IOUSB", "-w0", "-l"}, "ioreg", parse_usb_registry},
      {"system_profiler", {"SPUSBDataType"}, "system_profiler SPUSBDataType", parse_usb_report},
      {"system_profiler", {"SPPrintersDataType"}, "system_profiler SPPrintersDataType",
       parse_printer_report},
  };
  for (const Inventory& inv : inventories) {
    if (auto r = env.run(inv.program, inv.args)) {
      append_new(result, inv.parse(r.value()));
    } else {
      diag(env) << "[Print] " << inv.label << " failed: " << r.error() << "\n";
    }
  }
  // 7. Open USB devices directly, only when nothing else found a printer.
  if (result.empty() && env.usb_scan) append_new(result, env.usb_scan());

  // 8. Errors matter only when the list stayed empty.
  if (!result.empty()) return result;
  if (!errors.empty()) {
    std::string text = "No printers found. Errors: ";
    // Failures are joined in the order of the steps: "a" and "b" read "No printers found. Errors:
    // a; b".
    for (std::size_t i = 0; i < errors.size(); ++i) text += (i ? "; " : "") + errors[i];
    return fail(std::move(text));
  }
  // Reached when both lpstat calls and lpinfo succeeded, yet no step found a printer.
  return fail(std::string(kNoPrintersHelp));
}

Result<std::vector<PrinterInfo>> list_printers() {
  DiscoveryEnv env;
  // A default DiscoveryEnv has no USB scan, so callers with their own environment open no devices
  // unless they set one.
  env.usb_scan = scan_usb_star_printers;
  return list_printers(env);
}

}  // namespace tillora::shell::printers
