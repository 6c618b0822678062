/*
 * Gives a sound its voice object and connects that object's streams to the outputs. The build
 * works out a format and a settings block for each element of the binding, creates the object and
 * stores it in the binding. The acquire needs that object: it lets the connect route each stream
 * either into the mixer or to a platform voice of its own, and releases the routes when one fails.
 * The create operation is the entry above this; under lock B it acquires a listed sound's binding
 * or, for a request without a voice part, starts a wave voice directly.
 */
#include "game/sound/manager/sound_mgr_bindings.h"

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/manager/sound_manager_services.h"
#include "game/sound/manager/sound_mgr_chain_sound.h"
#include "game/sound/manager/sound_mgr_device_calls.h"
#include "game/sound/manager/sound_node_queries.h"
#include "game/sound/manager/sound_playback.h"
#include "game/sound/manager/sound_slot_params.h"
#include "game/sound/output/sound_node_calls.h"
#include "game/sound/output/sound_out_node.h"
#include "game/sound/output/sound_intro_loop_player.h"
#include "game/sound/output/sound_multi_loop_player.h"
#include "game/sound/output/sound_output_ops.h"
#include "game/sound/output/sound_segment_records.h"
#include "game/sound/output/sound_voice_chain.h"
#include "game/sound/output/sound_wave_voice.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/console/guest_range.h"
#include "orvix/registration/guest_function.h"

namespace tarn::sound {

namespace {

using core::GuestRecordOrNull;
using core::GuestRef;

constexpr uint32_t kCreateFailed = 0xFFFFFFFF;

// The playback object's source of stream i (its slot 10), or 0. An object whose class word names
// no committed table (the play operation's stand-in voice object) has none.
uint32_t StreamSource(uint32_t object, uint32_t stream) {
  const be<uint32_t>* table = GuestRecordOrNull<be<uint32_t>>(object);
  if (table == nullptr ||
      !orvix::console::GuestRangeInMemory("SoundMgrBindingConnect", *table, sizeof(SoundOutClassTable))) {
    return 0;
  }
  const uint32_t target = SoundOutSlotTarget(object, kSoundNodeSlotTrackOutput);
  return target != 0 ? bridge::GuestInvoke<uint32_t>(target, object, stream) : 0;
}

uint32_t PlatformVoiceCreate(uint32_t source, uint32_t description_word, uint32_t priority) {
  const uint32_t op = SoundMgrDeviceOp(kSoundOutputSlotStreamCreate);
  // A missing device operation answers like a failed creation, so the connect needs only one test
  // for both.
  if (op == 0) return kSoundMgrNoPlatformVoice;
  return bridge::GuestInvoke<uint32_t>(op, SoundMgrDevice(), source, description_word, priority);
}

uint32_t ElementAddress(const SoundPlaybackVoice& b, uint32_t i) {
  return b.routes + i * uint32_t(sizeof(SoundSlotRoute));
}

// The element array lies whole in guest memory: its count cannot wrap the address.
bool ElementsReadable(const SoundPlaybackVoice& b) {
  const uint32_t count = b.slot_count;
  if (count == 0) return true;
  // The division keeps the byte size below from wrapping before it is used.
  if (b.routes == 0 || count > UINT32_MAX / sizeof(SoundSlotRoute)) return false;
  // The comparison is on the last byte, so an array may end exactly at the top of memory: 32 bytes
  // at 0xFFFFFFE0 pass, at 0xFFFFFFE4 they do not.
  return uint32_t(b.routes) <= UINT32_MAX - (count * uint32_t(sizeof(SoundSlotRoute)) - 1);
}

// Counts the elements that get a platform voice of their own; each of them uses up one settings
// block in the connect.
uint32_t KeyZeroCount(const SoundPlaybackVoice& b) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < b.slot_count; ++i) {
    if (GuestRef<SoundSlotRoute>(ElementAddress(b, i)).through_voice == 0) ++n;
  }
  return n;
}

