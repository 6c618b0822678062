/*
 * Turns calls about a sound source into calls of its client's functions, and fills the table
 * through which the engine reaches these adapters. An adapter goes from the source to its client
 * record, picks a function address by word number and invokes it with the source's context in
 * front. The two report adapters instead rewrite a whole array of entries and make a single call
 * for all of them.
 */
#include "game/sound/ambient/sound_client_adapters.h"

#include <cstddef>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/ambient/sound_source.h"
#include "game/sound/ambient/sound_source_callbacks.h"
#include "game/sound/ambient/sound_source_commands.h"

namespace tarn::sound {

namespace {

using core::GuestRef;
using orvix::be;

constexpr uint32_t kClientReportAWord = offsetof(SoundProcClient, report_a) / 4;
constexpr uint32_t kClientReportBWord = offsetof(SoundProcClient, report_b) / 4;
// Pins the record's layout: byte offsets 36 and 40 divided by 4 give words 9 and 10.
static_assert(kClientReportAWord == 9 && kClientReportBWord == 10);

// Reads the client record anew at each call, so a changed function address takes effect at once.
// Word 6 is at byte 24.
uint32_t ClientWord(uint32_t source, uint32_t word) {
  return GuestRef<be<uint32_t>>(GuestRef<SoundSource>(source).client + 4 * word);
}

template <uint32_t kWord>
uint32_t CallClient(uint32_t source, uint32_t a, uint32_t b, uint32_t c, uint32_t d, float x, float y) {
  // Words 1 to 5 have to hold a function, as only word 6 is tested for zero before its call.
  const uint32_t function = ClientWord(source, kWord);
  return bridge::GuestInvoke<uint32_t>(function, uint32_t(GuestRef<SoundSource>(source).context), a, b, c, d, x, y);
}

uint32_t Report(uint32_t count, uint32_t entries, uint32_t entry_bytes, uint32_t callback_word) {
  if (count == 0) return 0;
  // Dividing the room left avoids an overflow in count * entry_bytes. With entries at 0xFFFFFF00
  // and 20-byte entries, 255 / 20 leaves room for 12, so a count of 13 is turned away.
  if (entries == 0 || count > (UINT32_MAX - entries) / entry_bytes) return count;
  // Must be read before the loop, which replaces this source with a context that no longer leads
  // to the client.
  const uint32_t first = GuestRef<be<uint32_t>>(entries + 4);
  for (uint32_t i = 0; i < count; ++i) {
    be<uint32_t>& word = GuestRef<be<uint32_t>>(entries + i * entry_bytes + 4);
    word = uint32_t(GuestRef<SoundSource>(word).context);
  }
  const uint32_t callback = ClientWord(first, callback_word);
  // By now the entries are already rewritten, even though no function receives them.
  if (callback == 0) return count;
  return bridge::GuestInvoke<uint32_t>(callback, count, entries);
}

}  // namespace

uint32_t SoundSourceCallSlot1(uint32_t source, uint32_t a, uint32_t b, uint32_t c, uint32_t d, float x, float y) {
  return CallClient<1>(source, a, b, c, d, x, y);
}
uint32_t SoundSourceCallSlot2(uint32_t source, uint32_t word) {
  bridge::GuestStackFrame frame;
  // The copy lives in this frame, so its address is good only until the call returns and the
  // client must not keep it.
  auto copy = frame.Local<be<uint32_t>>();
  *copy = word;
  return bridge::GuestInvoke<uint32_t>(ClientWord(source, 2), uint32_t(GuestRef<SoundSource>(source).context),
                                       copy.address());
}
uint32_t SoundSourceCallSlot3(uint32_t source, uint32_t a, uint32_t b, uint32_t c, uint32_t d, float x, float y) {
  return CallClient<3>(source, a, b, c, d, x, y);
}
uint32_t SoundSourceCallSlot4(uint32_t source, uint32_t a, uint32_t b, uint32_t c, uint32_t d, float x, float y) {
  return CallClient<4>(source, a, b, c, d, x, y);
}
uint32_t SoundSourceCallSlot5(uint32_t source, uint32_t a, uint32_t b, uint32_t c, uint32_t d, float x, float y) {
  return CallClient<5>(source, a, b, c, d, x, y);
}
uint32_t SoundSourceCallSlot6(uint32_t source, uint32_t a, uint32_t b, uint32_t c, uint32_t d, float x, float y) {
  if (ClientWord(source, 6) == 0) return 0;
  return CallClient<6>(source, a, b, c, d, x, y);
}

uint32_t SoundSourceReportA(uint32_t count, uint32_t entries) {
  return Report(count, entries, kSoundReportAEntryBytes, kClientReportAWord);
}
uint32_t SoundSourceReportB(uint32_t count, uint32_t entries) {
  return Report(count, entries, kSoundReportBEntryBytes, kClientReportBWord);
}

// These are the adapters whose addresses SoundProcCallbackTableFill stores, so keep the two lists
// in step.
TARN_GUEST_FUNCTION(SoundSourceCallSlot1);
TARN_GUEST_FUNCTION(SoundSourceCallSlot2);
TARN_GUEST_FUNCTION(SoundSourceCallSlot3);
TARN_GUEST_FUNCTION(SoundSourceCallSlot4);
TARN_GUEST_FUNCTION(SoundSourceCallSlot5);
TARN_GUEST_FUNCTION(SoundSourceCallSlot6);
TARN_GUEST_FUNCTION(SoundSourceReportA);
TARN_GUEST_FUNCTION(SoundSourceReportB);

void SoundProcCallbackTableFill(uint32_t engine) {
  static_assert(kSoundProcCallbackWords <= kSoundProcRoutineSlots);
  be<uint32_t>* table = GuestRef<SoundProcEngine>(engine).routines;
  // Clears all words first, so those without a routine hold 0 and not old contents.
  for (uint32_t i = 0; i < kSoundProcCallbackWords; ++i) table[i] = 0;
  table[kSoundProcPositionSlot] = TARN_GUEST_ADDRESS(SoundSourcePositionGet);
  // Table positions are not client word numbers: client words 1 to 4 sit at 2 to 5, word 5 at 8
  // and word 6 at 12.
  table[2] = TARN_GUEST_ADDRESS(SoundSourceCallSlot1);
  table[3] = TARN_GUEST_ADDRESS(SoundSourceCallSlot2);
  table[4] = TARN_GUEST_ADDRESS(SoundSourceCallSlot3);
  table[5] = TARN_GUEST_ADDRESS(SoundSourceCallSlot4);
  table[kSoundProcRoutesSlot] = TARN_GUEST_ADDRESS(SoundSourceRoutesGet);
  table[8] = TARN_GUEST_ADDRESS(SoundSourceCallSlot5);
  table[kSoundProcAuxSlot] = TARN_GUEST_ADDRESS(SoundSourceCallSlot6);
  table[kSoundProcReportASlot] = TARN_GUEST_ADDRESS(SoundSourceReportA);
  table[kSoundProcReportBSlot] = TARN_GUEST_ADDRESS(SoundSourceReportB);
}

}  // namespace tarn::sound
