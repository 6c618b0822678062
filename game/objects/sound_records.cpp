/*
 * Builds counted sound records from load data, ends them at their last reference, walks them for
 * the collector and moves level sets through the sound manager's layers. The loaders share one
 * path: position the directory on the element, create the record, open a stream, read, commit; the
 * two stream records then take a name if the manager has started. The releases undo this, with the
 * name text showing whether a name slot was taken. The requests work on the manager's layer slots
 * and top_layer together with each set's active and suspended bytes, so a withdrawal can give the
 * levels back to the layers below.
 */
#include "game/objects/sound_records.h"

#include <cstdio>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/objects/creation/sound_descriptors.h"
#include "game/core/core_log.h"
#include "game/core/game_clock.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/load_stream.h"
#include "game/core/object_directory.h"
#include "game/core/short_array.h"
#include "game/script/gc_slot_steps.h"
#include "game/sound/sound_front_end.h"
#include "game/sound/sound_packages.h"
#include "game/sound/sound_services.h"
#include "game/sound/sound_state_slots.h"

namespace tarn::objects {

using core::GuestRef;

namespace {

constexpr uint8_t kLevelSetFormat = 1;
// Consumed between the layer byte and the format byte; no field receives them.
constexpr uint32_t kLevelSetSkippedBytes = 4;
// Modes 0 and 1 are accepted; SoundLevelSetReapply replaces a mode from this limit up.
constexpr uint8_t kRequestModeLimit = 2;
constexpr uint32_t kMarkSlotInnerPointer = 8;  // of a GcRelocateMarkSlotC target
constexpr uint32_t kMarkSlotInnerSlot = 4;

SoundLevelSet& Set(uint32_t set) { return GuestRef<SoundLevelSet>(set); }
StreamRecord264& R264(uint32_t record) { return GuestRef<StreamRecord264>(record); }
StreamRecord168& R168(uint32_t record) { return GuestRef<StreamRecord168>(record); }

uint32_t Manager() { return *sound::g_sound_manager; }
// A manager that exists but has not started counts as off, so records loaded then stay unnamed.
bool NamingOn(uint32_t manager) { return manager != 0 && GuestRef<sound::SoundManager>(manager).started != 0; }

// Prepares the directory's cursors for the element; false when it has no load data.
bool FetchBlock(uint32_t element, const char* loader) {
  // The local only gives the fetch a guest address to pass; nothing here reads the length back.
  bridge::GuestStackFrame frame;
  auto length = frame.Local<be<uint32_t>>();
  if (core::RegistryBlockFetch(*core::g_object_directory, element, length.address()) != 0) return true;
  ORVIX_LOG_ERROR(core::CoreLog(), "{}: element {} has no block", loader, element);
  return false;
}

// Writes the manager's counted name into the record's name field and takes its name slot.
void NameRecord(uint32_t manager, uint32_t name, uint32_t length) {
  const sound::SoundManager& m = GuestRef<sound::SoundManager>(manager);
  // Sized for the longer of the two name fields (130 against 128), so the copy below stays inside
  // it for either length. A counter of 7 gives "snd7".
  char text[kStreamNameLength168] = {};
  std::snprintf(text, sizeof(text), kSoundNameFormat, uint32_t(m.name_counter));
  for (uint32_t i = 0; i < length; ++i) {
    GuestRef<char>(name + i) = text[i];
    if (text[i] == 0) break;
  }
  // Ends the field even if the copy filled it. The text must be complete before the next call,
  // which takes the name by its address.
  GuestRef<char>(name + length - 1) = 0;
  sound::SoundPackageAddRef(manager, name);
}

// Gives back the name slot the record took. A record made before the manager started holds no
// name and took no slot; releasing its empty name would count down a slot that is not its own.
void UnnameRecord(uint32_t name) {
  const uint32_t manager = Manager();
  if (NamingOn(manager) && GuestRef<char>(name) != 0) sound::SoundPackageRelease(manager, name);
}

// count values of which the first limit are stored; the rest are read and dropped.
template <typename Store>
void ReadCounted(core::LoadStream& s, uint32_t count, uint32_t limit, const char* what, Store store) {
  if (count > limit) ORVIX_LOG_ERROR(core::CoreLog(), "SoundLevelSetRead: {} {} past {}; the rest dropped", what, count, limit);
  // The loop runs to count, not limit, so that the stream ends up at the field after the list.
  // With 7 first values and a limit of 5, values 0 to 4 are stored and two more are read and
  // dropped.
  for (uint32_t i = 0; i < count; ++i) {
    const float v = s.F32Be();
    if (i < limit) store(i, v);
  }
}

// Takes exactly kStreamItemGroupSize bytes, the same amount StreamRecord264Read skips for a
// surplus group; the two must change together. The load order puts f28 before f24.
void ReadItemGroup(core::LoadStream& s, uint32_t item) {
  StreamItem44& i = GuestRef<StreamItem44>(item);
  i.word8 = s.U32();
  i.f16 = s.F32();
  i.f20 = s.F32();
  i.f28 = s.F32();
  i.f24 = s.F32();
}

// Works on the field itself and leaves 0 in it, so a second call on the same field does nothing.
void FreeWord(be<uint32_t>& word) {
  if (word != 0) core::HeapFreeLocked(word);
  word = 0;
}

// Applies the set's levels that are not above the zero constant, category 18's also to the master
// ramp; the category count is read again after every category.
void ApplyLevels(uint32_t manager, uint32_t set, uint32_t mode, float time) {
  for (uint32_t i = 0; i < GuestRef<sound::SoundManager>(manager).channel_count && i < sound::kSoundLevelCount; ++i) {
    const float v = Set(set).levels[i];
    // A level of 0 or below is applied, while a positive one leaves the category as it is. Levels
    // of -3, 0 and 2 update the first two categories and skip the third.
    if (v > kSoundZeroConstant) continue;
    sound::SoundParamUpdate(manager, i, v, time, mode);
    if (i == kSoundMasterCategory) sound::SoundLevelRampTo(Set(set).levels[kSoundMasterCategory], time);
  }
}

// A set named by a script's record may be anything: it must be writable guest memory first.
bool LayerValid(uint32_t set, const char* routine) {
  if (!core::GuestWritable(set, sizeof(SoundLevelSet))) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "{}: level set {:#010x} is not writable guest memory", routine, set);
    return false;
  }
  // The layer comes straight from load data and is used as an index into the manager's layer
  // slots, so it is checked before a request reaches them.
  if (Set(set).layer < sound::kSoundLayerCount) return true;
  ORVIX_LOG_ERROR(core::CoreLog(), "{}: level set {:#x} names layer {}", routine, set, Set(set).layer);
  return false;
}

}  // namespace

