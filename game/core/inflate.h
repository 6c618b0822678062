// One-shot inflate of a zlib stream (two-byte header, deflate data, Adler-32 trailer) from guest
// memory into a guest buffer of known size. zlib's stream record and working memory are the
// host's (zlib's own allocators); nothing lives in guest memory but the bytes, so no arena needs
// setting up.
#pragma once

#include <cstdint>

namespace tarn::core {

// dest_length: guest address of a u32, the capacity of dest on entry and the bytes produced on
// success. Returns zlib's status: Z_OK (0), or Z_BUF_ERROR (-5) when the output did not fit or the
// input ended early, Z_DATA_ERROR (-3) for corrupt data, Z_MEM_ERROR (-4); *dest_length is then
// left as it was and dest may hold partial output. Buffers outside committed guest memory give
// Z_STREAM_ERROR (-2), logged, and touch nothing.
int32_t InflateBuffer(uint32_t dest, uint32_t dest_length, uint32_t source, uint32_t source_length);

}  // namespace tarn::core
