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

uint32_t ScriptObjectRead(uint32_t creation_argument, uint32_t object) {
  core::LeastFormCallRecord("ScriptObjectRead", creation_argument, object);
  return 0;
}

void ManagerListAddA(uint32_t factory, uint32_t object) { core::LeastFormCallRecord("ManagerListAddA", factory, object); }
void ManagerListAddB(uint32_t factory, uint32_t object) { core::LeastFormCallRecord("ManagerListAddB", factory, object); }
void ManagerListRemoveEntries(uint32_t factory, uint32_t word) {
  core::LeastFormCallRecord("ManagerListRemoveEntries", factory, word);
}

void MeshBindingRead(uint32_t record, uint32_t object) {
  core::LoadStream s = core::LoadStream::Open();
  s.Skip(4);
  const uint32_t id = s.Id();
  s.Commit();
  core::LeastFormCallRecord("MeshBindingRead", record, object, id);
}

void TypedRecordFinish(uint32_t record) { core::LeastFormCallRecord("TypedRecordFinish", record); }

void ShapeParamsRead(uint32_t record, uint32_t kind_data) {
  core::LeastFormCallRecord("ShapeParamsRead", record, kind_data);
}

uint32_t TubeMeshReadForObject(uint32_t creation_argument, uint32_t object) {
  core::LoadStream s = core::LoadStream::Open();
  const uint16_t first = s.U16();
  const uint8_t second = s.U8();
  s.Commit();
  core::LeastFormCallRecord("TubeMeshReadForObject", creation_argument, object, uint32_t(first) << 8 | second);
  return 0;
}

}  // namespace tarn::objects
