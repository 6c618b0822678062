/*
 * Confirms for a loader that a directory element has a block, logging the loader's name when it
 * has none, and reads big-endian 16-bit values from a load stream.
 */
#include "game/characters/entry_block.h"

#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/object_directory.h"

namespace tarn::characters {

bool EntryBlockFetch(uint32_t element, const char* loader) {
  bridge::GuestStackFrame frame;
  auto length = frame.Local<orvix::be<uint32_t>>();
  if (core::RegistryBlockFetch(*core::g_object_directory, element, length.address()) != 0) return true;
  ORVIX_LOG_ERROR(core::CoreLog(), "{}: element {} has no block", loader, element);
  return false;
}

uint16_t ReadU16Be(core::LoadStream& s) {
  // Two statements fix the order of the reads, which a single expression would not: bytes 0x12 and
  // 0x34 give 0x1234.
  const uint16_t high = s.U8();
  const uint16_t low = s.U8();
  return uint16_t(high << 8 | low);
}

}  // namespace tarn::characters