constexpr uint32_t kFormatBytes = uint32_t(sizeof(SoundOutFormat));
constexpr uint32_t kDerivedBytes = uint32_t(sizeof(SoundSlotMixRecord));
// The most elements whose settings blocks fit one 32-bit size.
constexpr uint32_t kMostElements = UINT32_MAX / kSoundMgrSettingsBlockBytes;

uint32_t NodeIn(uint32_t node_slot) {
  const be<uint32_t>* word = GuestRecordOrNull<be<uint32_t>>(node_slot);
  return word != nullptr ? uint32_t(*word) : 0;
}

// Runs the creation into a fresh result word: the object made, or 0 with anything it left
// deleted through its slot 0.
template <typename Create>
uint32_t CreateObject(Create create) {
  const uint32_t result = SoundHeapAlloc(4);
  if (result == 0) return 0;
  // Cleared first, so that a creation which fails before writing its result reads as no object.
  GuestRef<be<uint32_t>>(result) = 0;
  const int32_t answer = create(result);
  uint32_t object = GuestRef<be<uint32_t>>(result);
  SoundHeapFree(result);
  // A creation can fail after it has stored an object. That object is destroyed here, since the
  // caller only sees 0 and could not release it.
  if (answer != 0 && object != 0) {
    if (const uint32_t target = SoundOutSlotTarget(object, kSoundNodeSlotDestroy); target != 0) {
      bridge::GuestInvoke<uint32_t>(target, object, 1u);
    }
    object = 0;
  }
  return answer == 0 ? object : 0;
}

uint32_t StoreObject(uint32_t binding, uint32_t object) {
  // A 0 is stored too, so a failed creation does not leave an earlier object in the binding.
  GuestRef<SoundPlaybackVoice>(binding).voice_object = object;
  return object != 0 ? 1 : 0;
}

// The format of element i: the mixing format for a mixed element, else PCM in the node's own
// format (a type-6 node with active entries: its entry i).
void ElementFormat(uint32_t state, uint32_t node, bool entries_active, uint32_t i, bool key_zero, uint32_t format) {
  SoundOutFormat& f = GuestRef<SoundOutFormat>(format);
  if (!key_zero) {
    f = GuestRef<SoundEngineManager>(state).output_format;
    return;
  }
  f.code = 1;
  const SoundMgrNodeType6& n = GuestRef<SoundMgrNodeType6>(node);
  // The node is read as type 6 only when it has active entries. An element beyond the entry count
  // takes the node's common format below.
  if (entries_active && i < n.entry_count) {
    const SoundMgrNodeEntry& e = GuestRef<SoundMgrNodeEntry>(n.entries + i * uint32_t(sizeof(SoundMgrNodeEntry)));
    // An entry holds its rate first, then bits and channels, unlike the format record: entry words
    // 44100, 16, 2 become bits 16, channels 2, rate 44100.
    f.bits = e.words0_20[1];
    f.channels = e.words0_20[2];
    f.rate = e.words0_20[0];
    return;
  }
  // The node format is three words, so it is written behind the code word, which was set above.
  SoundMgrNodeFormat(node, format + 4);
}

// Sets only these three fields; the rest of the block keeps what the caller put there. The build
// applies it to the caller's templates, so the caller sees the change.
void TemplateDefaults(uint32_t block) {
  SoundPlayParams& t = GuestRef<SoundPlayParams>(block);
  t.pitch = kSoundOutRatioUnity;
  t.level = 0;
  t.pan = 64;
}

}  // namespace

// The device's stream plays its ring of chunks with the voice looping over the whole ring: a
// voice started from a block without the looping bit plays the ring's first round of silence once
// and stops. The request's own block is left as it is.
void SoundMgrPlatformVoiceSettings(uint32_t handle, uint32_t settings, uint32_t element) {
  const uint32_t op = SoundMgrDeviceOp(kSoundOutputSlotStreamSetParams);
  if (op == 0) return;
  bridge::GuestStackFrame frame;
  auto block = frame.Local<SoundPlayParams>();
  *block = GuestRef<SoundPlayParams>(settings);
  block->flags = block->flags | kSoundOutSettingsLooping;
  bridge::GuestInvoke<void>(op, SoundMgrDevice(), handle, block.address(), element);
}

