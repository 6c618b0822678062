/*
 * Turns raw bytes into a bank wave entry with a header block and a data block in guest memory, has
 * the engine describe the wave, asks for a voice on it and reports the first broken rule as text.
 * The input is cut up first and each piece gets a heap block of its own. The static tables and the
 * audio engine have to be up before the wave is described, and a voice is finalized and freed
 * before the engine shuts down and the blocks go.
 */
#include "tests/game/sound/fuzz/sound_bank_wave_input.h"

#include <algorithm>

#include "game/core/guest_ref.h"
#include "game/sound/output/sound_out_bases.h"
#include "game/sound/output/sound_platform_voice.h"
#include "game/sound/output/sound_wave_voice.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/console/audio.h"
#include "tests/support/guest_program.h"

namespace tarn::test {

namespace {

using core::GuestRef;

uint32_t Word(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

bool Inside(uint64_t address, uint64_t bytes, uint32_t block, uint32_t block_bytes) {
  // The sum is taken in 64 bits so that it cannot wrap: 0xFFFFFFF0 plus 0x20 gives 0x100000010,
  // which is past the end, not 0x10. A range that ends exactly at the block's end is inside.
  return address >= block && address + bytes <= uint64_t(block) + block_bytes;
}

// A block of the bytes given, or none for 0 bytes.
uint32_t Block(const uint8_t* bytes, uint32_t n) {
  const uint32_t b = sound::SoundHeapAlloc(n);
  for (uint32_t i = 0; i < n && b != 0; ++i) GuestRef<uint8_t>(b + i) = bytes[i];
  return b;
}

std::string Check(uint32_t answer, const sound::SoundOutWaveInfo& info, uint32_t header, uint32_t header_bytes,
                  uint32_t data, uint32_t data_bytes) {
  if (answer == 0) return "";
  const sound::SoundOutSegmentRecord& s = info.segment;
  if (s.stream == 0 && !Inside(s.memory, s.bytes, data, data_bytes)) return "resident data outside the data block";
  // For a stream only the first byte is tested, as the reference lies in the header block and
  // s.bytes does not give its length there.
  if (s.stream != 0 && !Inside(s.memory, 1, header, header_bytes)) return "a stream reference outside the header";
  if (info.xma_format != 0 && !Inside(info.xma_format, 12, header, header_bytes))
    return "a format description outside the header";
  return "";
}

}  // namespace

std::string SoundBankWaveInputRun(const uint8_t* bytes, size_t size) {
  if (size < kSoundBankWaveInputHead || size > kSoundBankWaveInputMaxBytes) return "";
  GuestProgram program("sound_bank_wave_fuzz");
  sound::SoundOutNodeTablesStaticInit();
  sound::SoundOutBaseTablesStaticInit();
  *sound::g_sound_out_send_bus = 0;
  const uint32_t init = sound::SoundHeapAlloc(sizeof(orvix::console::AudioEngineInitRecord));
  if (init == 0) return "no guest memory";
  GuestRef<orvix::console::AudioEngineInitRecord>(init) = {};
  GuestRef<orvix::console::AudioEngineInitRecord>(init).one = 1;
  if (orvix::console::AudioEngineInit(init, 0) < 0) return "no audio engine";

  const size_t rest = size - kSoundBankWaveInputHead;
  const uint32_t header_bytes = uint32_t(std::min<size_t>(Word(bytes), rest));
  // The header is cut first and the data gets what remains: with 100 bytes after the head and
  // sizes of 60 and 90, the header has 60 bytes and the data 40. Neither subtraction can go below
  // zero.
  const uint32_t data_bytes = uint32_t(std::min<size_t>(Word(bytes + 4), rest - header_bytes));
  const uint8_t* tail = bytes + kSoundBankWaveInputHead;
  const uint32_t header = Block(tail, header_bytes);
  const uint32_t data = Block(tail + header_bytes, data_bytes);
  const uint32_t entry = Block(bytes + 8, sizeof(sound::SoundBankWaveEntry));
  const uint32_t desc = sound::SoundHeapAlloc(sizeof(sound::SoundOutWaveDesc));
  const uint32_t device = sound::SoundHeapAlloc(sizeof(sound::SoundOutDeviceBase));
  std::string failure;
  if (entry == 0 || desc == 0 || device == 0) {
    failure = "no guest memory";
  } else {
    GuestRef<sound::SoundOutDeviceBase>(device) = {};
    GuestRef<sound::SoundOutDeviceBase>(device).format =
        sound::SoundOutFormat{sound::kSoundOutFormatPcm16, 16, 2, 48000};
    const uint32_t answer = sound::SoundOutputDescribeWave(device, entry, desc, data, header, data_bytes, header_bytes);
    const sound::SoundOutWaveInfo& info = GuestRef<sound::SoundOutWaveDesc>(desc).info;
    failure = Check(answer, info, header, header_bytes, data, data_bytes);
    if (failure.empty()) {
      // A voice is asked for even when the wave was refused, since a refused description must not
      // yield one.
      const uint32_t voice = sound::SoundOutWaveVoiceOpen(desc + uint32_t(offsetof(sound::SoundOutWaveDesc, info)));
      if (voice != 0 && answer == 0) failure = "a refused wave got a voice";
      if (voice != 0) {
        sound::SoundOutPlatformVoiceFinalize(voice);
        sound::SoundHeapFree(voice);
      }
    }
  }
  orvix::console::AudioEngineShutdown();
  for (const uint32_t b : {init, header, data, entry, desc, device}) sound::SoundHeapFree(b);
  return failure;
}

}  // namespace tarn::test
