#include "game/sound/voices/sound_data_source.h"

#include <algorithm>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/manager/sound_level_maths.h"
#include "game/sound/output/sound_output_device.h"

namespace tarn::sound {

using core::GuestRef;

bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_source_obj_table{"sound.source_obj_table"};
bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_memory_source_table{"sound.memory_source_table"};

TARN_GUEST_FUNCTION(SoundMemorySourceSetPosition);
TARN_GUEST_FUNCTION(SoundMemorySourceGetPosition);
TARN_GUEST_FUNCTION(SoundMemorySourceReadBytes);
TARN_GUEST_FUNCTION(SoundMemorySourceDestroy);
TARN_GUEST_FUNCTION(SoundMemorySourceBind);

void SoundDataSourceTablesStaticInit() {
  *g_sound_source_obj_table = *g_sound_out_node_table;
  SoundOutClassTable& m = *g_sound_memory_source_table;
  m = *g_sound_source_obj_table;
  m.slots[kSoundOutSlotSetPosition] = TARN_GUEST_ADDRESS(SoundMemorySourceSetPosition);
  m.slots[kSoundOutSlotGetPosition] = TARN_GUEST_ADDRESS(SoundMemorySourceGetPosition);
  m.slots[kSoundOutSlotReadBytes] = TARN_GUEST_ADDRESS(SoundMemorySourceReadBytes);
  m.slots[kSoundOutSlotDelete] = TARN_GUEST_ADDRESS(SoundMemorySourceDestroy);
  m.slots[kSoundSourceSlotBindRequest] = TARN_GUEST_ADDRESS(SoundMemorySourceBind);
}
TARN_GUEST_FUNCTION(SoundDataSourceTablesStaticInit);

namespace {

// Report channel of a memory seek past the end.
constexpr uint32_t kSoundMemorySeekReport = 0;

SoundMemorySource& Memory(uint32_t source) { return GuestRef<SoundMemorySource>(source); }

// The answer of a source that is not running: 1 paused, 2 ended, -1 for anything else.
int32_t NotRunningStatus(uint32_t state) {
  return state == kSoundOutHeld ? kSoundOutPullHeld : state == kSoundOutEnded ? kSoundOutPullEnded : kSoundOutPullError;
}

uint32_t CallBindRequest(uint32_t source, uint32_t request, uint32_t description_slot) {
  const uint32_t target = SoundOutSlotTarget(source, kSoundSourceSlotBindRequest);
  return target ? bridge::GuestInvoke<uint32_t>(target, source, request, description_slot) : 0;
}

}  // namespace

void SoundSourceObjCtor(uint32_t source) {
  SoundOutObjCtor(source);
  SoundSourceObj& s = GuestRef<SoundSourceObj>(source);
  s.node.vtable = g_sound_source_obj_table.address();
  s.release_routine = 0;
}

void SoundSourceObjDtor(uint32_t source) {
  GuestRef<SoundSourceObj>(source).node.vtable = g_sound_source_obj_table.address();
  SoundOutObjInitVtable(source);
}

int32_t SoundMemorySourceCreate(uint32_t slot, uint32_t request, uint32_t description_slot) {
  const uint32_t source = SoundHeapAlloc(sizeof(SoundMemorySource));
  if (source == 0) return -1;
  SoundSourceObjCtor(source);
  SoundMemorySource& m = Memory(source);
  m.base.node.vtable = g_sound_memory_source_table.address();
  m.position = 0;
  m.base.release_routine = TARN_GUEST_ADDRESS(SoundReleaseObjectRef);
  m.notified = 0;
  m.base.node.word_a = GuestRef<be<uint32_t>>(description_slot);
  if (CallBindRequest(source, request, description_slot) == 0) {
    SoundOutCallDelete(source, kSoundOutDeleteFree);
    return -1;
  }
  GuestRef<be<uint32_t>>(slot) = source;
  return 0;
}

uint32_t SoundMemorySourceBind(uint32_t source, uint32_t request, uint32_t) {
  const SoundSourceRequest r = GuestRef<SoundSourceRequest>(request);
  if (r.data == 0) return 0;
  // A block that would run past the end of guest memory is no data.
  if (uint32_t(r.length) > UINT32_MAX - uint32_t(r.data) + 1) return 0;
  SoundMemorySource& m = Memory(source);
  m.request = r;
  m.position = 0;
  m.base.node.format.code = kSoundFormatSoundData;
  m.notified = 0;
  m.threshold = uint32_t(FixedMul16(0x8000, int32_t(uint32_t(r.block_size))));
  return 1;
}

int32_t SoundMemorySourceReadBytes(uint32_t source, uint32_t request, uint32_t produced_out, uint32_t) {
  SoundMemorySource& m = Memory(source);
  be<uint32_t>& produced = GuestRef<be<uint32_t>>(produced_out);
  if (m.base.node.hold_state != kSoundOutFlowing) {
    produced = 0;
    return NotRunningStatus(m.base.node.hold_state);
  }
  const SoundByteRequest r = GuestRef<SoundByteRequest>(request);
  const uint32_t size = m.request.length;
  const uint32_t position = std::min<uint32_t>(m.position, size);
  const uint32_t n = std::min<uint32_t>(r.byte_count, size - position);
  produced = n;
  SoundMemCopy(r.data, m.request.data + position, n);
  m.position = position + n;
  if (n < r.byte_count || m.position == size) {
    m.base.node.hold_state = kSoundOutEnded;
    return kSoundSourceEndOfData;
  }
  if (m.notified == 0 && m.threshold >= size - m.position) {
    m.notified = 1;
    return kSoundSourceNotified;
  }
  return kSoundOutPullData;
}

int32_t SoundMemorySourceGetPosition(uint32_t source, uint32_t) {
  const SoundMemorySource& m = Memory(source);
  return m.base.node.hold_state == kSoundOutEnded ? kSoundSourceEndedPosition : int32_t(uint32_t(m.position));
}

void SoundMemorySourceSetPosition(uint32_t source, uint32_t position) {
  SoundMemorySource& m = Memory(source);
  if (position > m.request.length) {
    SoundSlotFlagSettle(kSoundMemorySeekReport);
    return;
  }
  m.position = position;
  m.base.node.hold_state = kSoundOutFlowing;
}

uint32_t SoundMemorySourceDestroy(uint32_t source, uint32_t flags) {
  Memory(source).base.node.vtable = g_sound_memory_source_table.address();
  SoundSourceObjDtor(source);
  if ((flags & kSoundOutDeleteFree) != 0) SoundHeapFree(source);
  return source;
}

}  // namespace tarn::sound
