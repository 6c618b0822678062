// Whole-file reads and writes of the small text files the program keeps: settings, options,
// scripts, dumps.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvix {

// The largest settings or options file read; real ones are a few kilobytes.
inline constexpr size_t kMaxSettingsFileBytes = 1 << 20;

// The contents of a regular file of at most max_bytes. Folders, FIFOs, devices and larger files
// are refused without blocking; *error then names the file and the reason.
std::optional<std::string> ReadRegularFile(const std::filesystem::path& path, size_t max_bytes, std::string* error);

// Replaces path with data through a temporary file next to it (path + temporary_suffix), synced
// before it is renamed over the old one. On failure the old file is untouched, the temporary is
// gone and *error names the file and the reason.
bool ReplaceFile(const std::filesystem::path& path, std::string_view data, std::string* error,
                 std::string_view temporary_suffix = ".tmp");

}  // namespace orvix
