/*
 * Turns the input into a sequence description with child sounds in guest memory, then runs the
 * remaining bytes as a script of operations on the sequence players. SoundSequenceInputRun
 * prepares the guest program, the voice tables and the locks around Play, which does the rest. The
 * description's blocks belong to a Run inside Play and are freed when Play returns, after the
 * players have been stopped. They come from the guest heap, so the engine heap counter can show
 * what the players themselves left behind.
 */
#include "tests/game/sound/fuzz/sound_sequence_input.h"

#include <algorithm>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/output/sound_segment_records.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/manager/sound_play_records.h"
#include "tests/game/sound/sound_voice_tables.h"
#include "game/sound/output/sound_sequence_entries.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/voices/sound_sequence.h"
#include "game/sound/voices/sound_sequence_player.h"
#include "game/sound/voices/sound_stage_factory.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "tests/support/guest_program.h"

namespace tarn::test {

namespace {

using core::GuestRef;
using namespace sound;

// The largest value of the four-bit item count.
constexpr uint32_t kMaxItems = 15;
constexpr size_t kMaxOps = 512;

// Zeroed memory lets Describe set just the fields it cares about; the rest read as 0. A failed
// allocation returns 0.
uint32_t Block(uint32_t size) {
  const uint32_t r = orvix::console::GuestMalloc(size);
  if (r != 0) orvix::console::GuestMemset(r, 0, size);
  return r;
}

struct Run {
  std::vector<uint32_t> blocks;
  uint32_t Take(uint32_t size) {
    const uint32_t r = Block(size);
    if (r != 0) blocks.push_back(r);
    return r;
  }
  ~Run() {
    for (uint32_t b : blocks) orvix::console::GuestFree(b);
  }
};

// The description the input describes, with its own children.
uint32_t Describe(Run& run, const uint8_t* data, size_t size, size_t* used) {
  const uint32_t n = data[0] & 15;
  // Two header bytes and three per item: 3 items need 11 bytes. A shorter input yields no
  // description, and Play ends without a failure.
  const size_t need = 2 + 3 * size_t(n);
  if (size < need) return 0;
  *used = need;
  const uint32_t d = run.Take(sizeof(SoundSequenceDescription));
  // One record more than the largest count, so a zeroed item follows the last one even when there
  // are 15.
  const uint32_t items = run.Take(sizeof(SoundSequenceItem) * (kMaxItems + 1));
  if (d == 0 || items == 0) return 0;
  uint32_t mask = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t flags = data[2 + 3 * i];
    const uint32_t child = run.Take(sizeof(SoundMgrNodeType1));
    if (child == 0) return 0;
    SoundDescription& c = GuestRef<SoundDescription>(child);
    // Multi-track children carry no data (their voices are refused); single-stream ones a little
    // PCM in memory, or they are silence, so that voices are made, played and released.
    const bool silence = (flags & 16) == 0 && (data[3 + 3 * i] & 8) != 0;
    c.h.type = (flags & 16) != 0 ? kSoundDescTypeMultiTrack : silence ? kSoundDescTypeSilence : kSoundDescTypeStream;
    c.h.payload = (flags & 4) != 0 ? 0 : 1;
    // The top three bits give 0 to 7, so a finite length runs from 0 to 5.25 in steps of 0.75.
    c.length = (flags & 8) != 0 ? kSequenceTimeNoEnd : float(flags >> 5) * 0.75f;
    c.track_count = uint16_t(data[3 + 3 * i] & 7);
    c.mix_table_id = 9;
    if (silence) GuestRef<SoundMgrNodeType8>(child).length = c.length;
    if (c.h.type == kSoundDescTypeStream) {
      constexpr uint32_t kBytes = 128;
      const uint32_t pcm = run.Take(kBytes);
      if (pcm == 0) return 0;
      // Inside this block n is the child node and hides the item count.
      SoundMgrNodeType1& n = GuestRef<SoundMgrNodeType1>(child);
      n.setting = kSoundDecoderPcm16Le;
      n.channels = 1;
      n.frame_rate = 1000;
      n.playable = 1;
      // 128 bytes of 16-bit mono are 64 frames, or 64 ms at the rate of 1000.
      n.segment = SoundOutSegmentRecord{0, pcm, 0, 0, kBytes, kBytes / 2};
    }
    SoundSequenceItem& it = GuestRef<SoundSequenceItem>(items + i * uint32_t(sizeof(SoundSequenceItem)));
    it.description = child;
    it.repeat = flags & 1;
    it.group_end = (flags >> 1) & 1;
    // The remainder keeps its sign, so the count lies between -8 and 8: byte 200 is -56 as a
    // signed value and gives -2. The same byte also supplies the track count (bits 0-2) and the
    // silence choice (bit 3).
    it.repeat_count = int8_t(data[3 + 3 * i]) % 9;
    // Mixes the stem bytes of all items into one word: bytes 1 and 2 give 1 * 31 + 2 = 33, whose
    // low bit then sets stem_immediate.
    mask = mask * 31 + data[4 + 3 * i];
  }
  SoundSequenceDescription& s = GuestRef<SoundSequenceDescription>(d);
  s.h.type = kSoundDescTypeSequence;
  s.h.payload = 1;
  s.pass_count = uint16_t((data[0] >> 4) & 3);
  s.mode = (data[0] & 64) != 0 ? kSequenceSwitchInStepMode : 0;
  // Gives 0 to 16, so the loop start may lie beyond the last item.
  s.loop_start = uint16_t(data[1] % 17);
  s.stem_mask = mask;
  s.stem_immediate = mask & 1;
  s.lead = 0x20000;
  s.fade_in = 0x8000;
  s.items = items;
  s.item_count = int32_t(n);
  // Points at the last item; the test for n keeps n - 1 from wrapping when there are no items.
  if ((data[0] & 128) != 0 && n != 0) s.follow_up = items + (n - 1) * uint32_t(sizeof(SoundSequenceItem));
  return d;
}

// Looked up afresh for each operation, since an earlier one may have released the player. 0 means
// that the list is empty.
uint32_t FirstPlayer() {
  const SoundList& l = GuestRef<SoundList>(SoundSequencePlayerList());
  return l.head == 0 ? 0 : uint32_t(GuestRef<SoundListNode>(l.head).payload);
}

std::string Play(const uint8_t* data, size_t size) {
  Run run;
  size_t used = 0;
  const uint32_t d = Describe(run, data, size, &used);
  if (d == 0) return "";
  const uint32_t params = run.Take(sizeof(SoundPlayParams));
  const uint32_t command = run.Take(4);
  if (params == 0 || command == 0) return "no guest memory";
  *g_sound_heap_bytes = 0;
  // High bits of 1 give a period of 20, so the engine heap refuses its 20th and 40th requests;
  // high bits of 0 install no filter.
  const uint32_t period = 7 + (data[1] >> 5) * 13;
  uint32_t asked = 0;
  if ((data[1] >> 5) != 0) SoundHeapSetFailureFilter([&](uint32_t) { return ++asked % period == 0; });
  SoundSequencePlayersStart();
  std::vector<uint32_t> handles;
  const uint8_t* ops = data + used;
  const size_t count = std::min(size - used, kMaxOps);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t op = ops[i];
    // Handles stay in the list after a stop, so later operations also reach players that have
    // ended; 0 is used before the first start. The bits of an operation overlap: with two handles,
    // 0x8B is an update of handle 1 with sequence start 1.
    const uint32_t pick = handles.empty() ? 0 : handles[(op >> 3) % handles.size()];
    GuestRef<SoundPlayParams>(params).sequence_start = (op & 0x80) != 0 ? (op >> 3) & 7 : kSoundNoSequenceStart;
    switch (op & 7) {
      case 0:
        if (const uint32_t h = SoundSequencePlay(d, params, (op >> 6) & 1, (op >> 5) & 1, 0, 0, 0); h != 0) {
          handles.push_back(h);
        }
        break;
      case 1:
        if (const uint32_t p = FirstPlayer(); p != 0) SoundSequenceVoiceNeedsNext(p);
        break;
      case 2:
        if (const uint32_t p = FirstPlayer(); p != 0) SoundSequenceVoiceSwitched(p);
        break;
      case 3: SoundSequencePlayUpdate(pick, params, 0); break;
      case 4:
        GuestRef<orvix::be<uint32_t>>(command) = (op & 8) != 0 ? 0xFFFFFFFF : op;
        SoundSequencePlayCommand(pick, command);
        break;
      case 5: SoundSequencePlayStop(pick); break;
      case 6:
        SoundSequencePlayersTick();
        SoundSequencePlayTime(pick);
        break;
      default:
        if (const uint32_t p = FirstPlayer(); p != 0) {
          if (SoundPlayRecord* r = SoundPlayRecordAt(GuestRef<SoundSequencePlayer>(p).play_record); r != nullptr) {
            // Changes the record without telling the player, so later operations meet a play that
            // is no longer active.
            if ((op & 0x80) != 0) r->active = 0;
          }
        }
        break;
    }
  }
  // Stopping still runs under the failure filter. The filter refers to local variables, so it must
  // be removed before Play returns, and the counters mean something only once the players are
  // gone.
  SoundSequencePlayersStop();
  SoundHeapSetFailureFilter({});
  if (*g_sound_heap_bytes != 0) return "the players left engine heap behind";
  if (SoundPlayRecordsInUse() != 0) return "the players left play records behind";
  return "";
}

}  // namespace

std::string SoundSequenceInputRun(const uint8_t* data, size_t size) {
  if (size < 2 || size > kSoundSequenceInputMaxBytes) return "";
  GuestProgram program("sound_sequence_fuzz");
  sound::test::SoundVoiceTablesInit();
  SoundLocksCreate();
  SoundUnlockB();
  SoundUnlockA();
  std::string failure = Play(data, size);
  SoundLocksDestroy();
  return failure;
}

}  // namespace tarn::test
