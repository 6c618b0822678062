// Writing the Metal back end's cache files so that a reader never sees half of one.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace orvix::graphics::metal {

// Replaces path with bytes through a temporary file beside it whose name no other writer uses (the
// process id and a counter follow ".tmp"), synced and then renamed over path. Two stores of one
// file at once each write their own temporary and the later rename wins whole. On failure the old
// file is untouched, the temporary is gone and *error names the file and the reason.
bool WriteCacheFile(const std::filesystem::path& path, std::string_view bytes, std::string* error);

}  // namespace orvix::graphics::metal
