// Files of the draw probes in the forensic control folder: each name is fixed by the probe and
// appended to the folder's path; nothing is found or written while the folder is not set.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvix::graphics::metal::probe_files {

// The folder's path + name (name starts with '/'); empty while the folder is not set.
std::string Path(std::string_view name);
// False when the folder is not set, the file is absent or its presence cannot be told.
bool Exists(std::string_view name);
// Whether the file was there and is gone now.
bool Remove(std::string_view name);
// The unsigned decimal number at the start of the file; empty when there is none or the file
// cannot be read. Reads a few bytes at most.
std::optional<uint64_t> ReadUnsigned(std::string_view name);
// The whole file replaced by these bytes; false when it cannot be written.
bool WriteWhole(const std::string& path, const void* data, size_t size);

}  // namespace orvix::graphics::metal::probe_files
