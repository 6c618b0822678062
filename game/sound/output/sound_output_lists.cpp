/*
 * Defers the freeing of busy platform voices and services the PCM streams, using two linked lists
 * in the shared output state record. A voice that is still busy is queued and freed by a later
 * service pass, while a stream is freed once its state says closed or released. The functions take
 * no lock themselves, so calls that touch the lists have to be serialised outside. Walks are
 * limited by the node count read at their start, and they fetch the next node before the current
 * one can be unlinked.
 */
#include "game/sound/output/sound_output_lists.h"

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/output/sound_output_start.h"
#include "game/sound/output/sound_pcm_stream.h"
#include "game/sound/output/sound_platform_services.h"
#include "game/sound/output/sound_platform_voice.h"
#include "game/sound/voices/sound_list_append.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

uint32_t ReleaseList() {
  return g_sound_output_globals.address() + uint32_t(offsetof(SoundOutputGlobals, release_list));
}
uint32_t StreamList() {
  return g_sound_output_globals.address() + uint32_t(offsetof(SoundOutputGlobals, stream_list));
}

// The finaliser works on the voice's own memory, so it has to come before the heap free.
void VoiceFree(uint32_t voice) {
  SoundOutPlatformVoiceFinalize(voice);
  SoundHeapFree(voice);
}

void StreamFree(uint32_t stream) {
  SoundOutPcmStreamDtor(stream);
  SoundHeapFree(stream);
}

// Takes every node off the list from the head, releasing each payload. Bounded by the count as
// well, so that a broken chain cannot hold the caller's lock.
template <typename Release>
void FreeAll(SoundList& list, Release&& release) {
  for (uint32_t left = list.count; list.head != 0 && left != 0; --left) {
    const uint32_t node = list.head;
    const SoundListNode& n = core::GuestRef<SoundListNode>(node);
    // Payload and next are copied out first because the node is freed before its payload is
    // released. By then the list is consistent again without that node.
    const uint32_t payload = n.payload;
    list.head = n.next;
    if (n.next != 0) {
      core::GuestRef<SoundListNode>(n.next).prev = 0;
    } else {
      list.tail = 0;
    }
    SoundHeapFree(node);
    list.count = list.count - 1;
    if (payload != 0) release(payload);
  }
}

}  // namespace

void SoundOutVoiceReleaseOrDefer(uint32_t voice) {
  if (voice == 0) return;
  if (SoundOutPlatformBusy(voice) == 0) {
    VoiceFree(voice);
    return;
  }
  bridge::GuestStackFrame frame;
  // The append takes the payload by guest address, so the voice has to sit in guest memory, not in
  // a host local.
  auto word = frame.Local<be<uint32_t>>();
  *word = voice;
  if (SoundListAppend(ReleaseList(), word.address()) != 0) return;
  // Without a node the voice could only be forgotten, its library voice with it.
  ORVIX_LOG_WARN(orvix::log::core(), "sound output: no room to defer busy voice {:08X}; released at once", voice);
  VoiceFree(voice);
}

void SoundOutReleaseListService() {
  SoundList& list = g_sound_output_globals->release_list;
  uint32_t node = list.head;
  for (uint32_t left = list.count; node != 0 && left != 0; --left) {
    const SoundListNode& n = core::GuestRef<SoundListNode>(node);
    const uint32_t next = n.next;
    const uint32_t voice = n.payload;
    // A voice that is still busy keeps its node and is asked again on the next pass.
    if (voice != 0 && SoundOutPlatformBusy(voice) == 0) {
      SoundListUnlink(ReleaseList(), node);
      VoiceFree(voice);
    }
    node = next;
  }
}

void SoundOutReleaseListFreeAll() { FreeAll(g_sound_output_globals->release_list, VoiceFree); }

void SoundOutStreamListFreeAll() { FreeAll(g_sound_output_globals->stream_list, StreamFree); }

uint32_t SoundOutStreamListService(uint32_t /*device*/, uint32_t state) {
  SoundList& list = g_sound_output_globals->stream_list;
  uint32_t node = list.head;
  for (uint32_t left = list.count; node != 0 && left != 0; --left) {
    const SoundListNode& n = core::GuestRef<SoundListNode>(node);
    const uint32_t next = n.next;
    const uint32_t stream = n.payload;
    if (stream == 0) {
      node = next;
      continue;
    }
    const SoundOutStreamBase& b = core::GuestRef<SoundOutStreamBase>(stream);
    // A failed service returns straight away, so streams further down the list, closed ones
    // included, wait for a later pass.
    if ((b.state == state || b.state == kSoundOutStreamDraining) && SoundOutPcmStreamService(stream) == 0) return 0;
    // The state is read again because the service may have changed it: a stream that closes during
    // its service is freed in this same pass.
    const uint32_t now = b.state;
    if (now == kSoundOutStreamClosed || now == kSoundOutStreamReleased) {
      const uint32_t voice = core::GuestRef<SoundOutPcmStream>(stream).voice;
      // The stop has to precede StreamFree, which destroys the stream that the voice was read
      // from. A released stream is freed without a stop.
      if (now == kSoundOutStreamClosed && voice != 0) SoundOutPlatformStop(voice);
      SoundListUnlink(StreamList(), node);
      StreamFree(stream);
    }
    node = next;
  }
  return 0;
}

}  // namespace tarn::sound
