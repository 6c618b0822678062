/*
 * Builds and runs the playback chain of a multi-track sound: one data source feeds a demux, each
 * track passes through its own item and output stage into a shared mixer, and the mix goes through
 * a pitch, a gain and a final output stage. Creation constructs the node, sizes its per-track
 * arrays, works out the mix record and then opens the chain from the source onwards, claiming the
 * demux tracks last. A switch to another sound disconnects and resets the same objects, resizes
 * the arrays and runs the same opening steps again, which create just what is absent. The steps
 * share the node's handles and connection ids, and the per-track arrays are indexed by track up to
 * track_count. Control calls arrive through the class table and act on the stage concerned.
 */
#include "game/sound/voices/sound_track_mix_node.h"

#include <algorithm>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/core/sound_param_routines.h"
#include "game/sound/core/sound_timer.h"
#include "game/sound/manager/sound_level_maths.h"
#include "game/sound/manager/sound_engine_manager.h"
#include "game/sound/manager/sound_output_params.h"
#include "game/sound/manager/sound_track_mix.h"
#include "game/sound/manager/sound_voice_services.h"
#include "game/sound/output/sound_out_converter.h"
#include "game/sound/output/sound_out_mixer.h"
#include "game/sound/output/sound_out_pan.h"
#include "game/sound/output/sound_out_stage.h"
#include "game/sound/output/sound_output_device.h"
#include "game/sound/voices/sound_component_node.h"
#include "game/sound/voices/sound_gain_stage.h"
#include "game/sound/voices/sound_track_demux.h"
#include "game/sound/output/sound_track_item.h"