uint32_t SoundLevelSetLoad(uint32_t element, uint32_t) {
  if (!FetchBlock(element, "SoundLevelSetLoad")) return 0;
  // Allocating before the stream is opened means that a full heap returns 0 with nothing read.
  const uint32_t set = core::NewLockedZeroed(sizeof(SoundLevelSet));
  if (set == 0) return 0;
  Set(set).format = 1;
  core::LoadStream s = core::LoadStream::Open();
  SoundLevelSetRead(set, s);
  s.Commit();
  return set;
}
TARN_GUEST_FUNCTION(SoundLevelSetLoad);

void SoundLevelSetRead(uint32_t set, core::LoadStream& s) {
  SoundLevelSet& e = Set(set);
  e.first_count = s.U8();
  e.level_count = s.U8();
  // Cleared first because the data may list fewer values than there are slots. A category the data
  // leaves out therefore has level 0, which ApplyLevels does apply.
  for (auto& v : e.first_values) v = 0.0f;
  for (auto& v : e.levels) v = 0.0f;
  ReadCounted(s, e.first_count, kSoundFirstValueCount, "first values", [&](uint32_t i, float v) { e.first_values[i] = v; });
  ReadCounted(s, e.level_count, sound::kSoundLevelCount, "levels", [&](uint32_t i, float v) { e.levels[i] = v; });
  e.layer = s.U8();
  s.Skip(kLevelSetSkippedBytes);
  e.format = s.U8();
  // Only format 1 has an exclusive byte after it. For another value the read ends here, exclusive
  // keeps the 0 of the zeroed allocation, and the stored format becomes 1.
  if (e.format != kLevelSetFormat) {
    e.format = kLevelSetFormat;
    return;
  }
  e.exclusive = s.U8();
}

