/*
 * Checks the guest addresses first, then lets zlib work on translated host pointers in a single
 * inflate call. The length word is read before decoding and rewritten only when the whole stream
 * has come out. A failed check returns before zlib is set up.
 */
#include "game/core/inflate.h"

#include <zlib.h>

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "orvix/memory/memory.h"

namespace tarn::core {

namespace {

constexpr int kZlibWindowBits = 15;  // a zlib header and trailer around a 32 KiB window

bool Writable(uint32_t address, uint32_t length) {
  // The 64-bit sum cannot wrap: 0xFFFFFFF0 + 0x20 gives 0x100000010 and is refused, while + 0x10
  // ends exactly at 4 GiB and goes on to GuestWritable.
  return length == 0 || (uint64_t(address) + length <= 0x100000000ull && GuestWritable(address, length));
}

}  // namespace

int32_t InflateBuffer(uint32_t dest, uint32_t dest_length, uint32_t source, uint32_t source_length) {
  if (!Writable(dest_length, 4)) {
    ORVIX_LOG_ERROR(CoreLog(), "InflateBuffer: the length word at {:08X} is not writable", dest_length);
    return Z_STREAM_ERROR;
  }
  orvix::be<uint32_t>& capacity_word = GuestRef<orvix::be<uint32_t>>(dest_length);
  const uint32_t capacity = capacity_word;
  const bool source_readable =
      source_length == 0 || (uint64_t(source) + source_length <= 0x100000000ull &&
                             GuestReadable(source, source_length));
  if (!source_readable || !Writable(dest, capacity)) {
    ORVIX_LOG_ERROR(CoreLog(), "InflateBuffer: {:08X}+{:X} into {:08X}+{:X} lies outside guest memory", source,
                    source_length, dest, capacity);
    return Z_STREAM_ERROR;
  }

  const orvix::memory::Memory& memory = *orvix::memory::Memory::active();
  z_stream stream{};
  stream.next_in = source_length != 0 ? memory.TranslateVirtual(source) : Z_NULL;
  stream.avail_in = source_length;
  stream.next_out = capacity != 0 ? memory.TranslateVirtual(dest) : Z_NULL;
  stream.avail_out = capacity;
  int status = inflateInit2(&stream, kZlibWindowBits);
  if (status != Z_OK) return status;
  // Z_FINISH asks for everything in one call, so a status other than Z_STREAM_END means no
  // complete stream, and inflateEnd must still free zlib's state.
  status = inflate(&stream, Z_FINISH);
  if (status == Z_STREAM_END) {
    capacity_word = uint32_t(stream.total_out);
    return inflateEnd(&stream);
  }
  inflateEnd(&stream);
  return status == Z_OK ? Z_BUF_ERROR : status;
}

}  // namespace tarn::core
