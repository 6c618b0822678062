// The runtime and system library's whole-file calls over the cache folder of the user's writable
// storage ("cache\name", see files.h): removing, renaming, copying and asking whether a file
// exists. Other names are refused (logged); links are not followed.
#pragma once

#include <cstdint>

namespace orvix::console {

// 0 on success, -1 (error number set) otherwise.
int32_t GuestRemoveFile(uint32_t path);
int32_t GuestRenameFile(uint32_t from, uint32_t to);
// 0 when the file exists. Only existence is answered: buffer is not written.
int32_t GuestStat(uint32_t path, uint32_t buffer);
// Copies from over to (replacing it unless fail_if_exists); non-zero on success.
uint32_t GuestCopyFile(uint32_t from, uint32_t to, uint32_t fail_if_exists);

}  // namespace orvix::console