uint32_t StreamRecord264Create() {
  const uint32_t record = core::NewLockedZeroed(sizeof(StreamRecord264));
  if (record == 0) return 0;
  StreamRecord264& r = R264(record);
  r.f24 = kStreamDefault2;
  // The value 3 is kStreamFlagHasTail and kStreamFlagKeep48 together; a read replaces it with the
  // flags from the data.
  r.flags = kStreamRecord264InitialFlags;
  r.f20 = kStreamDefault1;
  r.word60 = 1;
  r.f112 = kStreamDefault3;
  r.extra_item = SoundRecord44Create();
  r.f120 = kStreamDefault1;
  r.byte48 = 1;
  for (auto& item : r.items) item = SoundRecord44Create();
  return record;
}
TARN_GUEST_FUNCTION(StreamRecord264Create);

uint32_t StreamRecord264Load(uint32_t element, uint32_t) {
  if (!FetchBlock(element, "StreamRecord264Load")) return 0;
  const uint32_t record = StreamRecord264Create();
  if (record == 0) return 0;
  core::LoadStream s = core::LoadStream::Open();
  StreamRecord264Read(record, s);
  s.Commit();
  // Naming comes last and is optional: a name left empty tells UnnameRecord that no slot has to be
  // given back.
  if (const uint32_t manager = Manager(); NamingOn(manager)) {
    NameRecord(manager, record + uint32_t(offsetof(StreamRecord264, name)), kStreamNameLength264);
  }
  return record;
}
TARN_GUEST_FUNCTION(StreamRecord264Load);

uint32_t StreamRecord264Read(uint32_t record, core::LoadStream& s) {
  StreamRecord264& r = R264(record);
  r.flags = s.U32();
  for (auto& b : r.bytes14) b = s.U8();
  r.f20 = s.F32();
  r.f24 = s.F32();
  const uint32_t n = s.U32();
  r.item_count = n;
  r.f112 = s.F32();
  r.f116 = s.F32();
  // Only four slots exist: the groups past them are passed over, not written through the fields
  // that follow the slots.
  if (n > kStreamItemSlots) {
    ORVIX_LOG_ERROR(core::CoreLog(), "StreamRecord264Read: {} item groups; the {} past {} skipped", n, n - kStreamItemSlots,
                    kStreamItemSlots);
  }
  // The bytes_left test ends the loop early when the data runs out, however large n is. With n at
  // 6, groups 0 to 3 fill the slots and groups 4 and 5 are skipped as 40 bytes, which leaves the
  // stream at the extra item's group.
  for (uint32_t i = 0; i < n && s.bytes_left() != 0; ++i) {
    if (i >= kStreamItemSlots) {
      s.Skip(kStreamItemGroupSize);
      continue;
    }
    if (r.items[i] != 0) ReadItemGroup(s, r.items[i]);
  }
  if (r.extra_item != 0) ReadItemGroup(s, r.extra_item);
  r.byte56 = s.U8();
  r.byte48 = s.U8();
  // The byte is read first whatever the flag says, since it is present in the data either way;
  // only then is it overridden.
  if ((r.flags & kStreamFlagKeep48) == 0) r.byte48 = 1;
  r.f120 = s.F32();
  r.f124 = s.F32();
  r.word128 = s.U32();
  if (r.flags & kStreamFlagHasTail) {
    r.f132 = s.F32();
    r.byte18 = s.U8();
  }
  // From here on the release also removes the registry entry. A record that was created but never
  // read keeps 0 and leaves the registry alone.
  r.registered = 1;
  return 1;
}

uint32_t StreamRecord168Create() {
  const uint32_t record = core::NewLockedZeroed(sizeof(StreamRecord168));
  if (record == 0) return 0;
  StreamRecord168& r = R168(record);
  r.byte28 = 2;
  r.byte24 = 1;
  const uint32_t manager = Manager();
  const sound::SoundManager* m = manager != 0 ? &GuestRef<sound::SoundManager>(manager) : nullptr;
  // The manager's own defaults are used only when it both marks the extra block present and has
  // its address; otherwise the floats take the constant. Either way StreamRecord168Read overwrites
  // all four, so these values last only in a record that is not read.
  if (m == nullptr || m->extra_present == 0 || m->extra_block == 0) {
    for (auto& f : r.floats) f = kStreamDefault4;
  } else {
    for (uint32_t i = 0; i < sound::kSoundDefaultFloatCount; ++i) {
      r.floats[i] = float(GuestRef<be<float>>(m->extra_block + 4 * i));
    }
  }
  return record;
}
TARN_GUEST_FUNCTION(StreamRecord168Create);

