/*
 * Lets a host-side script act as a guest byte source. ScriptedSourceCreate builds a node whose
 * class table leads to the two guest functions, and these read and move the state that Scripted
 * returns. That state is one static object, so two sources would share their position, and it has
 * to be reset between runs.
 */
#include "tests/game/sound/fuzz/sound_scripted_source.h"

#include <algorithm>

#include "game/core/guest_ref.h"
#include "game/sound/output/sound_out_node.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/voices/sound_data_source.h"
#include "orvix/registration/guest_function.h"

namespace tarn::sound {

int32_t SoundScriptedSourceReadBytes(uint32_t, uint32_t request, uint32_t produced_out, uint32_t) {
  test::ScriptedByteSource& s = test::Scripted();
  const SoundByteRequest r = core::GuestRef<SoundByteRequest>(request);
  s.asked.push_back(r.byte_count);
  be<uint32_t>& produced = core::GuestRef<be<uint32_t>>(produced_out);
  // Cleared before the early returns, so an answer without data also reports zero bytes.
  produced = 0;
  if (s.answer != 0) return s.answer;
  // The flag flips on each call that gets here: from its initial false, the first call answers
  // "not yet" and the second delivers.
  if (s.not_yet_between) {
    s.not_yet_now = !s.not_yet_now;
    if (s.not_yet_now) return kSoundSourceNotYet;
  }
  const size_t left = s.bytes.size() - s.position;
  if (left == 0) return kSoundSourceEndOfData;
  // The chunk list must not be empty, since its size is the divisor. With chunks 3 and 5, requests
  // of 4 and 10 bytes left, the calls give 3, 4 and 3 bytes.
  const uint32_t chunk = s.chunks[s.next_chunk++ % s.chunks.size()];
  const uint32_t n = uint32_t(std::min<size_t>({size_t(r.byte_count), left, size_t(chunk)}));
  for (uint32_t i = 0; i < n; ++i) core::GuestRef<uint8_t>(r.data + i) = s.bytes[s.position + i];
  s.position += n;
  produced = n;
  return s.position == s.bytes.size() && !s.end_after_last ? kSoundSourceEndOfData : kSoundOutPullData;
}
TARN_GUEST_FUNCTION(SoundScriptedSourceReadBytes);

// As a memory source seeks: a position past the end changes nothing.
void SoundScriptedSourceSetPosition(uint32_t, uint32_t position) {
  test::ScriptedByteSource& s = test::Scripted();
  s.positions.push_back(position);
  if (position <= s.bytes.size()) s.position = position;
}
TARN_GUEST_FUNCTION(SoundScriptedSourceSetPosition);

}  // namespace tarn::sound

namespace tarn::test {

using sound::SoundOutClassTable;
using sound::SoundOutNode;

ScriptedByteSource& Scripted() {
  static ScriptedByteSource s;
  return s;
}

uint32_t ScriptedSourceCreate(uint32_t channels, uint32_t rate) {
  const uint32_t table = sound::SoundHeapAlloc(sizeof(SoundOutClassTable));
  SoundOutClassTable& t = core::GuestRef<SoundOutClassTable>(table);
  t = SoundOutClassTable{};
  t.slots[sound::kSoundOutSlotReadBytes] = TARN_GUEST_ADDRESS(SoundScriptedSourceReadBytes);
  t.slots[sound::kSoundOutSlotSetPosition] = TARN_GUEST_ADDRESS(SoundScriptedSourceSetPosition);
  // The four extra bytes hold a second copy of the table's address, so ScriptedSourceDestroy does
  // not depend on the node's vtable field.
  const uint32_t source = sound::SoundHeapAlloc(sizeof(SoundOutNode) + 4);
  SoundOutNode& n = core::GuestRef<SoundOutNode>(source);
  n = SoundOutNode{};
  n.vtable = table;
  n.format = sound::SoundOutFormat{sound::kSoundFormatSoundData, 16, channels, rate};
  core::GuestRef<orvix::be<uint32_t>>(source + sizeof(SoundOutNode)) = table;
  return source;
}

void ScriptedSourceDestroy(uint32_t source) {
  // The table goes first, because its address is stored inside the source's block.
  sound::SoundHeapFree(core::GuestRef<orvix::be<uint32_t>>(source + sizeof(SoundOutNode)));
  sound::SoundHeapFree(source);
}

}  // namespace tarn::test
