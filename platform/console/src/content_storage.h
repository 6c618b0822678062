// What the file calls take of the content storage: the files of open packages.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace orvix::memory {
class Memory;
}

namespace orvix::console {

// The host path of "root:\file" when root names an open package and file is a plain name (no
// separator, not starting with '.', which the package's own files and temporary files use).
std::optional<std::filesystem::path> ContentFilePath(std::string_view name);

// The temporary file that a "create always" file of a package is written to.
std::filesystem::path ContentTemporaryPath(const std::filesystem::path& file);

// Makes the temporary file whole at target: syncs fd, renames temporary over target and syncs
// the folder. 0, or the cause of the step that failed (logged); the old file then stays.
int ContentReplaceFile(int fd, const std::filesystem::path& temporary, const std::filesystem::path& target);

// What a package write that failed for cause answers the title: kErrorDiskFull for a full disk
// (ENOSPC, EDQUOT), else otherwise.
uint32_t ContentWriteError(int cause, uint32_t otherwise);

// The call that the writes of package files go through (files_testing.h), in files.cpp.
ssize_t ContentFileWrite(int fd, const void* buffer, size_t count, off_t offset);

// Whether a handle of this process still writes the temporary file (files.cpp): such a file is
// not an orphan.
bool ContentTemporaryInUse(const std::filesystem::path& temporary);

// Ends an enumeration handle; false for a value that names none.
bool ContentCloseEnumerator(uint32_t handle);

// Fills buffer (size bytes, checked writable) with another service's records; their count.
using EnumerationFill = std::function<uint32_t(memory::Memory& memory, uint32_t buffer, uint32_t size)>;
// An enumeration handle whose GuestEnumerate runs fill once (then kErrorNoMoreFiles), closed by
// GuestCloseHandle as the packages' are.
uint32_t ContentAddEnumerator(EnumerationFill fill);

}  // namespace orvix::console
