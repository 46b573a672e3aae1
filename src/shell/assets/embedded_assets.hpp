#pragma once
// The front end's build output as compiled into the program (library kelvo_assets, generated
// from the front-end output directory when the program is built).
#include "shell/assets/web_asset_table.hpp"

namespace shell {

// The table of every embedded file; empty when the program was built without a front end.
WebAssetTable embedded_asset_table();

}  // namespace shell
