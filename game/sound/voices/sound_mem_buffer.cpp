/*
 * Manages a heap block behind a small guest object with a two-entry class table. The constructor
 * allocates the data and marks the buffer busy. The two Call functions find the table through the
 * object's first word and do nothing when the table or its entry is absent. The table has to be
 * filled before they can have any effect.
 */
#include "game/sound/voices/sound_mem_buffer.h"

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/core/guest_ref.h"
#include "game/sound/sound_engine_globals.h"

namespace tarn::sound {

using core::GuestRef;

bridge::PlacedGuestGlobal<SoundMemBufferClassTable> g_sound_mem_buffer_table{"sound.mem_buffer_table"};

TARN_GUEST_FUNCTION(SoundMemBufferSetBusy);
TARN_GUEST_FUNCTION(SoundMemBufferDestroy);

void SoundMemBufferTableStaticInit() {
  SoundMemBufferClassTable& t = *g_sound_mem_buffer_table;
  t.set_busy = TARN_GUEST_ADDRESS(SoundMemBufferSetBusy);
  t.destroy = TARN_GUEST_ADDRESS(SoundMemBufferDestroy);
}
TARN_GUEST_FUNCTION(SoundMemBufferTableStaticInit);

uint32_t SoundMemBufferCtor(uint32_t buffer, uint32_t capacity) {
  SoundMemBuffer& b = GuestRef<SoundMemBuffer>(buffer);
  b.vtable = g_sound_mem_buffer_table.address();
  b.user_word = 0;
  b.data = SoundHeapAlloc(capacity);
  // A failed allocation still gives a constructed buffer, with data, capacity and busy all 0.
  const bool held = b.data != 0;
  b.capacity = held ? capacity : 0;
  b.busy = held ? 1 : 0;
  return buffer;
}

void SoundMemBufferSetBusy(uint32_t buffer, uint32_t flag) {
  SoundMemBuffer& b = GuestRef<SoundMemBuffer>(buffer);
  b.busy = flag;
  // Only marking the buffer busy clears the user word; a flag of 0 leaves it in place.
  if (flag != 0) b.user_word = 0;
}

uint32_t SoundMemBufferDestroy(uint32_t buffer, uint32_t flags) {
  SoundMemBuffer& b = GuestRef<SoundMemBuffer>(buffer);
  b.vtable = g_sound_mem_buffer_table.address();
  if (b.data != 0) SoundHeapFree(b.data);
  // Cleared so that destroying a buffer whose own block was kept does not free the data twice.
  b.data = 0;
  if ((flags & 1) != 0) SoundHeapFree(buffer);
  return buffer;
}

namespace {

const SoundMemBufferClassTable* TableOf(uint32_t buffer) {
  const be<uint32_t>* word = core::GuestRecordOrNull<be<uint32_t>>(buffer);
  return word ? core::GuestRecordOrNull<SoundMemBufferClassTable>(*word) : nullptr;
}

}  // namespace

void SoundMemBufferCallSetBusy(uint32_t buffer, uint32_t flag) {
  const SoundMemBufferClassTable* t = TableOf(buffer);
  if (t && t->set_busy != 0) bridge::GuestInvoke<void>(uint32_t(t->set_busy), buffer, flag);
}

void SoundMemBufferCallDestroy(uint32_t buffer, uint32_t flags) {
  const SoundMemBufferClassTable* t = TableOf(buffer);
  if (t && t->destroy != 0) bridge::GuestInvoke<uint32_t>(uint32_t(t->destroy), buffer, flags);
}

}  // namespace tarn::sound
