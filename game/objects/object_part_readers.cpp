#include "game/objects/object_part_readers.h"

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/least_form_calls.h"
#include "game/core/load_stream.h"
#include "game/core/resource_registry.h"

namespace tarn::objects {

using core::GuestRef;

namespace {

constexpr uint32_t kAcquiredMask = 0xFF;

}  // namespace

uint32_t MaskRecordCreate() { return core::NewLockedZeroed(sizeof(MaskRecord)); }

void MaskRecordRead(uint32_t record) {
  core::LoadStream s = core::LoadStream::Open();
  const uint8_t n = s.U8();
  if (n == 0 || s.ids_left() < n) {
    for (uint32_t k = 0; k < n && s.ok(); ++k) s.Id();
    s.Commit();
    return;
  }
  const uint32_t data = core::NewLockedZeroed(4u * n);
  if (data == 0) {
    for (uint32_t k = 0; k < n; ++k) s.Id();
    s.Commit();
    return;
  }
  core::ShortArray& list = GuestRef<MaskRecord>(record).bindings;
  list.data = data;
  list.capacity = n;
  list.count = n;
  uint32_t ids[255];
  for (uint32_t k = 0; k < n; ++k) ids[k] = s.Id();
  s.Commit();
  for (uint32_t k = 0; k < n; ++k) {
    const uint32_t slot = data + 4 * k;
    const uint32_t answer =
        core::RegistryAcquireById(*core::g_resource_registry, ids[k], core::RequestState::kAddReference, 0, slot);
    if ((answer & kAcquiredMask) == 0) GuestRef<orvix::be<uint32_t>>(slot) = 0;
  }
}

void ObjectBindingsRead(uint32_t word, uint32_t creation_argument, uint32_t, uint32_t kind_data) {
  core::LeastFormCallRecord("ObjectBindingsRead", word, creation_argument, kind_data);
}

}  // namespace tarn::objects
