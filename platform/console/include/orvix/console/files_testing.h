// A seam for tests of the file calls: the calls their reads and writes go through, which a test
// may replace to make a file fail part of the way through a read or a write (a full disk).
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace orvix::console {

// pread's signature and meaning (a negative result with errno set on failure).
using FileReadCall = ssize_t (*)(int fd, void* buffer, size_t count, off_t offset);

// pwrite's signature and meaning.
using FileWriteCall = ssize_t (*)(int fd, const void* buffer, size_t count, off_t offset);

// Makes call the one the file calls read with (nullptr: pread again); the one it replaces.
FileReadCall SetFileReadCallForTesting(FileReadCall call);
// The same for the call that writes go through.
FileWriteCall SetFileWriteCallForTesting(FileWriteCall call);

}  // namespace orvix::console
