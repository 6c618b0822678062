/*
 * Dispatch and base behaviour for objects in guest memory whose first word points to a table of
 * operations. A SoundOutCall or SoundOutVoiceCall wrapper looks its slot up through
 * SoundOutSlotTarget and either invokes the guest address found there or answers a fallback value,
 * so an object without the operation does not stop the caller. The constructors store the base
 * tables' addresses in objects, and SoundOutNodeTablesStaticInit has to fill those tables before a
 * base destructor can be reached by slot. The rest is shared state handling: hold transitions,
 * format checks and copies, and a poll over a voice's streams.
 */
#include "game/sound/output/sound_out_node.h"

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/core/guest_ref.h"
#include "game/sound/manager/sound_string.h"
#include "orvix/console/guest_range.h"
#include "orvix/log.h"

namespace tarn::sound {

using core::GuestRecordOrNull;
using core::GuestRef;

bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_out_node_table{"sound.out_node_table"};
bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_out_voice_base_table{"sound.out_voice_base_table"};

TARN_GUEST_FUNCTION(SoundOutNodeDelete);
TARN_GUEST_FUNCTION(SoundOutVoiceBaseDelete);
TARN_GUEST_FUNCTION(SoundOutNodeAcceptsFormat);
TARN_GUEST_FUNCTION(SoundOutNodeAcceptsPcm16);
TARN_GUEST_FUNCTION(SoundOutNodeHold);
TARN_GUEST_FUNCTION(SoundOutNodeUnhold);
TARN_GUEST_FUNCTION(SoundOutVoiceBaseSetFormat);
TARN_GUEST_FUNCTION(SoundOutNodeReset);

// The empty body still needs its table entry: with slot 15 at zero, SoundOutCallReset would log a
// warning for a node that simply has nothing to do.
void SoundOutNodeReset(uint32_t) {}

// Only these three entries are written. If the delete entries are still zero when a base object is
// deleted by slot, the wrapper returns the address and frees nothing.
void SoundOutNodeTablesStaticInit() {
  g_sound_out_node_table->slots[kSoundOutSlotDelete] = TARN_GUEST_ADDRESS(SoundOutNodeDelete);
  g_sound_out_node_table->slots[kSoundOutSlotReset] = TARN_GUEST_ADDRESS(SoundOutNodeReset);
  g_sound_out_voice_base_table->slots[kSoundOutVoiceSlotDelete] = TARN_GUEST_ADDRESS(SoundOutVoiceBaseDelete);
}
TARN_GUEST_FUNCTION(SoundOutNodeTablesStaticInit);

// Two lookups, each tolerating null: the object's first word, then the table that word addresses.
// The bound is tested before indexing, so slot 39 is the last one read and slot 40 answers 0.
uint32_t SoundOutSlotProbe(uint32_t object, uint32_t slot) {
  const be<uint32_t>* word = GuestRecordOrNull<be<uint32_t>>(object);
  const SoundOutClassTable* table = word ? GuestRecordOrNull<SoundOutClassTable>(*word) : nullptr;
  return table && slot < kSoundOutClassSlotCount ? uint32_t(table->slots[slot]) : 0;
}

uint8_t* SoundOutSampleBytes(const char* who, uint32_t address, uint64_t bytes) {
  // Tested before the address, so an empty block is not logged even when its address is 0. Null
  // therefore has two meanings, and a caller that must tell them apart has to look at its own byte
  // count.
  if (bytes == 0) return nullptr;
  // The whole range must be both readable and writable, even for a caller that only reads, because
  // the returned pointer is then walked without further checks.
  if (address == 0 ||
      !orvix::console::GuestRangeOk(*orvix::memory::Memory::active(), address, bytes, orvix::memory::kProtectReadWrite)) {
    ORVIX_LOG_REPEATED_ERROR(orvix::log::core(), "{}: {} sample bytes at {:#x} are not guest memory", who, bytes,
                             address);
    return nullptr;
  }
  return &GuestRef<uint8_t>(address);
}

uint32_t SoundOutSlotTarget(uint32_t object, uint32_t slot) {
  const uint32_t target = SoundOutSlotProbe(object, slot);
  if (target == 0) ORVIX_LOG_WARN(orvix::log::core(), "sound output: object {:#x} has no operation in slot {}", object, slot);
  return target;
}

int32_t SoundOutCallAddSource(uint32_t node, uint32_t source) {
  const uint32_t target = SoundOutSlotTarget(node, kSoundOutSlotAddSource);
  return target ? bridge::GuestInvoke<int32_t>(target, node, source) : -1;
}

uint32_t SoundOutCallRemoveSource(uint32_t node, uint32_t input) {
  const uint32_t target = SoundOutSlotTarget(node, kSoundOutSlotRemoveSource);
  return target ? bridge::GuestInvoke<uint32_t>(target, node, input) : 0;
}

uint32_t SoundOutCallSetFormat(uint32_t node, uint32_t format) {
  const uint32_t target = SoundOutSlotTarget(node, kSoundOutSlotSetFormat);
  return target ? bridge::GuestInvoke<uint32_t>(target, node, format) : 0;
}

uint32_t SoundOutCallIsFormatSupported(uint32_t node, uint32_t format) {
  const uint32_t target = SoundOutSlotTarget(node, kSoundOutSlotIsFormatSupported);
  return target ? bridge::GuestInvoke<uint32_t>(target, node, format) : 0;
}

uint32_t SoundOutCallInit(uint32_t node, uint32_t argument) {
  const uint32_t target = SoundOutSlotTarget(node, kSoundOutSlotInit);
  return target ? bridge::GuestInvoke<uint32_t>(target, node, argument) : 0;
}

// The fallback 0.0 cannot be told from a node that really reports time zero; only the log shows
// the difference.
float SoundOutCallTime(uint32_t node) {
  const uint32_t target = SoundOutSlotTarget(node, kSoundOutSlotTime);
  return target ? bridge::GuestInvoke<float>(target, node) : 0.0f;
}

uint32_t SoundOutCallFinished(uint32_t node) {
  const uint32_t target = SoundOutSlotTarget(node, kSoundOutSlotFinished);
  return target ? bridge::GuestInvoke<uint32_t>(target, node) : 0;
}

// With no operation in the slot, frames_out is left unwritten, so the caller must check the status
// before using the count.
int32_t SoundOutCallPull(uint32_t node, uint32_t request, uint32_t frames_out, uint32_t requester) {
  const uint32_t target = SoundOutSlotTarget(node, kSoundOutSlotPull);
  return target ? bridge::GuestInvoke<int32_t>(target, node, request, frames_out, requester) : kSoundOutPullError;
}

int32_t SoundOutCallReadBytes(uint32_t node, uint32_t request, uint32_t bytes_out, uint32_t requester) {
  const uint32_t target = SoundOutSlotTarget(node, kSoundOutSlotReadBytes);
  return target ? bridge::GuestInvoke<int32_t>(target, node, request, bytes_out, requester) : kSoundOutPullError;
}

void SoundOutCallSetPosition(uint32_t node, uint32_t position) {
  const uint32_t target = SoundOutSlotTarget(node, kSoundOutSlotSetPosition);
  if (target) bridge::GuestInvoke<void>(target, node, position);
}

// The fallback is -1 rather than 0, since 0 would read as a position at the very start.
int32_t SoundOutCallGetPosition(uint32_t node, uint32_t caller) {
  const uint32_t target = SoundOutSlotTarget(node, kSoundOutSlotGetPosition);
  return target ? bridge::GuestInvoke<int32_t>(target, node, caller) : kSoundOutPullError;
}

void SoundOutCallReset(uint32_t node) {
  const uint32_t target = SoundOutSlotTarget(node, kSoundOutSlotReset);
  if (target) bridge::GuestInvoke<void>(target, node);
}

// The returned address says nothing about whether storage was freed. After a delete with bit 0 set
// it may serve as a value but must not be dereferenced.
uint32_t SoundOutCallDelete(uint32_t node, uint32_t flags) {
  const uint32_t target = SoundOutSlotTarget(node, kSoundOutSlotDelete);
  return target ? bridge::GuestInvoke<uint32_t>(target, node, flags) : node;
}

// Takes over the node. It is stored only after its initialisation succeeds, so the slot never
// receives a half-made node; after -1 the node has been handed to its deleting destructor and the
// caller must neither use nor delete it again.
int32_t SoundOutNodeInitInto(uint32_t slot, uint32_t node, uint32_t argument) {
  if (SoundOutCallInit(node, argument) == 0) {
    SoundOutCallDelete(node, kSoundOutDeleteFree);
    return -1;
  }
  GuestRef<be<uint32_t>>(slot) = node;
  return 0;
}

// The destination buffer is not touched. A request for 256 frames reports 256 produced with status
// 3, and the caller must act on that status instead of reading the samples.
int32_t SoundOutPullSilence(uint32_t request, uint32_t produced) {
  GuestRef<be<uint32_t>>(produced) = uint32_t(GuestRef<SoundOutPullRequest>(request).frames);
  return kSoundOutPullSilence;
}

uint32_t SoundOutVoiceCallDelete(uint32_t voice, uint32_t flags) {
  const uint32_t target = SoundOutSlotTarget(voice, kSoundOutVoiceSlotDelete);
  return target ? bridge::GuestInvoke<uint32_t>(target, voice, flags) : voice;
}

uint32_t SoundOutVoiceCallIsFormatSupported(uint32_t voice, uint32_t format) {
  const uint32_t target = SoundOutSlotTarget(voice, kSoundOutVoiceSlotIsFormatSupported);
  return target ? bridge::GuestInvoke<uint32_t>(target, voice, format) : 0;
}

uint32_t SoundOutVoiceCallGetSource(uint32_t voice, uint32_t index) {
  const uint32_t target = SoundOutSlotTarget(voice, kSoundOutVoiceSlotGetSource);
  return target ? bridge::GuestInvoke<uint32_t>(target, voice, index) : 0;
}

void SoundOutObjCtor(uint32_t object) {
  SoundOutNode& n = GuestRef<SoundOutNode>(object);
  n.vtable = g_sound_out_node_table.address();
  n.word_a = 0;
  n.hold_state = kSoundOutFlowing;
  n.source_count = 0;
  // Code 0 marks the format as unset, and both format checks refuse it. Bits and channels keep
  // whatever the memory held, so they mean nothing until a format is copied in.
  n.format.code = 0;
}

void SoundOutObjInitVtable(uint32_t object) { GuestRef<SoundOutNode>(object).vtable = g_sound_out_node_table.address(); }

// The table is rewritten first because the object may not be touched once it is freed. Without bit
// 0 (flags 2, say) the storage stays with the caller.
uint32_t SoundOutNodeDelete(uint32_t object, uint32_t flags) {
  SoundOutObjInitVtable(object);
  if ((flags & kSoundOutDeleteFree) != 0) SoundHeapFree(object);
  return object;
}

// Holds are not counted: two holds in a row are undone by a single unhold.
void SoundOutNodeHold(uint32_t node) {
  SoundOutNode& n = GuestRef<SoundOutNode>(node);
  if (n.hold_state == kSoundOutFlowing) n.hold_state = kSoundOutHeld;
}

void SoundOutNodeUnhold(uint32_t node) {
  SoundOutNode& n = GuestRef<SoundOutNode>(node);
  if (n.hold_state == kSoundOutHeld) n.hold_state = kSoundOutFlowing;
}

uint32_t SoundOutNodeIsEnded(uint32_t node) { return GuestRef<SoundOutNode>(node).hold_state == kSoundOutEnded ? 1 : 0; }
TARN_GUEST_FUNCTION(SoundOutNodeIsEnded);

void SoundOutNodeGetFormat(uint32_t node, uint32_t destination) {
  GuestRef<SoundOutFormat>(destination) = GuestRef<SoundOutNode>(node).format;
}

namespace {

// Leaves the encoding to the callers. 16-bit stereo passes; 8-bit mono and 16-bit with six
// channels fail.
bool Pcm16Shape(const SoundOutFormat& f) {
  return f.bits == kSoundOutSampleBits16 && (f.channels == 1 || f.channels == 2);
}

bool IsPcm16(uint32_t format) {
  const SoundOutFormat& f = GuestRef<SoundOutFormat>(format);
  return f.code == kSoundOutFormatPcm16 && Pcm16Shape(f);
}

}  // namespace

// The node argument is there to fit the slot's call shape and is ignored, so the answer depends on
// the format alone.
uint32_t SoundOutNodeAcceptsFormat(uint32_t, uint32_t format) {
  const SoundOutFormat& f = GuestRef<SoundOutFormat>(format);
  return f.code != 0 && Pcm16Shape(f) ? 1 : 0;
}

uint32_t SoundOutNodeAcceptsPcm16(uint32_t, uint32_t format) { return IsPcm16(format) ? 1 : 0; }

uint32_t SoundOutNodeSetPcm16Format(uint32_t node, uint32_t format) {
  return SoundOutFormatCopyIfPcm16(node + uint32_t(offsetof(SoundOutNode, format)), format);
}

// The check precedes the copy, so a refused format leaves the destination intact. An accepted one
// is copied as a whole record.
uint32_t SoundOutFormatCopyIfPcm16(uint32_t destination, uint32_t format) {
  if (!IsPcm16(format)) return 0;
  GuestRef<SoundOutFormat>(destination) = GuestRef<SoundOutFormat>(format);
  return 1;
}

// The format and the five words after it are not initialised here, so the subclass must set them
// before they are read.
void SoundOutVoiceBaseCtor(uint32_t voice, uint32_t stream_count) {
  SoundOutVoiceBase& v = GuestRef<SoundOutVoiceBase>(voice);
  v.vtable = g_sound_out_voice_base_table.address();
  v.sound_ref = 0;
  v.stream_count = stream_count;
}

void SoundOutVoiceBaseDtor(uint32_t voice) {
  GuestRef<SoundOutVoiceBase>(voice).vtable = g_sound_out_voice_base_table.address();
}

uint32_t SoundOutVoiceBaseDelete(uint32_t voice, uint32_t flags) {
  SoundOutVoiceBaseDtor(voice);
  if ((flags & kSoundOutDeleteFree) != 0) SoundHeapFree(voice);
  return voice;
}

// The check goes through the voice's own table, so a subclass decides what is accepted. The base
// table is given only its delete entry here, so a voice still on that table refuses whatever it is
// offered.
uint32_t SoundOutVoiceBaseSetFormat(uint32_t voice, uint32_t format) {
  if (SoundOutVoiceCallIsFormatSupported(voice, format) == 0) return 0;
  GuestRef<SoundOutVoiceBase>(voice).format = GuestRef<SoundOutFormat>(format);
  return 1;
}

// With three streams of which the second has finished, slot 10 is called for streams 0, 1 and 2
// but slot 12 only for 0 and 1. Streams without a node are skipped, and a voice with no streams
// answers 0.
uint32_t SoundOutVoiceBaseAnyEnded(uint32_t voice) {
  const uint32_t count = GuestRef<SoundOutVoiceBase>(voice).stream_count;
  uint32_t ended = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t node = SoundOutVoiceCallGetSource(voice, i);
    if (node != 0 && ended == 0 && SoundOutCallFinished(node) != 0) ended = 1;
  }
  return ended;
}

void SoundOutVoiceBaseGetName(uint32_t voice, uint32_t string) {
  SoundStringAssignText(string, GuestRef<SoundOutVoiceBase>(voice).sound_ref);
}

}  // namespace tarn::sound
