// The runtime library's buffered file streams, for reading the title's files: a stream is a small
// record in guest memory over one of the runtime library's descriptors (files.h), so names resolve
// and open exactly as GuestOpen's do. Writing is offered for the game's diagnostic files and its
// cache: "logs\\name" and "cache\\name" open name in the user folder's logs or cache folder; any
// other name is refused (logged). A text write stream ('t') stores each LF as CR LF.
// Failures set the error number.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "orvix/console/formatted_text.h"

namespace orvix::console {

// mode: guest text starting with 'r' ("r", "rb", "rt") reads a title file; 'w' (truncating) or 'a'
// (appending), with 'b' or 't', writes a file of the logs folder; any other mode is refused with
// EINVAL. Returns the stream's guest address, or 0.
uint32_t GuestFopen(uint32_t path, uint32_t mode);
// Reads up to count items of size bytes into buffer; returns the number of whole items read (0
// for size or count 0, and for a request of 2 GiB or more, which is refused).
uint32_t GuestFread(uint32_t buffer, uint32_t size, uint32_t count, uint32_t stream);
// 0 on success, -1 when the stream or the origin is not valid or the position would be negative.
int32_t GuestFseek(uint32_t stream, int32_t offset, uint32_t origin);
// The stream's position, or -1.
int32_t GuestFtell(uint32_t stream);
// Closes the stream and frees its record: 0, or -1 for a stream that is not open.
int32_t GuestFclose(uint32_t stream);

// Writes count items of size bytes from buffer to a write stream; the number written.
uint32_t GuestFwrite(uint32_t buffer, uint32_t size, uint32_t count, uint32_t stream);
// Formats as GuestSprintf does (texts past 1 MiB are cut) onto a write stream; the characters
// written, or -1.
// Writes the zero-terminated text (at most 1 MiB is read) to a write stream: 0, or -1.
int32_t GuestFputs(uint32_t text, uint32_t stream);
int32_t GuestVfprintf(uint32_t stream, uint32_t format, std::span<const uint64_t> args);
template <typename... Args>
int32_t GuestFprintf(uint32_t stream, uint32_t format, Args... args) {
  const std::array<uint64_t, sizeof...(Args)> words{FormatWord(args)...};
  return GuestVfprintf(stream, format, words);
}

// Reads from a read stream as scanf does, into the guest addresses of outputs in order: white
// space in the format skips any, other characters must match; %d, %i, %u take 32-bit integers,
// %f, %e, %g floats and %lf (and %le, %lg) doubles. The count of values stored, or -1 when the
// stream ended (or is no read stream) before the first. An output that is not writable stops it.
int32_t GuestVfscanf(uint32_t stream, uint32_t format, std::span<const uint32_t> outputs);
template <typename... Addresses>
int32_t GuestFscanf(uint32_t stream, uint32_t format, Addresses... outputs) {
  const std::array<uint32_t, sizeof...(Addresses)> words{uint32_t(outputs)...};
  return GuestVfscanf(stream, format, words);
}
// Non-zero once a read of the stream has found the end of its file (a seek clears it).
int32_t GuestFeof(uint32_t stream);

}  // namespace orvix::console
