/*
 * Builds the output device in stages and takes back what was built when a stage fails.
 * SoundOutputCreate constructs the record, lets slot 36 accept the format and calls
 * SoundOutputStart, which brings up the audio library, the stop event, the thread, the send bus
 * and the ring voice in that order. The thread already runs when the last two are made, so their
 * failures go through StartUndo, which ends it first. The ring and the frame buffer hang on the
 * static g_sound_output_globals, which has room for one device's buffers.
 */
#include "game/sound/output/sound_output_start.h"

#include "bridge/guest_invoke.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/output/sound_output_ops.h"
#include "game/sound/output/sound_output_shared.h"
#include "game/sound/output/sound_output_stop.h"
#include "game/sound/output/sound_output_thread.h"
#include "game/sound/output/sound_platform_services.h"
#include "game/sound/output/sound_platform_voice.h"
#include "game/sound/output/sound_segment_records.h"
#include "game/sound/output/sound_voice_start.h"
#include "game/sound/output/sound_send_bus.h"
#include "game/sound/output/sound_thread_slots.h"
#include "orvix/console/audio.h"
#include "orvix/console/files.h"
#include "orvix/console/thread_priority.h"
#include "orvix/console/threads.h"
#include "orvix/log.h"
#include "orvix/registration/guest_function.h"

