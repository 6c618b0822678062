// The base classes of the output layer's pull graph: SoundOutNode, which every processing node
// (sources, converters, pan and output stages, mixers, segment nodes) derives from, and
// SoundOutVoiceBase, which every voice owning streams derives from. Both are guest records whose
// class table sits at +0; the slot numbers below bind every subclass, and callers reach a node
// only through them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_invoke.h"

#include "bridge/guest_global.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

// A class table: guest addresses of the class's operations by slot (0 where the class has none).
// Wide enough for the device's slots too.
inline constexpr uint32_t kSoundOutClassSlotCount = 40;
struct SoundOutClassTable {
  be<uint32_t> slots[kSoundOutClassSlotCount];
};
static_assert(sizeof(SoundOutClassTable) == 4 * kSoundOutClassSlotCount);

// SoundOutNode's slots.
inline constexpr uint32_t kSoundOutSlotAddSource = 0;      // (node) -> input id or -1
inline constexpr uint32_t kSoundOutSlotReconnect = 1;      // (new input, flag) -> 1 or 0
inline constexpr uint32_t kSoundOutSlotRemoveSource = 2;   // (input id) -> non-zero on success
inline constexpr uint32_t kSoundOutSlotSetFormat = 3;      // (format) -> 1 accepted, 0 refused
inline constexpr uint32_t kSoundOutSlotIsFormatSupported = 4;  // (format) -> 1 or 0
inline constexpr uint32_t kSoundOutSlotInit = 5;           // (argument) -> non-zero on success
inline constexpr uint32_t kSoundOutSlotSetPosition = 7;   // (bytes, or 16.16 seconds for PCM stages)
inline constexpr uint32_t kSoundOutSlotGetPosition = 8;   // (caller) -> bytes delivered or an end sentinel
inline constexpr uint32_t kSoundOutSlotQuery = 9;          // subclass-defined
inline constexpr uint32_t kSoundOutSlotTime = 10;          // () -> float seconds or a special time
inline constexpr uint32_t kSoundOutSlotFinished = 12;      // () -> non-zero when finished
inline constexpr uint32_t kSoundOutSlotReadBytes = 13;     // (byte request, produced bytes word, caller)
inline constexpr uint32_t kSoundOutSlotPull = 14;          // (request, produced frames word, requester)
inline constexpr uint32_t kSoundOutSlotReset = 15;         // ()
inline constexpr uint32_t kSoundOutSlotDelete = 16;        // (flags) -> the object
inline constexpr uint32_t kSoundOutSlotFirstSubclass = 17;

// SoundOutVoiceBase's slots.
inline constexpr uint32_t kSoundOutVoiceSlotDelete = 0;             // (flags) -> the voice
inline constexpr uint32_t kSoundOutVoiceSlotIsFormatSupported = 1;  // (format) -> 1 or 0
inline constexpr uint32_t kSoundOutVoiceSlotGetSource = 10;         // (stream index) -> node or 0

// Bit 0 of a deleting destructor's flags frees the storage.
inline constexpr uint32_t kSoundOutDeleteFree = 1;

// The hold state of a node.
inline constexpr uint32_t kSoundOutFlowing = 0;
inline constexpr uint32_t kSoundOutHeld = 1;
inline constexpr uint32_t kSoundOutEnded = 2;

inline constexpr uint32_t kSoundOutSampleBits16 = 16;

// Pull statuses (SoundOutMixStatus): what a pull answers.
inline constexpr int32_t kSoundOutPullError = -1;
inline constexpr int32_t kSoundOutPullData = 0;
inline constexpr int32_t kSoundOutPullHeld = 1;
inline constexpr int32_t kSoundOutPullEnded = 2;
inline constexpr int32_t kSoundOutPullSilence = 3;

// A host view of bytes of guest samples in one host span, readable and writable: the stages walk
// their blocks through it rather than translating every sample. Null, logged under who, when the
// bytes cannot be reached whole; null for no bytes.
uint8_t* SoundOutSampleBytes(const char* who, uint32_t address, uint64_t bytes);

// What a pull asks for: the frames wanted and where their interleaved big-endian i16 samples go.
struct SoundOutPullRequest {
  be<uint32_t> frames;
  be<uint32_t> destination;
};
static_assert(offsetof(SoundOutPullRequest, destination) == 4 && sizeof(SoundOutPullRequest) == 8);

struct SoundOutNode {
  be<uint32_t> vtable;
  be<uint32_t> word_a;        // subclasses' (the stream chain stamps a group word there)
  be<uint32_t> hold_state;    // kSoundOutFlowing, kSoundOutHeld or kSoundOutEnded
  be<uint32_t> source_count;  // kept by the subclasses
  SoundOutFormat format;
};
static_assert(offsetof(SoundOutNode, word_a) == 4 && offsetof(SoundOutNode, hold_state) == 8);
static_assert(offsetof(SoundOutNode, source_count) == 12 && offsetof(SoundOutNode, format) == 16);
static_assert(sizeof(SoundOutNode) == 32);

struct SoundOutVoiceBase {
  be<uint32_t> vtable;
  be<uint32_t> sound_ref;  // what the voice plays (for stream voices the address of their file name)
  SoundOutFormat format;
  be<uint32_t> words24_40[5];  // the subclasses'
  be<uint32_t> stream_count;
};
static_assert(offsetof(SoundOutVoiceBase, sound_ref) == 4 && offsetof(SoundOutVoiceBase, format) == 8);
static_assert(offsetof(SoundOutVoiceBase, stream_count) == 44 && sizeof(SoundOutVoiceBase) == 48);

