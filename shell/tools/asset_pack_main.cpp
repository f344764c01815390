// Build-time packer: turns the client's static export (dist/) into the blob
// that is linked into the desktop program.
//
//   tillora_asset_pack [--quality N] <dist dir> <output blob>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "shell/core/assets/asset_store.hpp"

namespace fs = std::filesystem;
using tillora::shell::assets::PackInput;

// Collects the whole export in memory, hands it to pack() in one call, then writes the result
// through a temporary file. Exit status is 2 for a wrong argument count, 1 for an exception caught
// during packing or writing, and 0 otherwise.
int main(int argc, char** argv) {
  int quality = 11;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // A trailing --quality with no value falls through to the positionals, so "dist out --quality"
    // counts three and ends in the usage message.
    if (arg == "--quality" && i + 1 < argc) {
      quality = std::stoi(argv[++i]);
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != 2) {
    std::cerr << "usage: tillora_asset_pack [--quality N] <dist dir> <output blob>\n";
    return 2;
  }
  const fs::path root = positional[0];
  const fs::path output = positional[1];
  try {
    std::vector<PackInput> files;
    std::uint64_t raw_total = 0;
    // A root that isn't a directory is only a warning: pack() still runs on the empty list and the
    // output is still written.
    if (fs::is_directory(root)) {
      for (const auto& item : fs::recursive_directory_iterator(root)) {
        if (!item.is_regular_file()) continue;
        std::ifstream in(item.path(), std::ios::binary);
        PackInput f;
        // Keys are rooted at the export and use forward slashes on every platform, so
        // dist/js/app.js becomes /js/app.js.
        f.key = "/" + fs::relative(item.path(), root).generic_string();
        f.bytes.assign(std::istreambuf_iterator<char>(in), {});
        // A failed open sets failbit without eofbit, so an unreadable file stops the run instead
        // of being packed as empty.
        if (!in.good() && !in.eof()) throw std::runtime_error("cannot read " + item.path().string());
        raw_total += f.bytes.size();
        files.push_back(std::move(f));
      }
    } else {
      std::cerr << "tillora_asset_pack: " << root << " is not a directory; the store is empty\n";
    }
    const auto blob = tillora::shell::assets::pack(files, quality);
    // Write beside the target and rename, so an interrupted build never
    // leaves a half-written store that looks current.
    const fs::path tmp = output.string() + ".tmp";
    {
      // The inner block destroys the stream, which flushes and closes it before the rename.
      std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(blob.data()), static_cast<std::streamsize>(blob.size()));
      if (!out) throw std::runtime_error("cannot write " + tmp.string());
    }
    fs::rename(tmp, output);
    std::cout << "asset store: " << files.size() << " entries, " << raw_total << " bytes -> "
              << blob.size() << " bytes\n";
  } catch (const std::exception& e) {
    std::cerr << "tillora_asset_pack: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
