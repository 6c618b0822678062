/*
 * Creates, fills, marks and frees sound descriptors together with the sound records they own.
 * SoundDescriptorCreate allocates a descriptor with a main record and a record for each extra
 * slot, and SoundDescriptorRead then fills them from the load stream and binds the request object
 * and listed game objects by id. SoundDescriptorDestroy frees the owned records and releases the
 * references. A failed read frees nothing, so the descriptor still has to be destroyed by its
 * owner.
 */
#include "game/objects/creation/sound_descriptors.h"

#include "bridge/guest_function.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/load_stream.h"
#include "game/core/resource_registry.h"
#include "game/objects/object_release.h"
#include "game/script/gc_slot_steps.h"

namespace tarn::objects {

using core::GuestRef;

namespace {

constexpr uint32_t kAcquireAddReference = 2;
constexpr uint32_t kNoId = 0xFFFFFFFF;
constexpr uint32_t kNoSoundId = 0xFFFFFFFF;

SoundDescriptor& Descriptor(uint32_t descriptor) { return GuestRef<SoundDescriptor>(descriptor); }

uint32_t FieldAddress(uint32_t descriptor, size_t offset) { return descriptor + uint32_t(offset); }

// Binds id, a record of kind, into the word at slot with a counted reference; an id of none leaves
// the word at 0.
void AcquireInto(uint32_t id, uint16_t kind, uint32_t slot) {
  if (id == kNoId) return;
  core::RegistryAcquireByIdOfKind(id, kind, kAcquireAddReference, 0, slot);
}

bool Refuse(core::LoadStream& s, const char* what, uint32_t value, uint32_t limit) {
  ORVIX_LOG_ERROR(core::CoreLog(), "SoundDescriptorRead: {} {} above {}; the descriptor is refused", what, value, limit);
  s.End("a sound descriptor past its limits");
  return false;
}

// Copies the NUL-terminated name into the descriptor's field; false when it is longer than the
// field holds or the data ends before its NUL.
bool ReadName(uint32_t descriptor, core::LoadStream& s) {
  char* name = Descriptor(descriptor).name;
  for (uint32_t i = 0; i < kSoundDescriptorNameField; ++i) {
    const uint8_t c = s.U8();
    if (!s.ok()) return false;
    name[i] = char(c);
    if (c == 0) return true;
  }
  // Reached when the whole field was filled without a NUL. The name is terminated anyway, so the
  // refused descriptor still holds a bounded string.
  name[kSoundDescriptorNameMax] = 0;
  return Refuse(s, "name length", kSoundDescriptorNameField, kSoundDescriptorNameMax);
}

// Takes the field itself, not its value, so that the pointer is cleared along with the free.
void FreeRecord(be<uint32_t>& word) {
  if (word == 0) return;
  core::HeapFreeLocked(word);
  word = 0;
}

}  // namespace

uint32_t SoundRecord44Create() {
  const uint32_t record = core::NewLockedZeroed(sizeof(SoundRecord44));
  if (record == 0) return 0;
  SoundRecord44& r = GuestRef<SoundRecord44>(record);
  r.value0 = kSoundDefaultValue;
  // Set by hand because "no sound" is all ones here; the zeroed allocation would leave 0, which
  // reads as an id.
  r.word8 = kNoSoundId;
  r.f16 = kSoundDescriptorZero;
  r.f20 = kSoundDescriptorZero;
  r.f24 = kSoundDescriptorZero;
  r.f28 = kSoundDescriptorZero;
  return record;
}
TARN_GUEST_FUNCTION(SoundRecord44Create);

void SoundRecord44Read(uint32_t record, core::LoadStream& s) {
  const uint32_t id = s.U32();
  const float first = s.F32();
  const float second = s.F32();
  // The fourth value comes before the third in the data, so f28 is read ahead of f24.
  const float fourth = s.F32();
  const float third = s.F32();
  // Tested only after the reads: a record that found no room still uses up its 20 bytes, and the
  // fields after it stay in step.
  if (record == 0) return;
  SoundRecord44& r = GuestRef<SoundRecord44>(record);
  r.word8 = id;
  r.f16 = first;
  r.f20 = second;
  r.f28 = fourth;
  r.f24 = third;
}

uint32_t SoundDescriptorCreate() {
  const uint32_t descriptor = core::NewLockedZeroed(kSoundDescriptorSize);
  if (descriptor == 0) return 0;
  SoundDescriptor& d = Descriptor(descriptor);
  d.index = kSoundDescriptorNoIndex;
  for (uint32_t i = 0; i < sizeof(kSoundDescriptorDefaultName); ++i) d.name[i] = kSoundDescriptorDefaultName[i];
  // A record that finds no room leaves 0 here, and the descriptor is still returned.
  // SoundRecord44Read and FreeRecord both accept that 0.
  d.main_sound = SoundRecord44Create();
  for (uint32_t i = 0; i < kSoundDescriptorExtraMax; ++i) {
    d.extra_delays[i] = kSoundDescriptorZero;
    d.extra_sounds[i] = SoundRecord44Create();
  }
  d.request_first = kSoundDescriptorZero;
  d.request_third = kSoundDescriptorZero;
  d.request_second = kSoundParamDefault;
  d.value = kSoundDefaultValue;
  return descriptor;
}
TARN_GUEST_FUNCTION(SoundDescriptorCreate);

bool SoundDescriptorRead(uint32_t descriptor, core::LoadStream& s) {
  SoundDescriptor& d = Descriptor(descriptor);
  d.index = s.U8();
  if (!ReadName(descriptor, s)) return false;
  SoundRecord44Read(d.main_sound, s);
  d.sound_a = s.U8();
  d.sound_b = s.U8();
  const uint32_t format = s.U32();
  // Both words are present in every format, so the extra count is read even when the bare format
  // then ignores it.
  const uint32_t extras = s.U32();
  if (!s.ok()) return false;
  d.format = format;
  if (format == kSoundFormatBare) {
    // The data's extra count is dropped with the rest of the fields.
    d.request = 0;
    d.request_a = 0;
    d.request_b = 0;
    d.request_first = kSoundDescriptorZero;
    d.request_second = kSoundDescriptorZero;
    d.request_third = kSoundDescriptorZero;
    d.extra_count = 0;
    return true;
  }
  // Checked before the count is stored or used, since it bounds the loop over the fixed extra
  // arrays.
  if (extras > kSoundDescriptorExtraMax) return Refuse(s, "extra sounds", extras, kSoundDescriptorExtraMax);
  d.extra_count = extras;
  // The reference is counted from here on; if a later field fails, SoundDescriptorDestroy is what
  // gives it back.
  AcquireInto(s.Id(), kSoundLevelSetKind, FieldAddress(descriptor, offsetof(SoundDescriptor, request)));
  d.request_second = s.F32();
  d.request_a = s.U8();
  d.request_b = s.U8();
  d.request_first = s.F32();
  d.request_third = s.F32();
  for (uint32_t i = 0; i < extras; ++i) {
    SoundRecord44Read(d.extra_sounds[i], s);
    d.extra_delays[i] = s.F32();
  }
  if (format == kSoundFormatRequest) {
    d.word = 0;
    d.value = kSoundDefaultValue;
  } else {
    d.word = s.U32();
    d.value = s.F32();
  }
  // Formats are compared by order: only those from kSoundFormatObjects upwards carry the object
  // list fields, and reading them for a lower one would consume data that follows the descriptor.
  if (format < kSoundFormatObjects) {
    d.object_list = 0;
    return s.ok();
  }
  d.object_list = s.U8();
  if (d.object_list == 0) return s.ok();
  d.object_list_suppress = s.U8();
  // A suppressed list has no count or ids in the data, so reading stops here and object_count
  // keeps its earlier value, 0 in a new descriptor.
  if (d.object_list_suppress != 0) return s.ok();
  const uint32_t count = s.U32();
  if (!s.ok()) return false;
  if (count > kSoundDescriptorObjectMax) return Refuse(s, "listed objects", count, kSoundDescriptorObjectMax);
  d.object_count = count;
  for (uint32_t j = 0; j < count; ++j) {
    // An id of none leaves its entry at 0 but still takes a place, so with ids A, none, B the
    // count is 3 and the middle object is 0.
    AcquireInto(s.Id(), kGameObjectLoadKind, FieldAddress(descriptor, offsetof(SoundDescriptor, objects) + 4 * j));
  }
  return s.ok();
}

void SoundDescriptorDestroy(uint32_t descriptor) {
  if (descriptor == 0) return;
  SoundDescriptor& d = Descriptor(descriptor);
  FreeRecord(d.main_sound);
  if (d.request != 0) {
    RefCounted16ReleaseB(d.request);
    d.request = 0;
  }
  for (be<uint32_t>& extra : d.extra_sounds) FreeRecord(extra);
  // Goes through the whole array rather than object_count entries; unused ones are 0 from creation
  // and are skipped.
  for (be<uint32_t>& object : d.objects) {
    if (object == 0) continue;
    GameObjectRelease(object, 0);
    object = 0;
  }
  core::HeapFreeLocked(descriptor);
}
TARN_GUEST_FUNCTION(SoundDescriptorDestroy);

void SoundDescriptorMark(uint32_t descriptor) {
  if (!core::GcVisitObject(descriptor)) return;
  script::GcRelocateMarkSlotB(FieldAddress(descriptor, offsetof(SoundDescriptor, main_sound)), 0, 1);
  GcRelocateSoundRecord(FieldAddress(descriptor, offsetof(SoundDescriptor, request)));
  // Walks every extra slot, not just extra_count of them, because creation gives the unused ones
  // records too and their pointers need relocating as well.
  for (uint32_t i = 0; i < kSoundDescriptorExtraMax; ++i) {
    script::GcRelocateMarkSlotB(FieldAddress(descriptor, offsetof(SoundDescriptor, extra_sounds) + 4 * i), 0, 1);
  }
  for (be<uint32_t>& object : Descriptor(descriptor).objects) core::GcRelocateField(object);
}
TARN_GUEST_FUNCTION(SoundDescriptorMark);

}  // namespace tarn::objects
