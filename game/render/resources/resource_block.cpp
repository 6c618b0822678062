/*
 * Turns a load handle into an open block by masking it down to its element and asking the registry
 * for that element's block.
 */
#include "game/render/resources/resource_block.h"

#include "bridge/guest_stack_frame.h"
#include "game/core/object_directory.h"
#include "game/render/resources/mesh_resource_load.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

uint32_t ResourceBlockFetch(uint32_t handle) {
  const uint32_t dir = *core::g_object_directory;
  if (dir == 0) return 0;
  bridge::GuestStackFrame frame;
  // The registry reports the size through a guest address, so it needs a guest stack slot.
  auto length = frame.Local<orvix::be<uint32_t>>();
  *length = 0;
  core::RegistryBlockFetch(dir, handle & kLoadHandleElementMask, length.address());
  return *length;
}

}  // namespace tarn::render
