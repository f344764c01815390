/*
 * Wraps the bytes between two external symbols in one asset store, built on the first call and
 * shared by later ones; end minus begin gives its size.
 */
#include "shell/app/embedded_assets.hpp"

#include <cstdint>

extern "C" const std::uint8_t tillora_asset_blob_begin[];
extern "C" const std::uint8_t tillora_asset_blob_end[];

namespace tillora::shell::app {

const assets::AssetStore& embedded_asset_store() {
  static const assets::AssetStore store(std::span<const std::uint8_t>(
      tillora_asset_blob_begin,
      static_cast<std::size_t>(tillora_asset_blob_end - tillora_asset_blob_begin)));
  return store;
}

}  // namespace tillora::shell::app