// Writes three words in the order bits, channels, rate, as they follow the code in SoundOutFormat.
// The node is viewed through a different record for each type, so the type word has to be tested
// before the fields of that view are used.
void SoundMgrNodeFormat(uint32_t node, uint32_t out) {
  be<uint32_t>* words = &GuestRef<be<uint32_t>>(out);
  const SoundMgrNodeType1* n = GuestRecordOrNull<SoundMgrNodeType1>(node);
  if (n != nullptr && n->h.type == kSoundMgrNodeSegmentType1) {
    // A type-1 node's data is 16-bit PCM at its frame rate.
    words[0] = 16;
    words[1] = n->channels;
    words[2] = n->frame_rate;
    return;
  }
  // A type-9 node is its voice chain's descriptor, which holds the chain's format.
  const SoundOutVoiceChainDescriptor* chain = GuestRecordOrNull<SoundOutVoiceChainDescriptor>(node);
  if (chain != nullptr && GuestRef<SoundBankNode>(node).word(2) == kSoundMgrNodeChainType) {
    words[0] = chain->bits;
    words[1] = chain->channels;
    words[2] = chain->rate;
    return;
  }
  // Zeroed because a null node skips the query and then answers 0 for all three words. The result
  // is gathered in native words and stored one by one, which converts each to guest byte order.
  uint32_t max[3] = {};
  if (node != 0) SoundNodeFormatMax(node, max);
  for (uint32_t i = 0; i < 3; ++i) words[i] = max[i];
}

uint32_t SoundMgrNodeVoiceCreate(uint32_t, uint32_t binding, uint32_t node_slot, uint32_t formats,
                                 uint32_t settings) {
  // The segment is looked up from the node itself, while the creation receives node_slot, the
  // address of the word that holds the node.
  const uint32_t segment = SoundMgrNodeSegment(NodeIn(node_slot));
  return StoreObject(binding, CreateObject([&](uint32_t result) {
                       return SoundOutVoiceCreateForNode(result, segment, formats, node_slot, settings);
                     }));
}

uint32_t SoundMgrStreamVoiceCreate(uint32_t, uint32_t binding, uint32_t node_slot, uint32_t formats,
                                   uint32_t settings) {
  GuestRef<SoundPlaybackVoice>(binding).voice_object = 0;
  // The build makes the same test for its formats, so formats taken from single entries always go
  // with the multi-entry object. Changing one test without the other would break that pairing.
  const bool multi = SoundMgrNodeHasActiveEntry(NodeIn(node_slot)) != 0;
  return StoreObject(binding, CreateObject([&](uint32_t result) {
                       return multi ? SoundOutMultiCreate(result, formats, node_slot, settings)
                                    : SoundOutLargeCreate(result, formats, node_slot, settings);
                     }));
}

