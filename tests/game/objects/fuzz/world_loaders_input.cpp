/*
 * Builds a zeroed object set for a counted or group entry, with the first byte of its block as the
 * flags, and returns 0 if the block cannot be fetched.
 */
#include "tests/game/objects/fuzz/world_loaders_input.h"

#include "game/characters/object_sets.h"

namespace tarn::test {

uint32_t WorldSeedRecordLoad(uint32_t element, uint32_t) {
  const uint32_t dir = *core::g_object_directory;
  {
    bridge::GuestStackFrame frame;
    auto length = frame.Local<orvix::be<uint32_t>>();
    // The length only satisfies the fetch; the stream is opened from the directory.
    if (core::RegistryBlockFetch(dir, element, length.address()) == 0) return 0;
  }
  core::LoadStream s = core::LoadStream::Open(dir);
  const uint8_t index = s.U8();
  s.Commit();
  const uint32_t record = core::NewLockedZeroed(characters::ObjectSetBytes(0));
  if (record != 0) core::GuestRef<characters::ObjectSet>(record).flags = index;
  return record;
}
TARN_GUEST_FUNCTION(WorldSeedRecordLoad);

}  // namespace tarn::test
