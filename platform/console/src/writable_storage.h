// The folders of the user's writable storage that titles reach by name: "logs\name" and
// "cache\name" (either separator, the folder in any case). Nothing else of the storage is reached.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace orvix::console {

inline constexpr std::string_view kLogsFolder = "logs";
inline constexpr std::string_view kCacheFolder = "cache";

// The host path of "folder\file" in the user folder; nothing for another folder, a device, a
// sub-folder, "." or "..", or without a runtime.
std::optional<std::filesystem::path> WritableFilePath(std::string_view name, std::string_view folder);

// The host path of a cache folder name, as above.
inline std::optional<std::filesystem::path> CacheFilePath(std::string_view name) {
  return WritableFilePath(name, kCacheFolder);
}

}  // namespace orvix::console
