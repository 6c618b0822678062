/*
 * Fetches an element's block through the object directory, consumes one byte of it and returns a
 * new zeroed 16-byte block, or 0 when the fetch fails.
 */
#include "tests/game/objects/fuzz/seed_objects.h"

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/heap.h"
#include "game/core/load_stream.h"
#include "game/core/object_directory.h"
#include "game/core/resource_registry.h"

namespace tarn::test {

uint32_t SeedObjectLoad(uint32_t element, uint32_t) {
  const uint32_t dir = *core::g_object_directory;
  {
    // The frame lives only for the fetch, whose length result is not used.
    bridge::GuestStackFrame frame;
    auto length = frame.Local<orvix::be<uint32_t>>();
    if (core::RegistryBlockFetch(dir, element, length.address()) == 0) return 0;
  }
  core::LoadStream s = core::LoadStream::Open(dir);
  s.U8();
  s.Commit();
  return core::NewLockedZeroed(16);
}
TARN_GUEST_FUNCTION(SeedObjectLoad);

}  // namespace tarn::test