// Answers 1 with the object stored in the binding, else 0. The templates array must hold one
// settings block for each element, in element order, and is changed by the call even when the
// creation then fails.
uint32_t SoundMgrBindingBuild(uint32_t state, uint32_t binding, uint32_t node_slot, uint32_t templates) {
  const SoundPlaybackVoice* b = GuestRecordOrNull<SoundPlaybackVoice>(binding);
  if (b == nullptr || !ElementsReadable(*b)) return 0;
  const uint32_t count = b->slot_count;
  const uint32_t node = NodeIn(node_slot);
  // The element limit keeps the byte size of the templates within 32 bits.
  if (count > kMostElements || node == 0) return 0;
  const uint32_t template_bytes = count * kSoundMgrSettingsBlockBytes;
  if (count != 0 && (!orvix::console::GuestRangeInMemory("SoundMgrBindingBuild", templates, template_bytes) ||
                     !orvix::console::GuestRangeInMemory("SoundMgrBindingBuild", b->mix_records,
                                                         uint64_t{count} * kDerivedBytes))) {
    return 0;
  }
  // A count of 0 still asks for one record, so that the allocation is never empty.
  const uint32_t formats = SoundHeapAlloc((count != 0 ? count : 1) * kFormatBytes);
  if (formats == 0) return 0;
  const bool entries_active = SoundMgrNodeHasActiveEntry(node) != 0;
  // With through_voice words 1, 0, 1, elements 0 and 2 get the manager's output format and their
  // own mix record applied to their block, while element 1 gets the node's PCM format and the
  // default pitch, level and pan.
  for (uint32_t i = 0; i < count; ++i) {
    const bool key_zero = GuestRef<SoundSlotRoute>(ElementAddress(*b, i)).through_voice == 0;
    const uint32_t block = templates + i * kSoundMgrSettingsBlockBytes;
    ElementFormat(state, node, entries_active, i, key_zero, formats + i * kFormatBytes);
    if (key_zero) {
      TemplateDefaults(block);
    } else {
      SoundMixLevelApply(&GuestRef<SoundSlotMixRecord>(b->mix_records + i * kDerivedBytes),
                         &GuestRef<SoundPlayParams>(block));
    }
  }
  // The objects take the private copy, in which key-0 blocks are marked.
  const uint32_t copy = SoundHeapAlloc(template_bytes != 0 ? template_bytes : kSoundMgrSettingsBlockBytes);
  if (copy == 0) {
    SoundHeapFree(formats);
    return 0;
  }
  if (count != 0) SoundMemCopy(copy, templates, template_bytes);
  for (uint32_t i = 0; i < count; ++i) {
    if (GuestRef<SoundSlotRoute>(ElementAddress(*b, i)).through_voice != 0) continue;
    SoundPlayParams& block = GuestRef<SoundPlayParams>(copy + i * kSoundMgrSettingsBlockBytes);
    // Marked in the copy only, so the caller's templates do not carry the flag.
    block.flags = block.flags | kSoundOutSettingsAtListener;
  }
  uint32_t made = 0;
  // The kind chooses the creation routine. Any other kind makes nothing, answers 0 and leaves the
  // binding's object as it was.
  switch (uint32_t(b->kind)) {
    case 0: made = SoundMgrNodeVoiceCreate(state, binding, node_slot, formats, copy); break;
    case 1: made = SoundMgrStreamVoiceCreate(state, binding, node_slot, formats, copy); break;
    default: break;
  }
  // The formats and the settings copy end here, so a voice object must take what it needs from
  // them during its creation.
  SoundHeapFree(copy);
  SoundHeapFree(formats);
  return made;
}

// Connects the elements in order and returns at the first failure with the earlier ones still
// connected. Undoing them is left to the caller, as SoundMgrBindingAcquire does.
uint32_t SoundMgrBindingConnect(uint32_t state, uint32_t binding, uint32_t description, uint32_t settings,
                                uint32_t priority) {
  const SoundPlaybackVoice* b = GuestRecordOrNull<SoundPlaybackVoice>(binding);
  if (b == nullptr || !ElementsReadable(*b)) return 0;
  const uint32_t settings_count = b->direct_slot_count;
  if (settings_count != 0 && settings == 0) return 0;
  // Each key-0 element takes the next settings block: more of them than blocks would read past
  // the request's entries.
  if (KeyZeroCount(*b) > settings_count) return 0;
  const uint32_t object = b->voice_object;
  const uint32_t mixer = GuestRef<SoundEngineManager>(state).mixer;
  const be<uint32_t>* description_word = GuestRecordOrNull<be<uint32_t>>(description);
  const uint32_t word = description_word != nullptr ? uint32_t(*description_word) : 0;
  uint32_t cursor = settings;
  for (uint32_t i = 0; i < b->slot_count; ++i) {
    const uint32_t element = ElementAddress(*b, i);
    SoundSlotRoute& e = GuestRef<SoundSlotRoute>(element);
    // Element i plays stream i of the voice object, so the object has to offer a source for each
    // element.
    const uint32_t source = StreamSource(object, i);
    if (source == 0) return 0;
    if (e.through_voice != 0) {
      const int32_t handle = SoundOutCallAddSource(mixer, source);
      // Stored before the test, so a failed element holds the failure value and not a handle from
      // an earlier connection.
      e.handle = uint32_t(handle);
      if (handle == -1) return 0;
      continue;
    }
    const uint32_t handle = PlatformVoiceCreate(source, word, priority);
    e.handle = handle;
    if (handle == kSoundMgrNoPlatformVoice) return 0;
    SoundMgrPlatformVoiceSettings(handle, cursor, element);
    // The cursor moves only for elements with a platform voice. With through_voice words 0, 1, 0,
    // element 0 takes block 0 and element 2 takes block 1. The build's templates differ: there the
    // block index is the element index.
    cursor += kSoundMgrSettingsBlockBytes;
  }
  return 1;
}