uint32_t StreamRecord168Load(uint32_t element, uint32_t) {
  if (!FetchBlock(element, "StreamRecord168Load")) return 0;
  const uint32_t record = StreamRecord168Create();
  if (record == 0) return 0;
  core::LoadStream s = core::LoadStream::Open();
  StreamRecord168Read(record, element, s);
  s.Commit();
  if (const uint32_t manager = Manager(); NamingOn(manager)) {
    NameRecord(manager, record + uint32_t(offsetof(StreamRecord168, name)), kStreamNameLength168);
  }
  return record;
}
TARN_GUEST_FUNCTION(StreamRecord168Load);

uint32_t StreamRecord168Read(uint32_t record, uint32_t, core::LoadStream& s) {
  StreamRecord168& r = R168(record);
  r.byte28 = s.U8();
  r.floats[0] = s.F32();
  r.floats[1] = s.F32();
  // The data holds the float for +20 before the one for +16, so these two reads must not be
  // swapped.
  r.floats[3] = s.F32();
  r.floats[2] = s.F32();
  r.byte24 = s.U8();
  r.item_groups = s.U8();
  const uint32_t items = record + uint32_t(offsetof(StreamRecord168, items));
  for (uint32_t i = 0; i < r.item_groups; ++i) {
    const uint32_t d = SoundDescriptorCreate();
    if (d == 0) break;
    if (!SoundDescriptorRead(d, s)) {
      SoundDescriptorDestroy(d);
      ORVIX_LOG_ERROR(core::CoreLog(), "StreamRecord168Read: descriptor {} of {} does not read; the rest not read", i,
                      uint32_t(r.item_groups));
      break;
    }
    // A descriptor sits at its index: the gap below it is filled with default descriptors.
    const uint8_t index = GuestRef<SoundDescriptor>(d).index;
    // If the first descriptor has index 2, the list is empty, so two defaults go to positions 0
    // and 1 and the descriptor lands at 2. When the list is already longer than the index, nothing
    // is filled and the descriptor goes at the end.
    while (r.items.count < index) {
      const uint32_t fill = SoundDescriptorCreate();
      if (fill != 0 && core::ShortArrayPushWord(items, fill)) continue;
      SoundDescriptorDestroy(fill);
      break;
    }
    // The list owns a descriptor only once the push succeeds; until then it has to be destroyed
    // here.
    if (!core::ShortArrayPushWord(items, d)) SoundDescriptorDestroy(d);
  }
  return 1;
}

void RefCounted16ReleaseB(uint32_t set) {
  SoundLevelSet& e = Set(set);
  const uint16_t before = e.count;
  e.count = uint16_t(before - 1);
  // Only the step from 1 to 0 ends the set. A set still at its initial count of 0 wraps to 65535
  // and stays allocated.
  if (before != 1) return;
  FreeWord(e.block);
  core::RegistryReleaseById(*core::g_object_directory, set);
  core::HeapFreeLocked(set);
}
TARN_GUEST_FUNCTION(RefCounted16ReleaseB);

void RefCounted16ReleaseD(uint32_t record) {
  StreamRecord264& r = R264(record);
  const uint16_t before = r.count;
  r.count = uint16_t(before - 1);
  if (before != 1) return;
  // Must come before the record is freed, because the slot is found through the name text stored
  // inside the record.
  UnnameRecord(record + uint32_t(offsetof(StreamRecord264, name)));
  FreeWord(r.block);
  for (auto& item : r.items) FreeWord(item);
  FreeWord(r.extra_item);
  if (r.registered != 0) core::RegistryReleaseById(*core::g_object_directory, record);
  core::HeapFreeLocked(record);
}
TARN_GUEST_FUNCTION(RefCounted16ReleaseD);

void RefCounted16ReleaseE(uint32_t record) {
  StreamRecord168& r = R168(record);
  const uint16_t before = r.count;
  r.count = uint16_t(before - 1);
  if (before != 1) return;
  UnnameRecord(record + uint32_t(offsetof(StreamRecord168, name)));
  // The descriptors go before the array storage that holds their pointers. The index is bounded by
  // capacity as well as count.
  for (uint32_t i = 0; i < r.items.count && i < r.items.capacity; ++i) {
    SoundDescriptorDestroy(GuestRef<be<uint32_t>>(r.items.data + 4 * i));
  }
  FreeWord(r.block);
  if (r.items.data != 0) {
    FreeWord(r.items.data);
    r.items.count = 0;
    r.items.capacity = 0;
  }
  // This record has no registered byte, so its registry entry is released whether or not it was
  // read.
  core::RegistryReleaseById(*core::g_object_directory, record);
  core::HeapFreeLocked(record);
}
TARN_GUEST_FUNCTION(RefCounted16ReleaseE);

