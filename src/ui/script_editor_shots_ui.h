// The script editor for a person to look at: a script that shows every line style (selected,
// nesting error, remark, disabled, immediate and not), its property grid, and the save dialog.
#pragma once

#include <filesystem>

namespace lumet {

// Writes script_editor.png and save_script.png into `outDir` (created when missing).
void ShotScriptEditor(const std::filesystem::path& outDir);

}  // namespace lumet