namespace tarn::sound {

bridge::PlacedGuestGlobal<SoundOutputGlobals> g_sound_output_globals{"sound.output.globals"};
bridge::PlacedGuestGlobal<be<uint32_t>> g_sound_output_started{"sound.output.started"};
bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_output_thread_table{"sound.output.thread_table"};

namespace {

namespace console = orvix::console;
using core::GuestRef;

// The image's engine-configuration record: the engine keeps its address and reads nothing of it.
bridge::PlacedGuestGlobal<be<uint32_t>> g_sound_output_engine_config{"sound.output.engine_config"};

constexpr uint8_t kSoundOutputRingPan = 64;

SoundOutputThread& Device(uint32_t device) { return GuestRef<SoundOutputThread>(device); }

// Frees the ring, the frame buffer and the ring voice of a failed opening.
void OpenVoiceUndo(uint32_t device) {
  SoundOutputGlobals& g = *g_sound_output_globals;
  // The address of the word is passed, not that of the block, so that the word can be cleared too.
  // When the voice itself could not be created, both words are still 0 from the constructor.
  SoundHeapFreeAndClear(g_sound_output_globals.address() + uint32_t(offsetof(SoundOutputGlobals, frame_buffer)));
  SoundHeapFreeAndClear(g_sound_output_globals.address() + uint32_t(offsetof(SoundOutputGlobals, ring)));
  g.frame_size = 0;
  g.ring_size = 0;
  SoundOutputThread& d = Device(device);
  const uint32_t voice = d.ring_voice;
  if (voice != 0) {
    SoundOutPlatformVoiceFinalize(voice);
    SoundHeapFree(voice);
    d.ring_voice = 0;
  }
}

// The ring plays at the source rate, full level and centred. The block asks for a looping start:
// the ring plays for as long as the device lives.
bool RingVoicePlay(uint32_t voice) {
  bridge::GuestStackFrame frame;
  auto block = frame.Local<SoundPlayParams>();
  block->pitch = kSoundOutRatioUnity;
  // Level 0 is full level here, not silence.
  block->level = 0;
  block->pan = kSoundOutputRingPan;
  block->flags = kSoundOutSettingsLooping;
  return SoundOutPlatformVoiceStart(voice, block.address()) != 0;
}

// A failed start after the thread runs: the thread is ended before the creator frees the device,
// and the send bus of this start goes with it.
int32_t StartUndo(uint32_t device, const char* what) {
  // The ring voice needs no step here: the send voices are made before it, and a failed
  // SoundOutputOpenVoice has already undone its own work.
  ORVIX_LOG_ERROR(orvix::log::core(), "sound output: {}; the output does not start", what);
  if (!SoundOutputThreadEnd(device)) return -1;  // the thread still uses the device: keep it all
  // The output thread runs the bus's fades, so the bus may go only once that thread has ended.
  const uint32_t bus = *g_sound_out_send_bus;
  if (bus != 0) {
    SoundOutSendBusDtor(bus);
    SoundHeapFree(bus);
    *g_sound_out_send_bus = 0;
  }
  return -1;
}

}  // namespace

TARN_GUEST_FUNCTION(SoundOutputThreadInit);
TARN_GUEST_FUNCTION(SoundOutputThreadDelete);
TARN_GUEST_FUNCTION(SoundOutputThreadTablesStaticInit);

// Must run before the first SoundOutputCreate, which finds the init operation through this table
// and gives up with -1 if the slot is 0.
void SoundOutputThreadTablesStaticInit() {
  SoundOutClassTable& t = *g_sound_output_thread_table;
  t.slots[kSoundOutSlotDelete] = TARN_GUEST_ADDRESS(SoundOutputThreadDelete);
  t.slots[kSoundOutputDeviceSlotInit] = TARN_GUEST_ADDRESS(SoundOutputThreadInit);
  SoundOutputOpsFill();
}

int32_t SoundOutputCreate(uint32_t slot, uint32_t init_arg, uint32_t params) {
  const uint32_t device = SoundHeapAlloc(sizeof(SoundOutputThread));
  if (device == 0 || SoundOutputThreadCtor(device) == 0) return -1;
  const SoundOutputParams& p = GuestRef<SoundOutputParams>(params);
  SoundOutputThread& d = Device(device);
  // These fields must be in place before SoundOutputStart, which places the thread on d.processor
  // and lets it run.
  d.base.word28 = uint32_t(p.callback);
  d.processor = uint16_t(p.processor);
  d.callback_tag = uint16_t(p.callback_tag);
  // The format is offered before anything is started, so a refusal costs only the record. The same
  // init_arg then goes to SoundOutputStart as the ring's format.
  const uint32_t init = SoundOutSlotTarget(device, kSoundOutputDeviceSlotInit);
  if (init == 0 || bridge::GuestInvoke<uint32_t>(init, device, init_arg) == 0 ||
      SoundOutputStart(device, init_arg) != 0) {
    // A thread that did not end keeps its device (logged by the stop).
    if (d.thread == 0) SoundOutputThreadDelete(device, kSoundOutDeleteFree);
    return -1;
  }
  // Both words are written last, so a failed creation leaves the caller's slot as it was.
  GuestRef<be<uint32_t>>(slot) = device;
  g_sound_output_globals->device = device;
  return 0;
}

uint32_t SoundOutputThreadCtor(uint32_t device) {
  SoundOutDeviceBaseCtor(device);
  SoundOutputThread& d = Device(device);
  // Written after the base constructor, so this table stands whatever the base stored.
  d.base.vtable = g_sound_output_thread_table.address();
  d.ring_voice = 0;
  for (uint8_t& b : d.cleared40) b = 0;
  d.source = 0;
  d.thread = 0;
  d.started = 0;
  d.stop_event = 0;
  d.voice_mark = 0;
  // The layer's record is static, so values from an earlier device can still be here. The words
  // are only cleared; no block is freed.
  SoundOutputGlobals& g = *g_sound_output_globals;
  g.ring = 0;
  g.frame_buffer = 0;
  g.frame_size = 0;
  g.ring_size = 0;
  g.fill = 0;
  SoundOutputFramesReset();
  return device;
}

// Closes the stop event and, when flags has kSoundOutDeleteFree, frees the record. It neither ends
// the thread nor releases the ring voice, so both must be gone before the call.
uint32_t SoundOutputThreadDelete(uint32_t device, uint32_t flags) {
  SoundOutputThread& d = Device(device);
  d.base.vtable = g_sound_output_thread_table.address();
  if (d.stop_event != 0 && console::GuestCloseHandle(d.stop_event) != 0) d.stop_event = 0;
  SoundOutDeviceBaseDtor(device);
  if ((flags & kSoundOutDeleteFree) != 0) SoundHeapFree(device);
  return device;
}

uint32_t SoundOutputThreadInit(uint32_t device, uint32_t format) { return SoundOutDeviceSetFormat(device, format); }

int32_t SoundOutputStart(uint32_t device, uint32_t format) {
  SoundOutputThread& d = Device(device);
  {
    bridge::GuestStackFrame frame;
    auto init = frame.Local<console::AudioEngineInitRecord>();
    *init = console::AudioEngineInitRecord{0, 1, {0, 0}, g_sound_output_engine_config.address(), 0};
    const int32_t status = console::AudioEngineInit(init.address(), 0);
    if (status < 0) {
      SoundOutTrace("sound output: the audio engine did not start (%08X)", uint32_t(status));
      return -1;
    }
  }
  console::Audio3DInit(kSoundOutputSpeakerMask, console::kAudio3DDefaultSpeedOfSound);
  // Made before the thread, because it is what SoundOutputThreadEnd signals to end it. It starts
  // unsignalled and, being manual reset, stays set once signalled.
  d.stop_event = console::GuestCreateEvent(0, 1, 0, 0);
  const uint32_t id_word = core::GuestFieldAddress<SoundOutputThread>(device, d.thread_id);
  // Created suspended, so that the handle is stored and the processor chosen before the thread
  // executes anything.
  const uint32_t thread = console::GuestBeginThread(0, kSoundOutputStackBytes, TARN_GUEST_ADDRESS(SoundOutputThreadMain),
                                                    device, console::kCreateSuspended, id_word);
  d.thread = thread;
  if (thread == 0) {
    // No thread exists on this path, so the cleanup is done here and not by StartUndo. With
    // d.thread left at 0, SoundOutputCreate then frees the device.
    SoundOutputVoiceRelease(device);
    if (d.stop_event != 0) console::GuestCloseHandle(d.stop_event);
    d.stop_event = 0;
    return -1;
  }
  console::GuestSetThreadProcessor(thread, d.processor);
  console::GuestResumeThread(thread);
  SoundOutThreadSlotSetRunning(SoundOutputSharedGet(), kSoundOutputThreadSlot);
  console::GuestSetThreadPriority(thread, kSoundOutputThreadPriority);
  const uint32_t bus = SoundHeapAlloc(sizeof(SoundOutSendBus));
  *g_sound_out_send_bus = bus;
  if (bus != 0) SoundOutSendBusCtor(bus);
  // From here on the thread is running, and returning a plain -1 would leave it on a device the
  // creator is about to free.
  if (SoundOutSendBusCreateSends(bus) == 0) return StartUndo(device, "the send voices were not made");
  if (SoundOutputOpenVoice(device, format) == 0) return StartUndo(device, "the ring voice did not open");
  *g_sound_output_started = 1;
  SoundListFreeAll(g_sound_output_globals.address() + uint32_t(offsetof(SoundOutputGlobals, release_list)));
  return 0;
}

uint32_t SoundOutputOpenVoice(uint32_t device, uint32_t format) {
  SoundOutputThread& d = Device(device);
  // A second opening is refused with 0, and the voice already there is left as it is.
  if (d.ring_voice != 0) return 0;
  SoundOutputGlobals& g = *g_sound_output_globals;
  // Taken from the device's own format, which slot 36 must therefore have set earlier; the ring
  // below is sized from the format argument.
  g.frame_bytes = (uint32_t(d.base.format.bits) >> 3) * uint32_t(d.base.format.channels);
  d.voice_mark = kSoundOutputVoiceMark;
  const SoundOutFormat& f = GuestRef<SoundOutFormat>(format);
  // Bytes per sample frame: 16 bits and 2 channels give 2 * 2 = 4. At 48000 Hz that makes 192000
  // bytes per second.
  const uint32_t block = uint16_t(((uint32_t(f.bits) >> 3) & 0x1FFF) * (uint32_t(f.channels) & 0xFFFF));
  const uint32_t bytes_per_second = block * uint32_t(f.rate);
  bridge::GuestStackFrame frame;
  auto creation = frame.Local<console::AudioVoiceCreation>();
  creation->kind = console::kAudioFormatPcm;
  creation->channels = uint8_t(uint32_t(f.channels));
  creation->streams[0].sample_rate = uint32_t(f.rate);
  creation->byte57 = 3;
  creation->destinations = 6;
  creation->byte59 = 1;
  creation->one = 1.0f;
  const uint32_t voice = SoundHeapAlloc(sizeof(SoundOutPlatformVoice));
  // Stored in the device at once, because OpenVoiceUndo finds the voice through this field.
  d.ring_voice = voice;
  if (voice == 0) return 0;
  SoundOutPlatformVoiceCtor(voice);
  if (SoundOutPlatformVoiceCreate(voice, creation.address(), 0) == 0) {
    OpenVoiceUndo(device);
    return 0;
  }
  // 192000 * 50 / 1000 gives a ring of 9600 bytes, which is 50 ms.
  const uint32_t ring_size = ((bytes_per_second * kSoundOutputRingMs) & ~1u) / 1000;
  g.ring_size = ring_size;
  // The loop must end on a frame boundary, or the channels would shift at each lap. 22050 Hz in
  // 16-bit stereo gives 4410 bytes, which 4 does not divide, so it is refused. The test for 0
  // comes first because it guards the division.
  if (block == 0 || ring_size % block != 0) {
    ORVIX_LOG_ERROR(orvix::log::core(), "sound output: a {}-byte ring is no whole number of {}-byte frames", ring_size,
                    block);
    OpenVoiceUndo(device);
    return 0;
  }
  // The ring holds two of these frames; 9600 bytes give 4800 each, or 25 ms.
  g.frame_size = ring_size / 2;
  g.frame_buffer = SoundHeapAlloc(g.frame_size);
  g.ring = SoundHeapAlloc(ring_size);
  if (g.frame_buffer == 0 || g.ring == 0) {
    OpenVoiceUndo(device);
    return 0;
  }
  // Cleared so that the voice does not play leftover heap bytes before the thread has filled the
  // ring.
  SoundMemFill(g.frame_buffer, 0, g.frame_size);
  SoundMemFill(g.ring, 0, ring_size);
  SoundOutBufferSetData(voice, g.ring, ring_size);
  // The thread rewrites the ring under the playing voice: the library is told before its first
  // write, so that it never replays the first lap over bytes being written.
  if (SoundOutBufferSetLoop(voice, 0, ring_size) == 0 || !RingVoicePlay(voice) ||
      SoundOutPlatformBufferWritten(voice, 0) == 0) {
    OpenVoiceUndo(device);
    return 0;
  }
  return 1;
}

}  // namespace tarn::sound