void GcMarkObjectKind20179(uint32_t record) {
  if (!core::GcVisitObject(record)) return;
  StreamRecord264& r = R264(record);
  for (uint32_t i = 0; i < kStreamItemSlots; ++i) {
    script::GcRelocateMarkSlotB(record + uint32_t(offsetof(StreamRecord264, items)) + 4 * i, 0, 1);
  }
  // Marked apart from the loop because it does not follow the slots: they cover +32 to +47, byte48
  // comes next, and this pointer is at +52.
  script::GcRelocateMarkSlotB(record + uint32_t(offsetof(StreamRecord264, extra_item)), 0, 1);
  core::GcRelocateField(r.block);
}
TARN_GUEST_FUNCTION(GcMarkObjectKind20179);

void GcMarkObjectKind19915(uint32_t record) {
  if (!core::GcVisitObject(record)) return;
  StreamRecord168& r = R168(record);
  core::GcRelocateField(r.block);
  // The entries are reached through the returned address, since the array itself may have moved.
  // An empty list has 0 here, which is below the plain number limit, so the walk stops.
  const uint32_t data = core::GcRelocateField(r.items.data);
  if (data < core::kGcPlainNumberLimit) return;
  for (uint32_t i = 0; i < r.items.count && i < r.items.capacity; ++i) {
    const uint32_t item = core::GcRelocateField(GuestRef<be<uint32_t>>(data + 4 * i));
    if (item >= core::kGcPlainNumberLimit) SoundDescriptorMark(item);
  }
}
TARN_GUEST_FUNCTION(GcMarkObjectKind19915);

void GcRelocateSoundRecord(uint32_t slot) {
  // The slot is updated before the visit test: several slots can share one target, and each needs
  // the new address although the target's own fields are handled once.
  const uint32_t target = core::GcRelocateField(GuestRef<be<uint32_t>>(slot));
  if (target < core::kGcPlainNumberLimit) return;
  if (!core::GcVisitObject(target)) return;
  core::GcRelocateField(GuestRef<be<uint32_t>>(target + 4));
}
TARN_GUEST_FUNCTION(GcRelocateSoundRecord);

void GcRelocateMarkSlotC(uint32_t slot) {
  const uint32_t target = core::GcRelocateField(GuestRef<be<uint32_t>>(slot));
  if (target < core::kGcPlainNumberLimit) return;
  if (!core::GcVisitObject(target)) return;
  // The inner slot gets the full marking step, while the pointer after it is only relocated.
  script::GcRelocateMarkSlotB(target + kMarkSlotInnerSlot, 0, 1);
  core::GcRelocateField(GuestRef<be<uint32_t>>(target + kMarkSlotInnerPointer));
}
TARN_GUEST_FUNCTION(GcRelocateMarkSlotC);

void SoundScriptRequest(uint32_t set, float fade_time, float hold_time, float release_fade, uint32_t fade_mode,
                        uint8_t release_mode) {
  const uint32_t manager = Manager();
  if (set == 0 || manager == 0 || !LayerValid(set, "SoundScriptRequest")) return;
  SoundLevelSet& e = Set(set);
  sound::SoundManager& m = GuestRef<sound::SoundManager>(manager);
  // A set that is already active is only retimed: the hold restarts from now with the new release
  // values, and fade_time and fade_mode go unused because the levels are not sent again.
  if (e.active != 0) {
    e.hold_time = hold_time;
    e.release_fade = release_fade;
    e.release_mode = release_mode;
    e.start_time = double(core::GameClockElapsedFloat());
  } else {
    if (e.layer == kSoundExclusiveLayer && e.exclusive != 0) {
      sound::SoundLockScope lock;
      for (uint32_t layer = 0; layer < kSoundExclusiveLayer; ++layer) {
        const uint32_t s = m.layers[layer];
        // A set suspended earlier is passed over so that its first pause_time is kept.
        if (s == 0 || Set(s).suspended != 0) continue;
        Set(s).pause_time = double(core::GameClockElapsedFloat());
        Set(s).suspended = 1;
      }
    }
    // An equal layer also takes over. With top_layer at 3, a set of layer 2 is still installed and
    // made active below, but its levels are not sent.
    if (e.layer >= m.top_layer) {
      ApplyLevels(manager, set, fade_mode, fade_time);
      m.top_layer = e.layer;
    }
    // With a hold time of 0 or less, the timing and release fields keep what they held before.
    if (hold_time > kSoundZeroConstant) {
      e.hold_time = hold_time;
      e.release_fade = release_fade;
      e.release_mode = release_mode;
      e.start_time = double(core::GameClockElapsedFloat());
      e.pause_time = kSoundResetTime;
      e.time216 = kSoundResetTime;
    }
    e.active = 1;
  }
  sound::SoundStateSlotAssign(manager, e.layer, set);
}
TARN_GUEST_FUNCTION(SoundScriptRequest);

