/*
 * Releases two kinds of heap record and fills the head of an instance entry from load data.
 */
#include "game/physics/physics_side_record.h"

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/load_stream.h"
#include "game/core/object_directory.h"
#include "game/core/vectors.h"

namespace tarn::physics {

void U32VectorRecordFree(uint32_t record) {
  core::U32Vector& v = core::GuestRef<core::U32Vector>(record);
  if (v.data != 0u) {
    core::HeapFreeLocked(v.data);
    v = core::U32Vector{};
  }
  core::HeapFreeLocked(record);
}
TARN_GUEST_FUNCTION(U32VectorRecordFree);

void ControllerLinkRelease(uint32_t record) {
  ControllerLinkRecord& r = core::GuestRef<ControllerLinkRecord>(record);
  // The count must be at least 1 on entry: 2 becomes 1 and the record stays, 1 becomes 0 and it
  // goes.
  r.count = uint16_t(r.count - 1);
  if (r.count != 0) return;
  if (const uint32_t directory = *core::g_object_directory; directory != 0) {
    // Unregistered before it is freed, because its address is its id and the heap may hand that
    // address out again.
    core::RegistryReleaseById(directory, record);
  }
  core::HeapFreeLocked(record);
}
TARN_GUEST_FUNCTION(ControllerLinkRelease);

void InstanceEntryRead(uint32_t entry) {
  InstanceEntryHead& head = core::GuestRef<InstanceEntryHead>(entry);
  core::LoadStream in = core::LoadStream::Open();
  // The loops follow the load data, not the struct: words, at offset 24, are filled before first,
  // at offset 0.
  for (be<uint32_t>& word : head.words) word = in.U32();
  for (uint8_t& byte : head.bytes) byte = in.U8();
  for (be<float>& f : head.first) f = in.F32();
  for (be<float>& f : head.second) f = in.F32();
  in.Commit();
}
TARN_GUEST_FUNCTION(InstanceEntryRead);

}  // namespace tarn::physics
