/*
 * Runs a sound whose tracks have separate outputs: one data source feeds a demultiplexer, each
 * track is decoded by its own track item, and the item ends in a ramp stage that TrackOutput hands
 * out by track number. Create allocates the per-track arrays, computes the mix records and builds
 * the chain from the source downwards, then FinishInitialise sets the levels. Later parameter and
 * ramp calls reach a single track through the same arrays. RebuildTrack takes one track apart and
 * joins it up again on the objects already held; if that fails, the chain is released but the node
 * stays allocated until Destroy.
 */
#include "game/sound/voices/sound_track_output_node.h"

#include <limits>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/manager/sound_engine_manager.h"
#include "game/sound/manager/sound_output_params.h"
#include "game/sound/manager/sound_track_mix.h"
#include "game/sound/manager/sound_voice_services.h"
#include "game/sound/output/sound_out_converter.h"
#include "game/sound/output/sound_segment_records.h"
#include "game/sound/output/sound_out_stage.h"
#include "game/sound/output/sound_output_device.h"
#include "game/sound/output/sound_track_item.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/voices/sound_component_node.h"
#include "game/sound/voices/sound_track_demux.h"
#include "orvix/console/guest_range.h"

namespace tarn::sound {

using core::GuestRef;

bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_multi_track_out_table{"sound.multi_track_out_table"};

TARN_GUEST_FUNCTION(SoundMultiTrackOutNodeDestroy);
TARN_GUEST_FUNCTION(SoundMultiTrackOutNodePause);
TARN_GUEST_FUNCTION(SoundMultiTrackOutNodeResume);
TARN_GUEST_FUNCTION(SoundMultiTrackOutNodeGetTime);
TARN_GUEST_FUNCTION(SoundMultiTrackOutNodeGainPair);
TARN_GUEST_FUNCTION(SoundMultiTrackOutNodeTrackOutput);
TARN_GUEST_FUNCTION(SoundMultiTrackOutNodeApplyParams);
TARN_GUEST_FUNCTION(SoundMultiTrackOutNodeRampTrackStage);
TARN_GUEST_FUNCTION(SoundMultiTrackOutNodeRampTrackOutput);

void SoundMultiTrackOutTableStaticInit() {
  SoundOutClassTable& t = *g_sound_multi_track_out_table;
  // The defaults go in before the overrides; filling them afterwards would overwrite this class's
  // own entries. Slots not named below keep the component node's behaviour.
  SoundComponentNodeFillSlots(t);
  t.slots[kSoundNodeSlotDestroy] = TARN_GUEST_ADDRESS(SoundMultiTrackOutNodeDestroy);
  t.slots[kSoundNodeSlotPause] = TARN_GUEST_ADDRESS(SoundMultiTrackOutNodePause);
  t.slots[kSoundNodeSlotResume] = TARN_GUEST_ADDRESS(SoundMultiTrackOutNodeResume);
  t.slots[kSoundNodeSlotGetTime] = TARN_GUEST_ADDRESS(SoundMultiTrackOutNodeGetTime);
  t.slots[kSoundNodeSlotGainPair] = TARN_GUEST_ADDRESS(SoundMultiTrackOutNodeGainPair);
  t.slots[kSoundNodeSlotTrackOutput] = TARN_GUEST_ADDRESS(SoundMultiTrackOutNodeTrackOutput);
  t.slots[kSoundNodeSlotApplyParams] = TARN_GUEST_ADDRESS(SoundMultiTrackOutNodeApplyParams);
  t.slots[kSoundNodeSlotRampTrackStage] = TARN_GUEST_ADDRESS(SoundMultiTrackOutNodeRampTrackStage);
  t.slots[kSoundNodeSlotRampTrackOutput] = TARN_GUEST_ADDRESS(SoundMultiTrackOutNodeRampTrackOutput);
}
TARN_GUEST_FUNCTION(SoundMultiTrackOutTableStaticInit);

namespace {

// The report hook's channel for a track pitch other than one.
constexpr uint32_t kSoundTrackPitchReport = 29;
// One, with sixteen fractional bits: 0x18000 would be a pitch of 1.5.
constexpr uint32_t kUnitPitch = 0x10000;
// The lowest level a track is ever given here; SoundMultiTrackLevelClamp keeps levels between this
// and 0.
constexpr int32_t kLevelFloor = -0x600000;
// Larger than any play time: the minimum over the tracks starts here.
constexpr float kTimeStartMinimum = std::numeric_limits<float>::max();

// Objects are held as 32-bit guest addresses, and these helpers turn an address into a reference
// or step through a per-track array. They do no range checks, so the index has to be tested by the
// caller.
SoundMultiTrackOutNode& Node(uint32_t node) { return GuestRef<SoundMultiTrackOutNode>(node); }
uint32_t Field(uint32_t node, size_t offset) { return node + uint32_t(offset); }
be<uint32_t>& Word(uint32_t array, uint32_t i) { return GuestRef<be<uint32_t>>(array + 4 * i); }
be<int32_t>& Int(uint32_t array, uint32_t i) { return GuestRef<be<int32_t>>(array + 4 * i); }
uint32_t MixRecord(uint32_t node, uint32_t i) { return Node(node).mix_records + i * uint32_t(sizeof(SoundMixRecord)); }
uint32_t FormatAt(uint32_t node, uint32_t i) { return Node(node).formats + i * uint32_t(sizeof(SoundOutFormat)); }
const SoundDescription& Desc(uint32_t node) { return GuestRef<SoundDescription>(Node(node).node.description); }
// A node without a description counts as having no entries, so loops over the entries do nothing
// instead of reading through a null address.
uint32_t EntryCount(uint32_t node) { return Node(node).node.description != 0 ? uint32_t(Desc(node).entry_count) : 0; }
const SoundTrackEntry& Entry(uint32_t node, uint32_t i) {
  return GuestRef<SoundTrackEntry>(Desc(node).entries + i * uint32_t(sizeof(SoundTrackEntry)));
}
// Gives 0 both when the item array is gone and when the track has no item yet, so one test by the
// caller covers both cases.
uint32_t Item(uint32_t node, uint32_t i) { return Node(node).items != 0 ? uint32_t(Word(Node(node).items, i)) : 0; }
// Asked for afresh at each computation and not stored in the node, so a changed speaker mode takes
// effect the next time a track's parameters are computed.
uint32_t ManagerMode() { return SoundMgrGetSpeakerModeAux(SoundEngineManagerRecordAddress()); }

// A heap block of the bytes, or 0; zero-filled when asked.
uint32_t Alloc(uint32_t bytes, bool clear) {
  const uint32_t block = SoundHeapAlloc(bytes);
  if (block != 0 && clear) SoundMemFill(block, 0, bytes);
  return block;
}

// The word is zeroed after the block is freed, so a second call on the same field does nothing.
// ReleaseAll depends on this, as it can run once after a failed rebuild and again from Destroy.
void FreeField(uint32_t node, size_t offset) {
  be<uint32_t>& w = GuestRef<be<uint32_t>>(Field(node, offset));
  if (w != 0) SoundHeapFree(w);
  w = 0;
}

// Every track plays at its own speed: a pitch other than one is reported and set back.
void SettlePitch(uint32_t record) {
  SoundMixRecord& m = GuestRef<SoundMixRecord>(record);
  if (m.pitch == kUnitPitch) return;
  SoundSlotFlagSettle(kSoundTrackPitchReport);
  m.pitch = kUnitPitch;
}

// With entries at 32000, 48000 and 44100 the result is 48000; with no entries it is 0. It reads
// the description, so the node's description must be set first.
void NoteHighestRate(uint32_t node) {
  SoundMultiTrackOutNode& n = Node(node);
  n.highest_rate = 0;
  for (uint32_t i = 0; i < EntryCount(node); ++i) {
    const uint32_t rate = Entry(node, i).sample_rate;
    if (i == 0 || rate > n.highest_rate) n.highest_rate = rate;
  }
}

// Copies one format per track into the node, stopping at the first one the component node does not
// support. Formats before that one have been copied by then, so after a false return the array is
// only partly filled.
bool AdoptFormats(uint32_t node, uint32_t formats) {
  for (uint32_t i = 0; i < Node(node).track_count; ++i) {
    const uint32_t record = formats + i * uint32_t(sizeof(SoundOutFormat));
    if (SoundComponentNodeSupportsFormat(node, record) == 0) return false;
    GuestRef<SoundOutFormat>(FormatAt(node, i)) = GuestRef<SoundOutFormat>(record);
  }
  return true;
}

int32_t AllocateTrackArrays(uint32_t node) {
  const uint32_t n = Node(node).track_count;
  const size_t fields[] = {offsetof(SoundMultiTrackOutNode, pending), offsetof(SoundMultiTrackOutNode, items),
                           offsetof(SoundMultiTrackOutNode, start_results), offsetof(SoundMultiTrackOutNode, connections),
                           offsetof(SoundMultiTrackOutNode, connect_results)};
  for (const size_t f : fields) {
    const uint32_t block = Alloc(4 * n, false);
    if (block == 0) return -1;
    GuestRef<be<uint32_t>>(Field(node, f)) = block;
  }
  const SoundMultiTrackOutNode& s = Node(node);
  for (uint32_t i = 0; i < n; ++i) {
    // A 1 here tells FinishInitialise that the track has not yet had its level from the mix table.
    // The -1 in the two result arrays means that no connection has been made.
    Word(s.pending, i) = 1;
    Word(s.items, i) = 0;
    Word(s.connections, i) = 0;
    Int(s.start_results, i) = -1;
    Int(s.connect_results, i) = -1;
  }
  return 0;
}

void ComputeMixRecords(uint32_t node, uint32_t track_params) {
  for (uint32_t i = 0; i < Node(node).track_count; ++i) {
    SoundOutputParamsCompute(track_params + i * uint32_t(sizeof(SoundPlayParams)), MixRecord(node, i), ManagerMode(), Node(node).node.description);
    // This has to follow the computation, which fills the record that is being corrected.
    // ApplyParams keeps the same order.
    SettlePitch(MixRecord(node, i));
  }
}

bool OpenSource(uint32_t node) {
  // Source and demultiplexer are made only when their word is 0, so objects the node already holds
  // are used again.
  if (Node(node).source == 0 &&
      SoundDataSourceCreate(Field(node, offsetof(SoundMultiTrackOutNode, source)), Field(node, offsetof(SoundMultiTrackOutNode, request)),
                            Field(node, offsetof(SoundMultiTrackOutNode, node) + offsetof(SoundComponentNode, description))) != 0)
    return false;
  if (Node(node).demux == 0 &&
      SoundTrackDemuxCreate(Field(node, offsetof(SoundMultiTrackOutNode, demux)), Node(node).track_count) != 0)
    return false;
  // The data sources mark only their tag; the demultiplexer takes sound data of 16-bit samples,
  // whatever the tracks' layouts, which each track's decoding stage takes on its own.
  GuestRef<SoundOutNode>(Node(node).source).format =
      SoundOutFormat{kSoundFormatSoundData, kSoundOutSampleBits16, 1, Node(node).highest_rate};
  // The format has been written into the source before this point because the demultiplexer is
  // handed the source here. Only -1 counts as failure, unlike the per-track connections, where
  // anything but 0 does.
  Node(node).source_connection = SoundOutCallAddSource(Node(node).demux, Node(node).source);
  return Node(node).source_connection != -1;
}

// The track's formats: A its entry's layout, B the given output format (its rate replaced when
// rate is non-zero).
void TrackFormats(uint32_t node, uint32_t i, uint32_t rate, uint32_t a, uint32_t b) {
  const SoundTrackEntry& e = Entry(node, i);
  GuestRef<SoundOutFormat>(a) = SoundOutFormat{kSoundOutFormatPcm16, e.bits, e.channels, e.sample_rate};
  const SoundOutFormat& own = GuestRef<SoundOutFormat>(FormatAt(node, i));
  GuestRef<SoundOutFormat>(b) = SoundOutFormat{kSoundOutFormatPcm16, own.bits, own.channels, rate != 0 ? rate : uint32_t(own.rate)};
}

uint32_t DescriptionSlot(uint32_t node) { return Field(node, offsetof(SoundMultiTrackOutNode, node) + offsetof(SoundComponentNode, description)); }

// Makes or reconfigures one item per entry and connects it to the demultiplexer, which OpenSource
// must already have made. The first failure ends the loop and leaves the later tracks without a
// connection.
bool CreateTrackItems(uint32_t node, uint32_t description_slot) {
  bridge::GuestStackFrame frame;
  auto a = frame.Local<SoundOutFormat>();
  auto b = frame.Local<SoundOutFormat>();
  for (uint32_t i = 0; i < EntryCount(node); ++i) {
    // A rate of 0 keeps the rate of the track's adopted output format, so an entry at 32000 with
    // an output format at 48000 gives A at 32000 and B at 48000.
    TrackFormats(node, i, 0, a.address(), b.address());
    const uint32_t setting = Entry(node, i).setting;
    const uint32_t slot = Node(node).items + 4 * i;
    if (Word(Node(node).items, i) != 0) {
      // The two calls report in opposite ways: Configure returns 0 for failure, while Create
      // returns 0 for success.
      if (SoundTrackItemConfigure(Word(Node(node).items, i), a.address(), b.address(), setting, description_slot) == 0) return false;
    } else if (SoundTrackItemCreate(slot, a.address(), b.address(), setting, description_slot) != 0) {
      return false;
    }
    const int32_t r = SoundTrackItemConnect(Word(Node(node).items, i), Node(node).demux);
    // The result is stored before it is tested, because Rebuild must later pass the same value
    // back to disconnect the item.
    Int(Node(node).start_results, i) = r;
    if (r != 0) return false;
  }
  return true;
}

bool ConnectTrackOutputs(uint32_t node) {
  bridge::GuestStackFrame frame;
  auto format = frame.Local<SoundOutFormat>();
  for (uint32_t i = 0; i < Node(node).track_count; ++i) {
    const uint32_t output = SoundTrackItemOutputStage(Item(node, i));
    // The ramp stage takes its format from the item's last stage, not from the node's formats, so
    // the two agree when they are connected below. That requires the items to exist already.
    SoundOutNodeGetFormat(output, format.address());
    const uint32_t slot = Node(node).connections + 4 * i;
    if (Word(Node(node).connections, i) != 0) {
      SoundOutCallInit(Word(Node(node).connections, i), format.address());
    } else if (SoundOutOutputStageCreate(slot, format.address()) != 0) {
      return false;
    }
    const int32_t r = SoundOutCallAddSource(Word(Node(node).connections, i), output);
    Int(Node(node).connect_results, i) = r;
    if (r != 0) return false;
  }
  return true;
}

// Ties demultiplexer track i to the source stage of item i. The claim is held by that stage and
// not by the item, which is why Rebuild has to move it when the stage changes.
bool ClaimTracks(uint32_t node) {
  for (uint32_t i = 0; i < Node(node).track_count; ++i)
    if (SoundTrackDemuxClaimTrack(Node(node).demux, SoundTrackItemSourceStage(Item(node, i)), i) == 0) return false;
  return true;
}

void ApplyTrackMix(uint32_t node, uint32_t i) {
  SoundMultiTrackOutNode& n = Node(node);
  // The unclamped level is kept in the levels array and only a copy of the record gets the clamped
  // sum. With level -0x50000 and offset 0x20000 the item receives -0x30000, while the stored
  // record still says -0x50000, so a later change of offset starts from the true level.
  Int(n.levels, i) = int32_t(GuestRef<SoundMixRecord>(MixRecord(node, i)).level);
  bridge::GuestStackFrame frame;
  auto record = frame.Local<SoundMixRecord>();
  *record = GuestRef<SoundMixRecord>(MixRecord(node, i));
  record->level = SoundMultiTrackLevelClamp(Int(n.levels, i), Int(n.level_offsets, i));
  SoundTrackItemApplyMix(Item(node, i), record.address());
}

// Reloads the offsets from the description's entries and applies them with a default mix record,
// so everything but the level goes to its default. FinishInitialise therefore calls ApplyTrackMix
// afterwards to bring back each track's computed mix.
void RefreshTrackLevels(uint32_t node) {
  bridge::GuestStackFrame frame;
  auto record = frame.Local<SoundMixRecord>();
  *record = SoundDefaultMixRecord();
  const SoundMultiTrackOutNode& n = Node(node);
  for (uint32_t i = 0; i < EntryCount(node); ++i) {
    const uint32_t item = Item(node, i);
    if (item == 0) continue;
    Int(n.level_offsets, i) = int32_t(Entry(node, i).level_offset);
    record->level = SoundMultiTrackLevelClamp(Int(n.levels, i), Int(n.level_offsets, i));
    SoundTrackItemApplyMix(item, record.address());
  }
}

void FinishInitialise(uint32_t node) {
  const SoundMultiTrackOutNode& n = Node(node);
  if (n.items != 0) {
    for (uint32_t i = 0; i < n.track_count; ++i) {
      // Only tracks still marked pending take their level from the table. On a repeated call the
      // others keep the stage levels they have, including any set by a ramp.
      if (Word(n.pending, i) == 0) continue;
      const uint32_t table = SoundIdTableFind(n.mix_table_id);
      int32_t v = 0;
      // The table's first word is the address of its values and the word at 4 is their count. A
      // missing table or a track past its end gives 0: with two values and three tracks, track 2
      // gets 0.
      if (table != 0 && i < GuestRef<be<uint32_t>>(table + 4)) v = Int(GuestRef<be<uint32_t>>(table), i);
      SoundTrackItemSetStage(Item(node, i), v);
      SoundOutOutputStageSetLevel(Word(n.connections, i), 0);
    }
  }
  // This must come before the ApplyTrackMix loop, since it fills the level offsets which that
  // function adds to the levels.
  RefreshTrackLevels(node);
  for (uint32_t i = 0; i < n.track_count; ++i) {
    ApplyTrackMix(node, i);
    Word(n.pending, i) = 0;
  }
}

bool InitialiseTracks(uint32_t node, uint32_t description_slot) {
  // The order matters and the first failure stops the rest: items connect to the demultiplexer,
  // ramp stages take the items' outputs, and claims need the items' source stages.
  if (!OpenSource(node) || !CreateTrackItems(node, description_slot) || !ConnectTrackOutputs(node) || !ClaimTracks(node))
    return false;
  FinishInitialise(node);
  return true;
}

// Takes down the playing chain but keeps the formats, mix records, levels and offsets, which
// Destroy frees. Items and connections end up as 0, and this is why the operations below test
// those arrays before using them.
void ReleaseAll(uint32_t node) {
  SoundDataSourceRelease(Field(node, offsetof(SoundMultiTrackOutNode, source)));
  SoundDataSourceRelease(Field(node, offsetof(SoundMultiTrackOutNode, spare_source)));
  SoundReleaseObjectRef(Field(node, offsetof(SoundMultiTrackOutNode, demux)));
  // The count comes from the description, so this has to run while the node still has one. Destroy
  // therefore calls it before the component node's destructor.
  const uint32_t entries = EntryCount(node);
  if (Node(node).items != 0) {
    for (uint32_t i = 0; i < entries; ++i) SoundTrackItemRelease(Node(node).items + 4 * i);
    FreeField(node, offsetof(SoundMultiTrackOutNode, items));
  }
  if (Node(node).connections != 0) {
    for (uint32_t i = 0; i < entries; ++i) SoundReleaseObjectRef(Node(node).connections + 4 * i);
    FreeField(node, offsetof(SoundMultiTrackOutNode, connections));
  }
  FreeField(node, offsetof(SoundMultiTrackOutNode, pending));
  FreeField(node, offsetof(SoundMultiTrackOutNode, start_results));
  FreeField(node, offsetof(SoundMultiTrackOutNode, connect_results));
}

void Construct(uint32_t node, uint32_t description_slot, uint32_t request) {
  const uint32_t description = GuestRef<be<uint32_t>>(description_slot);
  const SoundDescription& d = GuestRef<SoundDescription>(description);
  SoundComponentNodeCtor(node, d.track_count);
  SoundMultiTrackOutNode& n = Node(node);
  n.node.vtable = g_sound_multi_track_out_table.address();
  // Clears everything from the request onwards and leaves the base part just constructed as it is.
  // The request, counts and ids must be written after this or they would be lost.
  SoundMemFill(Field(node, offsetof(SoundMultiTrackOutNode, request)), 0,
               sizeof(SoundMultiTrackOutNode) - offsetof(SoundMultiTrackOutNode, request));
  n.source_connection = -1;
  n.request = GuestRef<SoundSourceRequest>(request);
  n.node.description = description;
  n.mix_table_id = d.mix_table_id;
  n.track_count = d.track_count;
  NoteHighestRate(node);
}

}  // namespace

// Adds in 64 bits so that two large values cannot overflow before they are limited. Level
// -0x500000 with offset -0x200000 makes -0x700000 and gives -0x600000; level -0x10000 with offset
// 0x20000 makes 0x10000 and gives 0.
int32_t SoundMultiTrackLevelClamp(int32_t level, int32_t offset) {
  const int64_t sum = int64_t(level) + int64_t(offset);
  return sum < kLevelFloor ? kLevelFloor : sum > 0 ? 0 : int32_t(sum);
}

int32_t SoundMultiTrackOutNodeCreate(uint32_t out_slot, uint32_t request, uint32_t formats, uint32_t description_slot,
                                     uint32_t track_params) {
  GuestRef<be<uint32_t>>(out_slot) = 0;
  // The per-track arrays are sized by the track count and some loops run over the entries: a
  // description whose counts differ is refused before anything is allocated.
  const uint32_t description = GuestRef<be<uint32_t>>(description_slot);
  if (!SoundDescMultiTrackShapeOk(description)) return -1;
  // One format record and one parameter record per track, all in guest memory.
  const uint64_t tracks = GuestRef<SoundDescription>(description).track_count;
  if (!orvix::console::GuestRangeInMemory("SoundMultiTrackOutNodeCreate", formats, tracks * sizeof(SoundOutFormat)) ||
      !orvix::console::GuestRangeInMemory("SoundMultiTrackOutNodeCreate", track_params, tracks * sizeof(SoundPlayParams)))
    return -1;
  const uint32_t node = SoundHeapAlloc(sizeof(SoundMultiTrackOutNode));
  if (node == 0) return -1;
  Construct(node, description_slot, request);
  const uint32_t n = Node(node).track_count;
  bool ok = true;
  const uint32_t mix = Alloc(uint32_t(sizeof(SoundMixRecord)) * n, true);
  Node(node).mix_records = mix;
  if (mix != 0) {
    for (uint32_t i = 0; i < n; ++i) GuestRef<SoundMixRecord>(MixRecord(node, i)) = SoundDefaultMixRecord();
  }
  Node(node).formats = Alloc(uint32_t(sizeof(SoundOutFormat)) * n, false);
  Node(node).level_offsets = Alloc(4 * n, true);
  Node(node).levels = Alloc(4 * n, true);
  ok = mix != 0 && Node(node).formats != 0 && Node(node).level_offsets != 0 && Node(node).levels != 0;
  // AdoptFormats writes into the formats array, so it is reached only once all four blocks above
  // have been obtained.
  ok = ok && AdoptFormats(node, formats) && AllocateTrackArrays(node) == 0;
  if (ok) {
    ComputeMixRecords(node, track_params);
    ok = InitialiseTracks(node, description_slot);
  }
  if (!ok) {
    SoundMultiTrackOutNodeDestroy(node, kSoundOutDeleteFree);
    return -1;
  }
  // The slot was set to 0 at the start and gets the node only here, so a caller never sees a node
  // whose chain is incomplete.
  GuestRef<be<uint32_t>>(out_slot) = node;
  return 0;
}

uint32_t SoundMultiTrackOutNodeDestroy(uint32_t node, uint32_t flags) {
  Node(node).node.vtable = g_sound_multi_track_out_table.address();
  ReleaseAll(node);
  FreeField(node, offsetof(SoundMultiTrackOutNode, formats));
  FreeField(node, offsetof(SoundMultiTrackOutNode, mix_records));
  FreeField(node, offsetof(SoundMultiTrackOutNode, level_offsets));
  FreeField(node, offsetof(SoundMultiTrackOutNode, levels));
  SoundComponentNodeDtor(node);
  if ((flags & kSoundOutDeleteFree) != 0) SoundHeapFree(node);
  return node;
}

// Gives the smallest time among the tracks that have not ended, so times of 3.5, the end marker
// and 2.0 give 2.0. The end marker is returned only when all tracks have ended, and the unset time
// when all are unset or the items are gone.
float SoundMultiTrackOutNodeGetTime(uint32_t node) {
  const float unset = SoundTimeToFloat(kSoundFirstSpecialTime);
  const SoundMultiTrackOutNode& n = Node(node);
  if (n.items == 0) return unset;
  float minimum = kTimeStartMinimum;
  uint32_t unset_count = 0, ended_count = 0;
  for (uint32_t i = 0; i < n.track_count; ++i) {
    const uint32_t item = Item(node, i);
    if (item == 0) continue;
    const float t = SoundTrackItemTime(item);
    if (t == unset) ++unset_count;
    if (t == kSoundEndMarker) {
      ++ended_count;
      continue;
    }
    if (t < minimum) minimum = t;
  }
  if (ended_count == n.track_count) return kSoundEndMarker;
  if (unset_count == n.track_count) return unset;
  return minimum;
}

void SoundMultiTrackOutNodeGainPair(uint32_t node, uint32_t first, uint32_t second, uint32_t track) {
  const uint32_t item = track < Node(node).track_count ? Item(node, track) : 0;
  if (item != 0) {
    SoundTrackItemChannelGains(item, first, second);
    return;
  }
  // A track out of range or without an item still gets both outputs written, so the caller need
  // not set them beforehand.
  GuestRef<be<int32_t>>(first) = 0x10000;
  GuestRef<be<int32_t>>(second) = 0x10000;
}

// Stops the tracks before the demultiplexer and source that feed them; Resume starts the source
// and demultiplexer first.
void SoundMultiTrackOutNodePause(uint32_t node) {
  const SoundMultiTrackOutNode& n = Node(node);
  for (uint32_t i = 0; n.items != 0 && i < n.track_count; ++i)
    if (Item(node, i) != 0) SoundTrackItemPause(Item(node, i));
  for (uint32_t i = 0; n.connections != 0 && i < n.track_count; ++i)
    if (Word(n.connections, i) != 0) SoundOutObjPause(Word(n.connections, i));
  if (n.demux != 0) SoundOutObjPause(n.demux);
  if (n.source != 0) SoundOutObjPause(n.source);
}

void SoundMultiTrackOutNodeResume(uint32_t node) {
  const SoundMultiTrackOutNode& n = Node(node);
  if (n.source != 0) SoundOutObjResume(n.source);
  if (n.demux != 0) SoundOutObjResume(n.demux);
  for (uint32_t i = 0; n.items != 0 && i < n.track_count; ++i)
    if (Item(node, i) != 0) SoundTrackItemResume(Item(node, i));
  for (uint32_t i = 0; n.connections != 0 && i < n.track_count; ++i)
    if (Word(n.connections, i) != 0) SoundOutObjResume(Word(n.connections, i));
}

uint32_t SoundMultiTrackOutNodeTrackOutput(uint32_t node, uint32_t track) {
  const SoundMultiTrackOutNode& n = Node(node);
  return n.connections != 0 && track < n.track_count ? uint32_t(Word(n.connections, track)) : 0;
}

namespace {

// The ramp operations act on one of this node's tracks that has an item, for its own mix table.
uint32_t RampItem(uint32_t node, uint32_t track, uint32_t id) {
  const SoundMultiTrackOutNode& n = Node(node);
  // A ramp meant for another mix table is dropped without a report, as is one for a track number
  // past the end.
  if (track >= n.track_count || id != n.mix_table_id) return 0;
  return Item(node, track);
}

}  // namespace

void SoundMultiTrackOutNodeRampTrackStage(uint32_t node, uint32_t target, int32_t duration, uint32_t curve,
                                          uint32_t track, uint32_t id) {
  const uint32_t item = RampItem(node, track, id);
  // The arguments change order here, from target, duration, curve to duration, curve, target. The
  // casts restore the sign of values passed as unsigned: 0xFFFF0000 becomes -0x10000.
  if (item != 0) SoundTrackItemRampStage(item, duration, int32_t(curve), int32_t(target));
}

void SoundMultiTrackOutNodeRampTrackOutput(uint32_t node, uint32_t target, int32_t duration, uint32_t curve,
                                           uint32_t track, uint32_t id) {
  // The item test also protects the read below: ReleaseAll drops the items and connections
  // together, so a track with an item still has its connections array.
  if (RampItem(node, track, id) == 0) return;
  const uint32_t connection = Word(Node(node).connections, track);
  if (connection != 0) SoundOutOutputStageRamp(connection, duration, int32_t(curve), int32_t(target));
}

// Here track_params is the address of a single record for this track, not the array with one
// record per track that Create takes.
void SoundMultiTrackOutNodeApplyParams(uint32_t node, uint32_t track_params, uint32_t track) {
  if (track >= Node(node).track_count) return;
  SoundOutputParamsCompute(track_params, MixRecord(node, track), ManagerMode(), Node(node).node.description);
  SettlePitch(MixRecord(node, track));
  ApplyTrackMix(node, track);
}

// Opens the request stored in the node on the existing source, leaving the demultiplexer and
// tracks alone. Without a source it returns 0.
int32_t SoundMultiTrackOutNodePrepareRestart(uint32_t node) {
  const uint32_t source = Node(node).source;
  if (source == 0) return 0;
  return int32_t(SoundSourceCallOpenRequest(source, Field(node, offsetof(SoundMultiTrackOutNode, request))));
}

int32_t SoundMultiTrackOutNodeRestart(uint32_t node) {
  const SoundMultiTrackOutNode& n = Node(node);
  if (n.demux == 0 || n.source == 0) return 0;
  // The demultiplexer is restarted before the source is bound to the request again.
  SoundTrackDemuxRestart(n.demux);
  return int32_t(SoundSourceCallBindRequest(n.source, Field(node, offsetof(SoundMultiTrackOutNode, request)), DescriptionSlot(node)));
}

namespace {

// Breaks both of the track's connections, reconfigures its item, then connects it again from the
// demultiplexer down to the ramp stage. Each stored result goes back to -1 once its connection is
// broken, so it never names one that no longer exists.
bool Rebuild(uint32_t node, uint32_t i) {
  const SoundMultiTrackOutNode& n = Node(node);
  if (n.start_results == 0 || n.connect_results == 0 || i >= n.track_count) return false;
  if (n.items != 0 && SoundTrackItemDisconnect(Item(node, i), Int(n.start_results, i)) == 0) return false;
  Int(n.start_results, i) = -1;
  if (n.connections != 0 && SoundOutCallRemoveSource(Word(n.connections, i), uint32_t(int32_t(Int(n.connect_results, i)))) == 0)
    return false;
  Int(n.connect_results, i) = -1;
  const uint32_t connection = n.connections != 0 ? uint32_t(Word(n.connections, i)) : 0;
  if (connection != 0) SoundOutCallReset(connection);
  const uint32_t item = Item(node, i);
  if (item == 0 || connection == 0) return false;
  bridge::GuestStackFrame frame;
  auto a = frame.Local<SoundOutFormat>();
  auto b = frame.Local<SoundOutFormat>();
  TrackFormats(node, i, n.highest_rate, a.address(), b.address());
  const uint32_t setting = Entry(node, i).setting;
  // Read before the item is detached and configured, because afterwards the item may report a
  // different stage and the old claim could no longer be found.
  const uint32_t old_source = SoundTrackItemSourceStage(item);
  if (SoundTrackItemDetach(item, a.address(), b.address(), setting, DescriptionSlot(node)) == 0) return false;
  if (SoundTrackItemConfigure(item, a.address(), b.address(), setting, DescriptionSlot(node)) == 0) return false;
  // The item makes its decoding stage afresh: the demultiplexer's track goes to the new one.
  const uint32_t source = SoundTrackItemSourceStage(item);
  if (source != old_source) {
    // The old stage gives up the track before the new one claims it. When the stage is unchanged
    // its claim still holds and both calls are skipped.
    SoundTrackDemuxReleaseTrack(n.demux, old_source);
    if (SoundTrackDemuxClaimTrack(n.demux, source, i) == 0) return false;
  }
  const int32_t start = SoundTrackItemConnect(item, n.demux);
  Int(n.start_results, i) = start;
  if (start != 0) return false;
  const int32_t r = SoundOutCallAddSource(connection, SoundTrackItemOutputStage(item));
  Int(n.connect_results, i) = r;
  return r == 0;
}

}  // namespace

// Returns 1 on success. Any failure, including a track number out of range, releases the chain of
// all tracks and not just this one, and returns 0; the node itself must still be destroyed.
uint32_t SoundMultiTrackOutNodeRebuildTrack(uint32_t node, uint32_t track) {
  if (Rebuild(node, track)) return 1;
  ReleaseAll(node);
  return 0;
}

}  // namespace tarn::sound
