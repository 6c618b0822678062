/*
 * Steps a page-tagged arena position past a block, and takes a scripted object down to its base
 * class.
 */
#include "game/render/lights/light_services.h"

#include "bridge/guest_function.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/types/small_classes.h"
#include "orvix/console/debug_break.h"
#include "orvix/console/heaps.h"
#include "orvix/log.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

namespace {

constexpr uint32_t kFreeFlag = 0x1;

// The 64-bit sum keeps a size near 4 GiB from wrapping back into the page. From offset 0xFFFF0, 12
// bytes end at 0xFFFFC and fit; 13 round up to 16 and end at 0x100000, which is refused although
// the block would just fill the page, because that end needs a page bit.
uint64_t BumpEnd(uint32_t position, uint32_t size) {
  const uint64_t rounded = (uint64_t(size) + 3) & ~uint64_t(3);
  return uint64_t(position & kArenaOffsetMask) + rounded;
}

}  // namespace

bool PageBumpFits(uint32_t position, uint32_t size) { return BumpEnd(position, size) <= kArenaOffsetMask; }

uint32_t PageBumpAdvanceB(uint32_t position, uint32_t size) {
  const uint64_t end = BumpEnd(position, size);
  if (end > kArenaOffsetMask) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "PageBumpAdvanceB: {} bytes at {:#010x} pass the page's end", size,
                             position);
    orvix::console::GuestDebugBreak();
  }
  return (position & kArenaPageMask) | uint32_t(end);
}

uint32_t ScriptedObjectBaseDtor(uint32_t object, uint32_t flags) {
  core::GuestRef<orvix::be<uint32_t>>(object) = types::g_scripted_object_base_table.address();
  if ((flags & kFreeFlag) != 0) orvix::console::GuestFree(object);
  return object;
}
TARN_GUEST_FUNCTION(ScriptedObjectBaseDtor);

uint32_t ScriptedObjectBaseDtorAddress() { return TARN_GUEST_ADDRESS(ScriptedObjectBaseDtor); }

}  // namespace tarn::render