namespace tarn::sound {

using core::GuestRef;

// The constructor stores this table's address in the node, so the table has to be filled before
// any call is dispatched through a node.
bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_track_mix_node_table{"sound.track_mix_node_table"};

TARN_GUEST_FUNCTION(SoundMultiTrackMixNodeDestroy);
TARN_GUEST_FUNCTION(SoundMultiTrackMixNodePause);
TARN_GUEST_FUNCTION(SoundMultiTrackMixNodeResume);
TARN_GUEST_FUNCTION(SoundMultiTrackMixNodeRampLevel);
TARN_GUEST_FUNCTION(SoundMultiTrackMixNodeSetLevel);
TARN_GUEST_FUNCTION(SoundMultiTrackMixNodeGetTime);
TARN_GUEST_FUNCTION(SoundMultiTrackMixNodeGainPair);
TARN_GUEST_FUNCTION(SoundMultiTrackMixNodeTrackOutput);
TARN_GUEST_FUNCTION(SoundMultiTrackMixNodeApplyParams);
TARN_GUEST_FUNCTION(SoundMultiTrackMixNodeRampTrackStage);
TARN_GUEST_FUNCTION(SoundMultiTrackMixNodeRampTrackOutput);
TARN_GUEST_FUNCTION(SoundMultiTrackMixNodeGetRampState);
TARN_GUEST_FUNCTION(SoundMultiTrackMixNodeSetRampState);
TARN_GUEST_FUNCTION(SoundMultiTrackMixNodeQueueRequest);
TARN_GUEST_FUNCTION(SoundMultiTrackMixNodeSwitch);

namespace {

// The pitch report goes to this channel of the engine's report hook.
constexpr uint32_t kPitchReportChannel = 29;
// One in 16.16 fixed point: 0x10000 is 65536, so 0x18000 would be a pitch of 1.5.
constexpr int32_t kUnitPitch = 0x10000;

SoundMultiTrackMixNode& Node(uint32_t node) { return GuestRef<SoundMultiTrackMixNode>(node); }

// Element i of one of the node's per-track word arrays.
be<uint32_t>& Word(uint32_t array, uint32_t i) { return GuestRef<be<uint32_t>>(array + 4 * i); }
// The signed view of the same words, for connection ids and results, where -1 means not connected.
be<int32_t>& Id(uint32_t array, uint32_t i) { return GuestRef<be<int32_t>>(array + 4 * i); }

// The guest address of a field inside the node. Create and release calls take this address instead
// of the handle's value, so the reference passed in must be to the node's own field and not to a
// copy.
uint32_t Field(uint32_t node, const be<uint32_t>& field) {
  return core::GuestFieldAddress<SoundMultiTrackMixNode>(node, field);
}

uint32_t FormatAddress(uint32_t node) {
  return core::GuestFieldAddress<SoundMultiTrackMixNode>(node, Node(node).base.format);
}

// There is no range check here. Callers stay below entry_count or track_count, and Create and
// Switch refuse a description whose shape check fails before the track loops use it.
const SoundTrackEntry& Entry(const SoundDescription& d, uint32_t i) {
  return GuestRef<SoundTrackEntry>(d.entries + uint32_t(sizeof(SoundTrackEntry)) * i);
}

// A format record in the frame, for the calls of one step.
uint32_t LocalFormat(bridge::GuestStackFrame& frame, const SoundOutFormat& f) {
  // The record belongs to the caller's frame, so the returned address must not be used once that
  // frame has ended.
  auto local = frame.Local<SoundOutFormat>();
  *local = f;
  return local.address();
}

}  // namespace

// The component node's slots are filled in first and then partly replaced. The other order would
// overwrite this class's own entries.
void SoundMultiTrackMixNodeTableStaticInit() {
  SoundOutClassTable& t = *g_sound_track_mix_node_table;
  SoundComponentNodeFillSlots(t);
  t.slots[kSoundNodeSlotDestroy] = TARN_GUEST_ADDRESS(SoundMultiTrackMixNodeDestroy);
  t.slots[kSoundNodeSlotPause] = TARN_GUEST_ADDRESS(SoundMultiTrackMixNodePause);
  t.slots[kSoundNodeSlotResume] = TARN_GUEST_ADDRESS(SoundMultiTrackMixNodeResume);
  t.slots[kSoundNodeSlotRampLevel] = TARN_GUEST_ADDRESS(SoundMultiTrackMixNodeRampLevel);
  t.slots[kSoundNodeSlotSetLevel] = TARN_GUEST_ADDRESS(SoundMultiTrackMixNodeSetLevel);
  t.slots[kSoundNodeSlotGetTime] = TARN_GUEST_ADDRESS(SoundMultiTrackMixNodeGetTime);
  t.slots[kSoundNodeSlotGainPair] = TARN_GUEST_ADDRESS(SoundMultiTrackMixNodeGainPair);
  t.slots[kSoundNodeSlotTrackOutput] = TARN_GUEST_ADDRESS(SoundMultiTrackMixNodeTrackOutput);
  t.slots[kSoundNodeSlotApplyParams] = TARN_GUEST_ADDRESS(SoundMultiTrackMixNodeApplyParams);
  t.slots[kSoundNodeSlotRampTrackStage] = TARN_GUEST_ADDRESS(SoundMultiTrackMixNodeRampTrackStage);
  t.slots[kSoundNodeSlotRampTrackOutput] = TARN_GUEST_ADDRESS(SoundMultiTrackMixNodeRampTrackOutput);
  t.slots[kSoundNodeSlotGetRampState] = TARN_GUEST_ADDRESS(SoundMultiTrackMixNodeGetRampState);
  t.slots[kSoundNodeSlotSetRampState] = TARN_GUEST_ADDRESS(SoundMultiTrackMixNodeSetRampState);
  t.slots[kSoundNodeSlotQueueRequest] = TARN_GUEST_ADDRESS(SoundMultiTrackMixNodeQueueRequest);
  t.slots[kSoundNodeSlotSwitch] = TARN_GUEST_ADDRESS(SoundMultiTrackMixNodeSwitch);
}
TARN_GUEST_FUNCTION(SoundMultiTrackMixNodeTableStaticInit);

// ---- Structure and creation ----

int32_t SoundMultiTrackMixNodeCreate(uint32_t out_slot, uint32_t request, uint32_t format, uint32_t description_slot,
                                     uint32_t params) {
  // Nothing is written to out_slot until the node is complete; each failure returns -1 and leaves
  // the slot alone.
  const uint32_t description = GuestRef<be<uint32_t>>(description_slot);
  if (description == 0) return -1;
  // The per-track loops run over the track count; entries beyond it would write past the arrays.
  if (!SoundDescMultiTrackShapeOk(description)) return -1;
  const uint32_t node = SoundHeapAlloc(sizeof(SoundMultiTrackMixNode));
  if (node == 0) return -1;
  // The constructor has to run before the first failure path that calls Destroy, because Destroy
  // tests the handles to decide what to release.
  SoundMultiTrackMixNodeCtor(node);
  SoundMultiTrackMixNode& n = Node(node);
  n.request = GuestRef<SoundSourceRequest>(request);
  n.base.description = description;
  n.mix_table_id = GuestRef<SoundDescription>(description).mix_table_id;
  // The track items and the mixer are given formats at this rate, so it must be known before the
  // tracks are initialised.
  SoundMultiTrackMixNodeNoteHighestRate(node, description_slot);
  // The arrays are sized only when the format was accepted. Destroy copes with a node that stops
  // here, since handles still at zero are skipped.
  if (SoundComponentNodeAcceptsFormat(node, format) == 0 || SoundMultiTrackMixNodeResizeTrackArrays(node) == 0) {
    SoundMultiTrackMixNodeDestroy(node, kSoundOutDeleteFree);
    return -1;
  }
  // The mix record has to be ready now, because the last step of initialising turns it into gain
  // levels. The output stage does not exist yet, so the level call inside has no effect at this
  // point.
  SoundMultiTrackMixNodeComputeParams(node, params);
  if (SoundMultiTrackMixNodeInitialiseTracks(node, description_slot) == 0) {
    SoundMultiTrackMixNodeDestroy(node, kSoundOutDeleteFree);
    return -1;
  }
  GuestRef<be<uint32_t>>(out_slot) = node;
  return 0;
}

// Zero stands for an absent object or array, but connections start at -1, because 0 is a valid
// result when a source is added.
void SoundMultiTrackMixNodeCtor(uint32_t node) {
  SoundComponentNodeCtor(node, 1);
  SoundMultiTrackMixNode& n = Node(node);
  n.base.vtable = g_sound_track_mix_node_table.address();
  n.request = SoundSourceRequest{};
  n.source = 0;
  n.pending_source = 0;
  n.demux = 0;
  n.pitch_stage = 0;
  n.mixer = 0;
  n.gain_stage = 0;
  n.output_stage = 0;
  n.connections = 0;
  n.items = 0;
  n.source_connection = -1;
  n.pitch_connection = -1;
  n.gain_connection = -1;
  n.output_connection = -1;
  n.mixer_inputs = 0;
  n.connect_results = 0;
  n.start_results = 0;
  n.track_count = 0;
  n.highest_rate = 0;
  n.pending = 0;
  n.mix_table_id = 0;
  // The default record gives the level calculation something to work with when no parameter record
  // is supplied.
  n.mix = SoundDefaultMixRecord();
}

// The first entry replaces the old value instead of competing with it, so a switch can lower the
// rate: with 48000 left over and entries of 32000 and 44100, the result goes to 32000 and then
// 44100. Without entries the old value stays.
void SoundMultiTrackMixNodeNoteHighestRate(uint32_t node, uint32_t description_slot) {
  const SoundDescription& d = GuestRef<SoundDescription>(GuestRef<be<uint32_t>>(description_slot));
  SoundMultiTrackMixNode& n = Node(node);
  for (uint32_t i = 0; i < d.entry_count; ++i) {
    const uint32_t rate = Entry(d, i).sample_rate;
    n.highest_rate = i == 0 ? rate : std::max<uint32_t>(n.highest_rate, rate);
  }
}

namespace {

// The six per-track arrays in the order they are resized.
constexpr uint32_t kTrackArrayCount = 6;
// The index k also selects the new block in the resize, so both loops there must go through the
// fields in this one order.
uint32_t TrackArrayField(uint32_t node, uint32_t k) {
  SoundMultiTrackMixNode& n = Node(node);
  const be<uint32_t>* fields[kTrackArrayCount] = {&n.pending,     &n.items,           &n.start_results,
                                                  &n.connections, &n.connect_results, &n.mixer_inputs};
  return Field(node, *fields[k]);
}

}  // namespace

// The new count comes from base.description, which must already be the new one. Going from 4
// tracks to 2 releases tracks 2 and 3 and copies the first two words of each array; going from 2
// to 4 copies two words and initialises tracks 2 and 3. A return of 0 means no memory, with
// nothing changed.
uint32_t SoundMultiTrackMixNodeResizeTrackArrays(uint32_t node) {
  SoundMultiTrackMixNode& n = Node(node);
  const uint32_t old = n.track_count;
  const uint32_t count = GuestRef<SoundDescription>(n.base.description).track_count;
  // All new storage first, so that a refusal leaves every array whole and the count as it was.
  uint32_t fresh[kTrackArrayCount] = {};
  for (uint32_t k = 0; k < kTrackArrayCount; ++k) {
    const uint32_t array = GuestRef<be<uint32_t>>(TrackArrayField(node, k));
    // An array that exists and already has the right length is kept, and its zero in fresh marks
    // it as such for the later loop.
    if (array != 0 && count == old) continue;
    fresh[k] = SoundHeapAlloc(4 * count);
    if (fresh[k] != 0) continue;
    // Hands back the blocks obtained in this call; the node's own arrays have not been touched
    // yet.
    for (uint32_t j = 0; j < k; ++j) SoundHeapFree(fresh[j]);
    return 0;
  }
  // Tracks past the new count let go of what they hold; it would be out of reach afterwards.
  for (uint32_t i = count; i < old; ++i) {
    // The release calls get the address of the array word, so this must happen while the old
    // arrays are still in place.
    if (n.items != 0) SoundTrackItemRelease(n.items + 4 * i);
    if (n.connections != 0 && Word(n.connections, i) != 0) SoundReleaseObjectRef(n.connections + 4 * i);
  }
  for (uint32_t k = 0; k < kTrackArrayCount; ++k) {
    if (fresh[k] == 0) continue;
    be<uint32_t>& field = GuestRef<be<uint32_t>>(TrackArrayField(node, k));
    if (field != 0) {
      // Copying the smaller of the two counts keeps the read inside the old array and the write
      // inside the new one.
      SoundMemCopy(fresh[k], field, 4 * std::min(old, count));
      SoundHeapFree(field);
    }
    field = fresh[k];
  }
  // The count changes only after every array has its new storage, since the other track loops
  // trust it as their bound.
  n.track_count = count;
  for (uint32_t i = old; i < count; ++i) {
    // The pending mark makes SoundMultiTrackMixNodeFinishInitialise give the new track its
    // starting stage value and level. Tracks carried over keep their cleared mark and so their
    // settings.
    Word(n.pending, i) = 1;
    Word(n.items, i) = 0;
    Word(n.connections, i) = 0;
    Id(n.mixer_inputs, i) = -1;
    Id(n.start_results, i) = -1;
    Id(n.connect_results, i) = -1;
  }
  return 1;
}

// The order follows the data: each step connects to an object opened by a step before it, and the
// claims need the finished items. Steps reuse objects that exist but always connect them anew, so
// old connections must be removed first. On failure the parts opened so far stay in the node for
// the caller to release.
uint32_t SoundMultiTrackMixNodeInitialiseTracks(uint32_t node, uint32_t description_slot) {
  if (SoundMultiTrackMixNodeOpenSource(node, description_slot) == 0) return 0;
  if (SoundMultiTrackMixNodeCreateTrackItems(node) == 0) return 0;
  if (SoundMultiTrackMixNodeConnectTrackOutputs(node) == 0) return 0;
  if (SoundMultiTrackMixNodeOpenMixer(node) == 0) return 0;
  if (SoundMultiTrackMixNodeOpenPitchStage(node) == 0) return 0;
  if (SoundMultiTrackMixNodeOpenGainStage(node) == 0) return 0;
  if (SoundMultiTrackMixNodeOpenOutputStage(node) == 0) return 0;
  if (SoundMultiTrackMixNodeClaimTracks(node) == 0) return 0;
  SoundMultiTrackMixNodeFinishInitialise(node);
  return 1;
}

uint32_t SoundMultiTrackMixNodeOpenSource(uint32_t node, uint32_t description_slot) {
  SoundMultiTrackMixNode& n = Node(node);
  // After a switch the source is already there and is kept. Otherwise it is created from the
  // node's own copy of the request, which Create has filled in by then.
  if (n.source == 0 && SoundDataSourceCreate(Field(node, n.source), Field(node, n.request.streamed), description_slot) != 0)
    return 0;
  if (n.demux == 0 && SoundTrackDemuxCreate(Field(node, n.demux), n.track_count) != 0) return 0;
  // The id is kept because Switch must pass it back to remove the source from the demux.
  n.source_connection = SoundOutCallAddSource(n.demux, n.source);
  return n.source_connection == -1 ? 0 : 1;
}

// Fills every track's item slot and connects the item to the demux. It stops at the first failure
// and leaves earlier items in the array for the caller's clean-up.
uint32_t SoundMultiTrackMixNodeCreateTrackItems(uint32_t node) {
  SoundMultiTrackMixNode& n = Node(node);
  const SoundDescription& d = GuestRef<SoundDescription>(n.base.description);
  const uint32_t description_field = core::GuestFieldAddress<SoundMultiTrackMixNode>(node, n.base.description);
  for (uint32_t i = 0; i < n.track_count; ++i) {
    const SoundTrackEntry& e = Entry(d, i);
    // Every track is converted to the node's channel count at the highest track rate.
    bridge::GuestStackFrame frame;
    // The first format is what the track holds, the second what it must become. For a mono track
    // at 32000 in a stereo node whose highest rate is 48000, they are 1 channel at 32000 and 2
    // channels at 48000.
    const uint32_t a = LocalFormat(frame, {kSoundOutFormatPcm16, e.bits, e.channels, e.sample_rate});
    const uint32_t b = LocalFormat(frame, {kSoundOutFormatPcm16, e.bits, n.base.format.channels, n.highest_rate});
    if (n.items == 0) return 0;
    const uint32_t item = Word(n.items, i);
    if (item != 0) {
      // The two calls report in opposite ways: Configure returns 0 on failure, Create returns 0 on
      // success.
      if (SoundTrackItemConfigure(item, a, b, e.setting, description_field) == 0) return 0;
    } else if (SoundTrackItemCreate(n.items + 4 * i, a, b, e.setting, description_field) != 0) {
      return 0;
    }
    // Zero is success here. The result is stored because Switch hands it to
    // SoundTrackItemDisconnect.
    Id(n.start_results, i) = SoundTrackItemConnect(Word(n.items, i), n.demux);
    if (Id(n.start_results, i) != 0) return 0;
  }
  return 1;
}

// Puts an output stage between each item and the mixer, so that a track has a level and ramp of
// its own, apart from those inside the item.
uint32_t SoundMultiTrackMixNodeConnectTrackOutputs(uint32_t node) {
  SoundMultiTrackMixNode& n = Node(node);
  for (uint32_t i = 0; i < n.track_count; ++i) {
    const uint32_t output = SoundTrackItemOutputStage(Word(n.items, i));
    if (output == 0) return 0;
    // The stage takes its format from the item's output node, so the items must be configured
    // before this step.
    const uint32_t format = output + uint32_t(offsetof(SoundOutNode, format));
    const uint32_t connection = Word(n.connections, i);
    if (connection == 0) {
      if (SoundOutOutputStageCreate(n.connections + 4 * i, format) != 0) return 0;
    } else {
      SoundOutCallInit(connection, format);
    }
    // Each of these stages gets a single source, so only 0 is accepted. The mixer takes one per
    // track, and there only -1 is a failure.
    Id(n.connect_results, i) = SoundOutCallAddSource(Word(n.connections, i), output);
    if (Id(n.connect_results, i) != 0) return 0;
  }
  return 1;
}

uint32_t SoundMultiTrackMixNodeOpenMixer(uint32_t node) {
  SoundMultiTrackMixNode& n = Node(node);
  const SoundOutFormat& f = n.base.format;
  bridge::GuestStackFrame frame;
  // Mixing runs at the highest track rate because the items deliver that rate. The node's own
  // format comes in with the pitch stage, which is created with it.
  const uint32_t m = LocalFormat(frame, {f.code, f.bits, f.channels, n.highest_rate});
  if (n.mixer != 0) {
    SoundOutCallInit(n.mixer, m);
  } else if (SoundOut88Create(Field(node, n.mixer), m) != 0) {
    return 0;
  }
  for (uint32_t i = 0; i < n.track_count; ++i) {
    // The ids are stored per track, since Switch removes the mixer's inputs one by one.
    Id(n.mixer_inputs, i) = SoundOutCallAddSource(n.mixer, Word(n.connections, i));
    if (Id(n.mixer_inputs, i) == -1) return 0;
  }
  return 1;
}

// An existing pitch stage is kept and only connected to the mixer again.
uint32_t SoundMultiTrackMixNodeOpenPitchStage(uint32_t node) {
  SoundMultiTrackMixNode& n = Node(node);
  if (n.pitch_stage == 0 && SoundOutCreateB(Field(node, n.pitch_stage), FormatAddress(node)) != 0) return 0;
  n.pitch_connection = SoundOutCallAddSource(n.pitch_stage, n.mixer);
  return n.pitch_connection == -1 ? 0 : 1;
}

uint32_t SoundMultiTrackMixNodeOpenGainStage(uint32_t node) {
  SoundMultiTrackMixNode& n = Node(node);
  if (n.gain_stage == 0 && SoundOutPanStageCreate(Field(node, n.gain_stage), FormatAddress(node)) != 0) return 0;
  // The gain stage reads from the pitch stage, or straight from the mixer when there is none. With
  // neither, it stays unconnected and the step still succeeds.
  const uint32_t input = n.pitch_stage != 0 ? uint32_t(n.pitch_stage) : uint32_t(n.mixer);
  if (input == 0) return 1;
  n.gain_connection = SoundOutCallAddSource(n.gain_stage, input);
  return n.gain_connection == -1 ? 0 : 1;
}

// This is the end of the chain: the node's level and ramp calls act on it, and it is the stage
// handed out as the node's output.
uint32_t SoundMultiTrackMixNodeOpenOutputStage(uint32_t node) {
  SoundMultiTrackMixNode& n = Node(node);
  if (n.output_stage == 0 && SoundOutOutputStageCreate(Field(node, n.output_stage), FormatAddress(node)) != 0) return 0;
  n.output_connection = SoundOutCallAddSource(n.output_stage, n.gain_stage);
  return n.output_connection == -1 ? 0 : 1;
}

// The owner is the item's source stage, because the demux recognises a reader by the caller passed
// to ReadBytes. A track that already has an owner is refused, so earlier claims must be gone by
// now.
uint32_t SoundMultiTrackMixNodeClaimTracks(uint32_t node) {
  SoundMultiTrackMixNode& n = Node(node);
  for (uint32_t i = 0; i < n.track_count; ++i) {
    if (SoundTrackDemuxClaimTrack(n.demux, SoundTrackItemSourceStage(Word(n.items, i)), i) == 0) return 0;
  }
  return 1;
}

// Serves Destroy and every failed switch, so it must accept a partly built node: each object
// handle is tested first. The item and connection arrays are set to 0 once freed, so a Destroy
// that follows a failed switch passes over them.
void SoundMultiTrackMixNodeReleaseAll(uint32_t node) {
  SoundMultiTrackMixNode& n = Node(node);
  if (n.source != 0) SoundDataSourceRelease(Field(node, n.source));
  if (n.pending_source != 0) SoundDataSourceRelease(Field(node, n.pending_source));
  if (n.demux != 0) SoundReleaseObjectRef(Field(node, n.demux));
  if (n.items != 0) {
    // The items go before the array that holds their handles.
    for (uint32_t i = 0; i < n.track_count; ++i) SoundTrackItemRelease(n.items + 4 * i);
    SoundHeapFree(n.items);
    n.items = 0;
  }
  if (n.connections != 0) {
    for (uint32_t i = 0; i < n.track_count; ++i) {
      if (Word(n.connections, i) != 0) SoundReleaseObjectRef(n.connections + 4 * i);
    }
    SoundHeapFree(n.connections);
    n.connections = 0;
  }
  SoundHeapFreeAndClear(Field(node, n.pending));
  // The loop walks pointers to the fields themselves, because Field can only turn a reference into
  // the node into a guest address.
  for (be<uint32_t>* stage : {&n.mixer, &n.pitch_stage, &n.gain_stage, &n.output_stage}) {
    if (*stage != 0) SoundReleaseObjectRef(Field(node, *stage));
  }
  SoundHeapFreeAndClear(Field(node, n.start_results));
  SoundHeapFreeAndClear(Field(node, n.connect_results));
  SoundHeapFreeAndClear(Field(node, n.mixer_inputs));
}

// Bit 0 of flags also frees the node's memory; without it only the contents are torn down. The
// address is returned in both cases and must not be followed after a free.
uint32_t SoundMultiTrackMixNodeDestroy(uint32_t node, uint32_t flags) {
  Node(node).base.vtable = g_sound_track_mix_node_table.address();
  SoundMultiTrackMixNodeReleaseAll(node);
  SoundComponentNodeDtor(node);
  if ((flags & kSoundOutDeleteFree) != 0) SoundHeapFree(node);
  return node;
}

// ---- Parameters and levels ----

namespace {

// The mix record from the instance's parameters; a pitch above one is reported and held at one.
void MixFromParams(uint32_t node, uint32_t params) {
  // Without a parameter record the mix stays as it was (the default after construction).
  if (params == 0) return;
  SoundMultiTrackMixNode& n = Node(node);
  const uint32_t mix = core::GuestFieldAddress<SoundMultiTrackMixNode>(node, n.mix);
  SoundOutputParamsCompute(params, mix, SoundMgrGetSpeakerModeAux(SoundEngineManagerRecordAddress()), n.base.description);
  // The comparison is signed, so a word with its top bit set counts as negative and passes
  // unchanged. A value of 0x18000 is reported and becomes 0x10000.
  if (int32_t(uint32_t(n.mix.pitch)) > kUnitPitch) {
    SoundSlotFlagSettle(kPitchReportChannel);
    n.mix.pitch = kUnitPitch;
  }
}

}  // namespace

// Only stores the mix and sets the output stage's level to 0 where that stage exists; it does not
// pass pitch or gain on to their stages.
void SoundMultiTrackMixNodeComputeParams(uint32_t node, uint32_t params) {
  MixFromParams(node, params);
  SoundMultiTrackMixNodeSetLevel(node, 0);
}

// Pushes the new pitch and gains into the running stages and leaves the output stage's level
// alone, so a ramp there is not disturbed. With params 0 the stored mix is applied again. The last
// argument is not used.
void SoundMultiTrackMixNodeApplyParams(uint32_t node, uint32_t params, uint32_t) {
  MixFromParams(node, params);
  SoundMultiTrackMixNode& n = Node(node);
  if (n.pitch_stage != 0) SoundOutRateConverterSetPitch(n.pitch_stage, n.mix.pitch);
  SoundMultiTrackMixNodeApplyLevels(node);
}

// Turns the mix record into the two levels of the gain stage. A node with one channel gets the
// same level twice; otherwise the pan mode decides, and a mode that matches neither branch leaves
// both levels at 0.
void SoundMultiTrackMixNodeApplyLevels(uint32_t node) {
  SoundMultiTrackMixNode& n = Node(node);
  if (n.gain_stage == 0) return;
  int32_t first = 0;
  int32_t second = 0;
  if (n.base.format.channels == 1) {
    first = second = SoundLevelConvertInt(n.mix.level);
  } else if (n.mix.pan_mode == kSoundPanModePosition) {
    // A sound whose data has two or more channels stays centred.
    const uint32_t pos = SoundDescriptionChannels(n.base.description) > 1 ? kSoundPanCentre : uint32_t(n.mix.position) >> 24;
    // The pan position is the top byte of the mix word, so it runs from 0 to 255: 0x40000000 gives
    // 64.
    int32_t a = 0;
    int32_t b = 0;
    SoundPanSplit(n.mix.level, pos, &a, &b);
    first = SoundLevelConvertInt(a);
    second = SoundLevelConvertInt(b);
  } else if (n.mix.pan_mode == kSoundPanModeAngle) {
    // The next angle depends on the last one as well as on the wanted position. It is stored in
    // the node, so each call in this mode builds on the one before.
    const int32_t angle = SoundAngleTrackTarget(int32_t(uint32_t(n.base.pan_angle)), int32_t(uint32_t(n.mix.position)));
    n.base.pan_angle = uint32_t(angle);
    const int32_t l = SoundLevelConvertInt(n.mix.level);
    first = FixedMul16(SoundFixedFromFloat(SoundAngleTableA(angle)), l);
    second = FixedMul16(SoundFixedFromFloat(SoundAngleTableB(angle)), l);
  }
  SoundOutPanStageSetLevels(n.gain_stage, first, second);
}

// Gives each item a default mix with only the level taken from its track entry. The sound's own
// level, pan and pitch are not repeated here, as they are applied to the whole mix further down
// the chain.
void SoundMultiTrackMixNodeRefreshTrackLevels(uint32_t node) {
  SoundMultiTrackMixNode& n = Node(node);
  const SoundDescription& d = GuestRef<SoundDescription>(n.base.description);
  bridge::GuestStackFrame frame;
  auto record = frame.Local<SoundMixRecord>();
  for (uint32_t i = 0; i < n.track_count; ++i) {
    const uint32_t item = Word(n.items, i);
    if (item == 0) continue;
    SoundMixRecord r = SoundDefaultMixRecord();
    r.level = int32_t(Entry(d, i).level_offset);
    *record = r;
    SoundTrackItemApplyMix(item, record.address());
  }
}

// Only tracks marked pending get a stage value and an output level of 0. After a switch from 2 to
// 4 tracks, tracks 0 and 1 keep both and tracks 2 and 3 are set up. The gain and the per-track
// level offsets are refreshed for every track.
void SoundMultiTrackMixNodeFinishInitialise(uint32_t node) {
  SoundMultiTrackMixNodeApplyLevels(node);
  SoundMultiTrackMixNode& n = Node(node);
  if (n.items != 0) {
    for (uint32_t i = 0; i < n.track_count; ++i) {
      if (Word(n.pending, i) == 0) continue;
      const uint32_t table = SoundIdTableFind(n.mix_table_id);
      uint32_t v = 0;
      if (table != 0) {
        const SoundIdWordTable& t = GuestRef<SoundIdWordTable>(table);
        // Without a table, or past its end, the value stays 0: with 3 values and 5 tracks, tracks
        // 3 and 4 get 0.
        if (i < t.count) v = Word(t.values, i);
      }
      SoundTrackItemSetStage(Word(n.items, i), v);
      SoundOutOutputStageSetLevel(Word(n.connections, i), 0);
    }
  }
  SoundMultiTrackMixNodeRefreshTrackLevels(node);
  // Cleared last, since the loop above reads the marks; from now on only tracks added by a resize
  // are pending.
  for (uint32_t i = 0; i < n.track_count; ++i) Word(n.pending, i) = 0;
}

// Averages the tracks' gain pairs and scales the result by the gain stage's working levels. One
// track without an item makes the whole answer 0 and 0. The last argument is not used.
void SoundMultiTrackMixNodeGainPair(uint32_t node, uint32_t out_first, uint32_t out_second, uint32_t) {
  be<uint32_t>& first = GuestRef<be<uint32_t>>(out_first);
  be<uint32_t>& second = GuestRef<be<uint32_t>>(out_second);
  first = 0;
  second = 0;
  SoundMultiTrackMixNode& n = Node(node);
  if (n.items == 0) return;
  uint32_t s1 = 0;
  uint32_t s2 = 0;
  for (uint32_t i = 0; i < n.track_count; ++i) {
    const uint32_t item = Word(n.items, i);
    if (item == 0) {
      first = 0;
      second = 0;
      return;
    }
    // The two outputs double as scratch space: the call writes each track's pair there, and the
    // references first and second read it back for the sums.
    SoundTrackItemChannelGains(item, out_first, out_second);
    s1 += first;
    s2 += second;
  }
  // Whole-number division drops the remainder: three tracks with 100, 200 and 301 sum to 601 and
  // give 200. The count is tested to avoid dividing by zero.
  const uint32_t count = n.track_count;
  first = count != 0 ? s1 / count : 0;
  second = count != 0 ? s2 / count : 0;
  if (n.gain_stage == 0) return;
  const SoundOutPanStage& g = GuestRef<SoundOutPanStage>(n.gain_stage);
  first = uint32_t(FixedMul16(g.working_level[0], int32_t(uint32_t(first))));
  second = uint32_t(FixedMul16(g.working_level[1], int32_t(uint32_t(second))));
}

// Track 0 speaks for the whole sound. Without its item the answer is a special time value instead
// of a position.
float SoundMultiTrackMixNodeGetTime(uint32_t node) {
  const SoundMultiTrackMixNode& n = Node(node);
  if (n.items == 0 || Word(n.items, 0) == 0) return SoundTimeToFloat(kSoundFirstSpecialTime);
  return SoundTrackItemTime(Word(n.items, 0));
}

// ---- Switching and control ----

uint32_t SoundMultiTrackMixNodeSwitch(uint32_t node, uint32_t request, uint32_t description_slot) {
  // Every failure, even half-way through, releases the whole chain. The node itself stays
  // allocated and still has to be destroyed by its owner.
  const auto fail = [node]() {
    SoundMultiTrackMixNodeReleaseAll(node);
    return 0u;
  };
  SoundMultiTrackMixNode& n = Node(node);
  // Take the node apart.
  if (n.demux != 0 && SoundOutCallRemoveSource(n.demux, uint32_t(int32_t(n.source_connection))) == 0) return fail();
  // These arrays hold the ids that the removals below pass back, so without them the chain cannot
  // be taken apart.
  if (n.start_results == 0 || n.mixer_inputs == 0 || n.connect_results == 0) return fail();
  if (n.items != 0) {
    for (uint32_t i = 0; i < n.track_count; ++i) {
      // This loop and the next two run over the old track count, so they must finish before the
      // arrays are resized.
      if (SoundTrackItemDisconnect(Word(n.items, i), Id(n.start_results, i)) == 0) return fail();
    }
  }
  if (n.connections != 0) {
    for (uint32_t i = 0; i < n.track_count; ++i) {
      if (SoundOutCallRemoveSource(Word(n.connections, i), Word(n.connect_results, i)) == 0) return fail();
    }
  }
  if (n.mixer != 0) {
    for (uint32_t i = 0; i < n.track_count; ++i) {
      if (SoundOutCallRemoveSource(n.mixer, Word(n.mixer_inputs, i)) == 0) return fail();
    }
  }
  if (n.pitch_stage != 0 && SoundOutCallRemoveSource(n.pitch_stage, uint32_t(int32_t(n.pitch_connection))) == 0)
    return fail();
  if (n.gain_stage != 0 && SoundOutCallRemoveSource(n.gain_stage, uint32_t(int32_t(n.gain_connection))) == 0)
    return fail();
  if (n.output_stage != 0 && SoundOutCallRemoveSource(n.output_stage, uint32_t(int32_t(n.output_connection))) == 0)
    return fail();
  n.source_connection = -1;
  n.pitch_connection = -1;
  n.gain_connection = -1;
  for (uint32_t i = 0; i < n.track_count; ++i) {
    Id(n.mixer_inputs, i) = -1;
    Id(n.start_results, i) = -1;
    Id(n.connect_results, i) = -1;
  }
  const uint32_t description = GuestRef<be<uint32_t>>(description_slot);
  // The shared stages are kept, reset and pointed at the new description instead of being created
  // again.
  for (be<uint32_t>* stage : {&n.demux, &n.mixer, &n.pitch_stage, &n.gain_stage, &n.output_stage}) {
    if (*stage == 0) continue;
    SoundOutCallReset(*stage);
    GuestRef<SoundOutNode>(*stage).word_a = description;
  }
  // The claims are looked up through the old items, so they are released before the items are
  // reconfigured. A claim left in place would make the later claim of that track fail.
  SoundMultiTrackMixNodeReleaseTrackClaims(node);
  // A source prepared by SoundMultiTrackMixNodeQueueRequest takes over here and the old one is
  // released first. Without one, the current source is bound to the new request.
  if (n.pending_source != 0) {
    SoundDataSourceRelease(Field(node, n.source));
    n.source = n.pending_source;
    n.pending_source = 0;
  }
  SoundSourceCallBindRequest(n.source, request, description_slot);
  // A description whose entries disagree with its track count would overrun the per-track arrays.
  if (description == 0 || !SoundDescMultiTrackShapeOk(description)) return fail();
  // Fits the demux's tables to the new sound and resets it, which also unbinds every track. A
  // count outside 2 to 11 is refused and ends the switch.
  if (SoundTrackDemuxSetTrackCount(n.demux, GuestRef<SoundDescription>(description).track_count) == 0) return fail();
  SoundMultiTrackMixNodeNoteHighestRate(node, description_slot);
  SoundOutFormat out = n.base.format;
  out.rate = n.highest_rate;
  bridge::GuestStackFrame frame;
  // This format serves all tracks and so lives in the outer frame, while each track's own format
  // lives in a frame that ends with its pass.
  const uint32_t b = LocalFormat(frame, out);
  // The resize reads the track count from this field, so it must be set first.
  n.base.description = description;
  n.request = GuestRef<SoundSourceRequest>(request);
  if (SoundMultiTrackMixNodeResizeTrackArrays(node) == 0) return fail();
  const SoundDescription& d = GuestRef<SoundDescription>(description);
  for (uint32_t i = 0; i < n.track_count; ++i) {
    const SoundTrackEntry& e = Entry(d, i);
    bridge::GuestStackFrame track_frame;
    const uint32_t a = LocalFormat(track_frame, {kSoundOutFormatPcm16, e.bits, e.channels, e.sample_rate});
    const uint32_t item = Word(n.items, i);
    // Tracks added by the resize have no item yet; SoundMultiTrackMixNodeCreateTrackItems makes it
    // during the initialising that follows.
    if (item != 0 && SoundTrackItemDetach(item, a, b, e.setting, description_slot) == 0)
      return fail();
    if (Word(n.connections, i) != 0) SoundOutCallReset(Word(n.connections, i));
  }
  if (SoundMultiTrackMixNodeInitialiseTracks(node, description_slot) == 0) return fail();
  return 1;
}

// Each claim is found by its owner and not by its track index. The loop stops at the first item
// that holds no track; Switch ignores the result, since setting the demux's track count unbinds
// whatever is left.
uint32_t SoundMultiTrackMixNodeReleaseTrackClaims(uint32_t node) {
  SoundMultiTrackMixNode& n = Node(node);
  if (n.items == 0) return 0;
  for (uint32_t i = 0; i < n.track_count; ++i) {
    if (SoundTrackDemuxReleaseTrack(n.demux, SoundTrackItemSourceStage(Word(n.items, i))) == 0) return 0;
  }
  return 1;
}

// Prepares the data of the next sound without touching the chain that is playing. The result is
// non-zero when the request was taken.
uint32_t SoundMultiTrackMixNodeQueueRequest(uint32_t node, uint32_t request, uint32_t description_slot) {
  SoundMultiTrackMixNode& n = Node(node);
  if (n.source == 0) return 0;
  // A request of the same streamed kind goes to the current source. Another kind needs a new
  // source, which waits in pending_source until Switch puts it in place.
  if (GuestRef<SoundSourceRequest>(request).streamed == n.request.streamed)
    return SoundSourceCallOpenRequest(n.source, request);
  return SoundDataSourceCreate(Field(node, n.pending_source), request, description_slot) == 0 ? 1 : 0;
}

void SoundMultiTrackMixNodeRampLevel(uint32_t node, int32_t duration, int32_t curve, int32_t target) {
  const uint32_t stage = Node(node).output_stage;
  if (stage != 0) SoundOutOutputStageRamp(stage, duration, curve, target);
}

void SoundMultiTrackMixNodeSetLevel(uint32_t node, int32_t value) {
  const uint32_t stage = Node(node).output_stage;
  if (stage != 0) SoundOutOutputStageSetLevel(stage, value);
}

// Without an output stage nothing is written to out, so the caller's record keeps what it held.
void SoundMultiTrackMixNodeGetRampState(uint32_t node, uint32_t out) {
  const uint32_t stage = Node(node).output_stage;
  if (stage != 0) SoundOutOutputStageGetState(stage, out);
}

void SoundMultiTrackMixNodeSetRampState(uint32_t node, uint32_t in) {
  const uint32_t stage = Node(node).output_stage;
  if (stage != 0) SoundOutOutputStageSetState(stage, in);
}

namespace {

// The item of a per-track ramp: the track inside the node, with an item, and the node's id.
uint32_t RampTrackItem(const SoundMultiTrackMixNode& n, int32_t track, uint32_t id) {
  // The id must equal the node's mix table id, so a ramp meant for another table is ignored. The
  // sign is tested before the cast, and the range before the array is read; a result of 0 also
  // covers an empty slot.
  if (track < 0 || uint32_t(track) >= n.track_count || n.items == 0 || id != n.mix_table_id) return 0;
  return Word(n.items, uint32_t(track));
}

}  // namespace

// The target comes first here, but the item's call takes duration, curve and then target.
void SoundMultiTrackMixNodeRampTrackStage(uint32_t node, int32_t target, int32_t duration, int32_t curve,
                                          int32_t track, uint32_t id) {
  const uint32_t item = RampTrackItem(Node(node), track, id);
  if (item != 0) SoundTrackItemRampStage(item, duration, curve, target);
}

// Ramps the stage between the item and the mixer, where the function above ramps one inside the
// item. The item is looked up only as a check that the track is in use.
void SoundMultiTrackMixNodeRampTrackOutput(uint32_t node, int32_t target, int32_t duration, int32_t curve,
                                           int32_t track, uint32_t id) {
  const SoundMultiTrackMixNode& n = Node(node);
  if (RampTrackItem(n, track, id) == 0) return;
  SoundOutOutputStageRamp(Word(n.connections, uint32_t(track)), duration, curve, target);
}

// The shared stages after the tracks are held first and the source last, so the source is held
// only once everything that draws on it is held. Absent objects are skipped, which allows a partly
// built node.
void SoundMultiTrackMixNodePause(uint32_t node) {
  SoundMultiTrackMixNode& n = Node(node);
  for (uint32_t stage : {uint32_t(n.gain_stage), uint32_t(n.output_stage), uint32_t(n.pitch_stage), uint32_t(n.mixer)}) {
    if (stage != 0) SoundOutNodeHold(stage);
  }
  for (uint32_t i = 0; n.items != 0 && i < n.track_count; ++i) {
    if (Word(n.items, i) != 0) SoundTrackItemPause(Word(n.items, i));
  }
  for (uint32_t i = 0; n.connections != 0 && i < n.track_count; ++i) {
    if (Word(n.connections, i) != 0) SoundOutNodeHold(Word(n.connections, i));
  }
  if (n.demux != 0) SoundOutNodeHold(n.demux);
  if (n.source != 0) SoundOutNodeHold(n.source);
}

// Starts at the source and ends at the output stage, so the data side is running again before the
// stages that draw on it.
void SoundMultiTrackMixNodeResume(uint32_t node) {
  SoundMultiTrackMixNode& n = Node(node);
  if (n.source != 0) SoundOutNodeUnhold(n.source);
  if (n.demux != 0) SoundOutNodeUnhold(n.demux);
  for (uint32_t i = 0; n.items != 0 && i < n.track_count; ++i) {
    if (Word(n.items, i) != 0) SoundTrackItemResume(Word(n.items, i));
  }
  for (uint32_t i = 0; n.connections != 0 && i < n.track_count; ++i) {
    if (Word(n.connections, i) != 0) SoundOutNodeUnhold(Word(n.connections, i));
  }
  for (uint32_t stage : {uint32_t(n.mixer), uint32_t(n.pitch_stage), uint32_t(n.gain_stage), uint32_t(n.output_stage)}) {
    if (stage != 0) SoundOutNodeUnhold(stage);
  }
}

// The tracks are already mixed at this point, so the second argument is ignored and every index
// gets the same stage, or 0 when none is open.
uint32_t SoundMultiTrackMixNodeTrackOutput(uint32_t node, uint32_t) { return Node(node).output_stage; }

}  // namespace tarn::sound
