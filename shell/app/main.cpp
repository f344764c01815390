// tillora_pos_desktop: the Tillora POS window, or one terminal action.

#include "shell/app/cli.hpp"
#include "shell/app/embedded_assets.hpp"
#include "shell/app/main_window.hpp"

int main(int argc, char** argv) {
  using namespace tillora::shell::app;
  if (auto status = run_cli(argc, argv, embedded_asset_store())) return *status;
  return run_desktop(argc, argv, embedded_asset_store());
}