uint32_t SoundMgrBindingAcquire(uint32_t state, uint32_t binding, uint32_t description, uint32_t settings,
                                uint32_t priority) {
  SoundPlaybackVoice* b = GuestRecordOrNull<SoundPlaybackVoice>(binding);
  // Without a voice object no stream can be connected, so a successful build has to come first.
  // Nothing has been routed at this point, hence no release.
  if (b == nullptr || b->voice_object == 0) return 0;
  if (SoundMgrBindingConnect(state, binding, description, settings, priority) != 0) {
    // Set only once every element is connected.
    b->state = 1;
    return 1;
  }
  // The connect may have stopped half-way, so the routes it already made are given back here.
  SoundPlaybackRoutesRelease(state, binding);
  return 0;
}

uint32_t SoundMgrOpsCreate(uint32_t sound, uint32_t description, uint32_t settings, uint32_t priority,
                           uint32_t may_virtualise, uint32_t params) {
  // Held until return, so the listing check and the reads of the sound after it run under one hold
  // of the lock.
  const SoundLockBScope lock;
  if (!lock) return kCreateFailed;
  const uint32_t manager = SoundEngineManagerRecordAddress();
  if (sound != 0) {
    // The user word is the scheduler's copy: a sound no longer listed is never read.
    if (!SoundPlaybackIsListed(manager, sound)) return kCreateFailed;
    const SoundPlayback& s = GuestRef<SoundPlayback>(sound);
    // A listed sound without a voice part goes on to the wave voice path below, just as a request
    // with sound 0 does.
    if (s.has_voice_part != 0) {
      const uint32_t binding = sound + uint32_t(offsetof(SoundPlayback, voice));
      // On this path the answer is the sound's own address, not a wave voice's result, and
      // may_virtualise and params are not used.
      return SoundMgrBindingAcquire(manager, binding, description, settings, priority) != 0 ? sound
                                                                                           : kCreateFailed;
    }
  }
  // The description word is the sound's node: a type-1 node is the wave description it plays.
  const be<uint32_t>* word = GuestRecordOrNull<be<uint32_t>>(description);
  const uint32_t desc = word != nullptr ? uint32_t(*word) : 0;
  // Both records are checked over their full size before the wave voice is created, so a null or
  // out-of-range description fails here.
  if (desc == 0 || settings == 0 ||
      !orvix::console::GuestRangeInMemory("SoundMgrOpsCreate", desc, sizeof(SoundOutWaveDesc)) ||
      !orvix::console::GuestRangeInMemory("SoundMgrOpsCreate", settings, sizeof(SoundPlayParams))) {
    return kCreateFailed;
  }
  return SoundOutWaveVoiceCreate(desc, settings, priority, may_virtualise, params);
}
TARN_GUEST_FUNCTION(SoundMgrOpsCreate);

}  // namespace tarn::sound