// The base class tables: slot 16 (node) and slot 0 (voice) are the deleting destructors.
extern bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_out_node_table;
extern bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_out_voice_base_table;
// Fills the base tables; a start-up initialiser.
void SoundOutNodeTablesStaticInit();

// The guest address of an object's operation in a slot: 0 when the object or its table is not
// guest memory, the slot is past the table or the class leaves it empty (logged).
uint32_t SoundOutSlotTarget(uint32_t object, uint32_t slot);
// The same for an operation that a class may leave out by design (its caller asks first): no log.
uint32_t SoundOutSlotProbe(uint32_t object, uint32_t slot);

// Calls through a node's class table. A missing operation answers the failure of its slot
// (-1 for add source and pull, 0 for the rest; the object itself for delete).
int32_t SoundOutCallAddSource(uint32_t node, uint32_t source);
uint32_t SoundOutCallRemoveSource(uint32_t node, uint32_t input);
uint32_t SoundOutCallSetFormat(uint32_t node, uint32_t format);
uint32_t SoundOutCallIsFormatSupported(uint32_t node, uint32_t format);
uint32_t SoundOutCallInit(uint32_t node, uint32_t argument);
float SoundOutCallTime(uint32_t node);
uint32_t SoundOutCallFinished(uint32_t node);
int32_t SoundOutCallPull(uint32_t node, uint32_t request, uint32_t frames_out, uint32_t requester);
int32_t SoundOutCallReadBytes(uint32_t node, uint32_t request, uint32_t bytes_out, uint32_t requester);
void SoundOutCallSetPosition(uint32_t node, uint32_t position);
int32_t SoundOutCallGetPosition(uint32_t node, uint32_t caller);
void SoundOutCallReset(uint32_t node);
uint32_t SoundOutCallDelete(uint32_t node, uint32_t flags);
// A node just made, initialised through slot 5 with the argument and stored into the slot: 0; a
// refusal deletes it and leaves the slot as it was: -1.
int32_t SoundOutNodeInitInto(uint32_t slot, uint32_t node, uint32_t argument);
// A pull answered with silence: the request's frames counted as produced.
int32_t SoundOutPullSilence(uint32_t request, uint32_t produced);
// Calls through a voice's class table.
// A voice operation by slot; a missing one answers R's zero (nothing for void).
template <typename R = void, typename... Args>
R SoundOutVoiceCall(uint32_t voice, uint32_t slot, Args... args) {
  const uint32_t target = SoundOutSlotTarget(voice, slot);
  if (target == 0) return R();
  return bridge::GuestInvoke<R>(target, voice, args...);
}
uint32_t SoundOutVoiceCallDelete(uint32_t voice, uint32_t flags);
uint32_t SoundOutVoiceCallIsFormatSupported(uint32_t voice, uint32_t format);
uint32_t SoundOutVoiceCallGetSource(uint32_t voice, uint32_t index);

// Constructor parts: the base table at +0 and zero in +4, +8, +12 and +16 (the rest of the format
// stays); the base table at +0 only (subclass destructors, before the memory goes).
void SoundOutObjCtor(uint32_t object);
void SoundOutObjInitVtable(uint32_t object);
// Slot 16 of the base: the base table back, freed when flag bit 0 is set; the object.
uint32_t SoundOutNodeDelete(uint32_t object, uint32_t flags);
// Slot 15 of the base: a node with nothing to forget on a reset (its next Init sets it up anew).
void SoundOutNodeReset(uint32_t node);

// Hold: flowing -> held; unhold: held -> flowing; an ended node stays ended.
void SoundOutNodeHold(uint32_t node);
void SoundOutNodeUnhold(uint32_t node);
uint32_t SoundOutNodeIsEnded(uint32_t node);

// The node's format, word by word, to the destination.
void SoundOutNodeGetFormat(uint32_t node, uint32_t destination);
// The two format checks: 16 bits, 1 or 2 channels, and a non-zero code (any encoding) or code 1
// (PCM only).
uint32_t SoundOutNodeAcceptsFormat(uint32_t node, uint32_t format);
uint32_t SoundOutNodeAcceptsPcm16(uint32_t node, uint32_t format);
// A PCM format is copied to the node's +16 (1); any other leaves the node as it was (0).
uint32_t SoundOutNodeSetPcm16Format(uint32_t node, uint32_t format);
// The same check, copying to the destination itself.
uint32_t SoundOutFormatCopyIfPcm16(uint32_t destination, uint32_t format);

// The voice base: its table, +4 cleared and the stream count at +44 (the format is the
// subclass's); its destructor body; its slot 0.
void SoundOutVoiceBaseCtor(uint32_t voice, uint32_t stream_count);
void SoundOutVoiceBaseDtor(uint32_t voice);
uint32_t SoundOutVoiceBaseDelete(uint32_t voice, uint32_t flags);
// Copies the format to +8 when the voice's own slot 1 takes it (1); else 0 and +8 unchanged.
uint32_t SoundOutVoiceBaseSetFormat(uint32_t voice, uint32_t format);
// 1 once a stream's node (own slot 10) says it has finished (its slot 12); slot 10 is asked for
// every stream, slot 12 only until one answers.
uint32_t SoundOutVoiceBaseAnyEnded(uint32_t voice);
// The text whose address the voice holds at +4 into the engine string (emptied for 0).
void SoundOutVoiceBaseGetName(uint32_t voice, uint32_t string);

}  // namespace tarn::sound