void SoundScriptRequestBB(uint32_t set) {
  const uint32_t manager = Manager();
  if (set == 0 || manager == 0 || !LayerValid(set, "SoundScriptRequestBB")) return;
  SoundLevelSet& e = Set(set);
  e.active = 0;
  if (e.layer == kSoundExclusiveLayer && e.exclusive != 0) sound::SoundStateSlotsBroadcast(manager, e.release_mode, e.release_fade);
  sound::SoundLockScope lock;
  sound::SoundManager& m = GuestRef<sound::SoundManager>(manager);
  const uint8_t layer = e.layer;
  const uint8_t mode = e.release_mode;
  const float fade = e.release_fade;
  const uint32_t held = m.layers[layer];
  if (held == 0) return;
  // The default set stays in its slot and keeps its reference; another occupant is cleared from
  // the slot before its release, so the slot never points at a freed set.
  if (held != m.default_set) {
    m.layers[layer] = 0;
    RefCounted16ReleaseB(held);  // may end set itself: its fields were read above
  }
  // Withdrawing a layer below the top one changes no levels, and layer 0 has nothing beneath it.
  if (layer != m.top_layer || layer == 0) return;
  // Going upwards lets higher layers override lower ones. If layer 3 leaves while 0 and 2 are
  // held, 0 is applied, then 2, and top_layer ends at 2; a category where layer 2 has a positive
  // level keeps layer 0's value.
  for (uint32_t j = 0; j < layer; ++j) {
    const uint32_t lower = m.layers[j];
    if (lower != 0 && Set(lower).suspended == 0) SoundLevelSetReapply(lower, mode, fade);
  }
}
TARN_GUEST_FUNCTION(SoundScriptRequestBB);

void SoundScriptRequestC(uint32_t set, uint32_t mode, float time) {
  const uint32_t manager = Manager();
  if (set == 0 || manager == 0) return;
  SoundLevelSet& e = Set(set);
  if (e.suspended != 0) {
    e.suspended = 0;
    e.start_time = double(core::GameClockElapsedFloat());
  }
  if (e.layer == kSoundExclusiveLayer && e.exclusive != 0) sound::SoundStateSlotsBroadcast(manager, 0, kSoundZeroConstant);
  sound::SoundManager& m = GuestRef<sound::SoundManager>(manager);
  // A set below the top layer has only been resumed at this point; its levels wait until the
  // layers above it are withdrawn.
  if (e.layer < m.top_layer) return;
  ApplyLevels(manager, set, mode, time);
  m.top_layer = e.layer;
}
TARN_GUEST_FUNCTION(SoundScriptRequestC);

void SoundLevelSetReapply(uint32_t set, uint8_t mode, float time) {
  const uint32_t manager = Manager();
  if (set == 0 || manager == 0) return;
  // One bad argument replaces both: mode 5 with time 0.2 becomes mode 0 with time 1.0. A time of
  // exactly 0 is accepted.
  if (int8_t(mode) >= int8_t(kRequestModeLimit) || time < kSoundZeroConstant) {
    mode = 0;
    time = kSoundDefaultRequestValue;
  }
  sound::SoundManager& m = GuestRef<sound::SoundManager>(manager);
  if (m.channel_count != 0) ApplyLevels(manager, set, mode, time);
  // Assigned without a comparison, unlike in the requests, so it can lower the top layer;
  // SoundScriptRequestBB depends on that. It happens even when the manager has no channels.
  m.top_layer = Set(set).layer;
}
TARN_GUEST_FUNCTION(SoundLevelSetReapply);

}  // namespace tarn::objects
