/*
 * Packs format descriptions and PCM samples as big-endian bytes, and encodes float samples to Ogg
 * Vorbis. The Vorbis path follows the order the library needs: encoder set-up, three header
 * packets, sample chunks, the end mark, then the clean-up. VoiceTestTone returns interleaved
 * floats in the layout WriteVoiceVorbis takes.
 */
#include "tools/sound_data/voice_data_writer.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>

namespace tarn::tools {

namespace {

void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}
// Copies the page at once, since its pointers refer to memory of the stream state that later calls
// reuse.
void Append(std::vector<uint8_t>& out, const ogg_page& page) {
  out.insert(out.end(), page.header, page.header + page.header_len);
  out.insert(out.end(), page.body, page.body + page.body_len);
}

}  // namespace

std::vector<uint8_t> WriteVoiceDescription(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
  std::vector<uint8_t> d;
  // One frame over all channels: 16-bit stereo gives 2 * (16 / 8) = 4 bytes, and at 48000 Hz
  // 192000 bytes per second.
  const uint16_t block = uint16_t(channels * (bits / 8));
  Put16(d, tag);
  Put16(d, channels);
  Put32(d, rate);
  Put32(d, rate * block);
  Put16(d, block);
  Put16(d, bits);
  return d;
}

std::vector<uint8_t> WriteVoicePcm16(const std::vector<int16_t>& samples) {
  std::vector<uint8_t> out;
  out.reserve(samples.size() * 2);
  // The cast keeps the two's complement bits: -2 becomes 0xFFFE and is written as FF FE.
  for (int16_t s : samples) Put16(out, uint16_t(s));
  return out;
}

std::vector<uint8_t> WriteVoiceVorbis(const std::vector<float>& samples, int channels, int rate, float quality) {
  std::vector<uint8_t> out;
  vorbis_info info;
  vorbis_info_init(&info);
  if (vorbis_encode_init_vbr(&info, channels, rate, quality) != 0) {
    vorbis_info_clear(&info);
    return out;
  }
  vorbis_comment comment;
  vorbis_comment_init(&comment);
  vorbis_dsp_state dsp;
  vorbis_block block;
  vorbis_analysis_init(&dsp, &info);
  vorbis_block_init(&dsp, &block);
  ogg_stream_state stream;
  ogg_stream_init(&stream, 1);  // a fixed serial: the same input writes the same bytes
  ogg_packet header, header_comment, header_code;
  vorbis_analysis_headerout(&dsp, &comment, &header, &header_comment, &header_code);
  ogg_stream_packetin(&stream, &header);
  ogg_stream_packetin(&stream, &header_comment);
  ogg_stream_packetin(&stream, &header_code);
  // Flushing ends the header pages here, so the first audio packet starts on a fresh page, as
  // Vorbis in Ogg requires.
  ogg_page page;
  while (ogg_stream_flush(&stream, &page) != 0) Append(out, page);

  // Samples that do not fill a whole frame at the end are left out.
  const size_t frames = samples.size() / size_t(channels);
  constexpr size_t kChunk = 1024;
  // The last pass writes no frames: it ends the stream, whatever the length's remainder.
  for (size_t at = 0, n = 0; at <= frames; at += std::max<size_t>(n, 1)) {
    // 2500 frames go in as 1024, 1024 and 452, then a pass with 0. Empty input has just the pass
    // with 0.
    n = at == frames ? 0 : std::min(kChunk, frames - at);
    if (n == 0) {
      // A count of zero tells the encoder that the input is over, so it releases what it still
      // holds and marks the last packet.
      vorbis_analysis_wrote(&dsp, 0);
    } else {
      // The encoder wants one array per channel, so the interleaved input is split up here.
      float** buffer = vorbis_analysis_buffer(&dsp, int(n));
      for (size_t i = 0; i < n; ++i)
        for (int c = 0; c < channels; ++c) buffer[c][i] = samples[(at + i) * size_t(channels) + size_t(c)];
      vorbis_analysis_wrote(&dsp, int(n));
    }
    // A chunk can yield no block or several, because the encoder buffers input until it can cut
    // one.
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
      // No packet is taken here; the bitrate manager receives the block and hands the packets out
      // below.
      vorbis_analysis(&block, nullptr);
      vorbis_bitrate_addblock(&block);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&dsp, &packet) == 1) {
        ogg_stream_packetin(&stream, &packet);
        while (ogg_stream_pageout(&stream, &page) != 0) Append(out, page);
      }
    }
    if (n == 0) break;
  }
  while (ogg_stream_flush(&stream, &page) != 0) Append(out, page);
  // The info goes last because the encoder state refers to it.
  ogg_stream_clear(&stream);
  vorbis_block_clear(&block);
  vorbis_dsp_clear(&dsp);
  vorbis_comment_clear(&comment);
  vorbis_info_clear(&info);
  return out;
}

std::vector<float> VoiceTestTone(int frames, int channels, int rate, float hz) {
  std::vector<float> out;
  out.reserve(size_t(frames) * size_t(channels));
  constexpr double kTwoPi = 6.283185307179586;
  // At 8000 Hz with hz 2000, frame 1 is a quarter turn for channel 0 (0.5) and a half turn for
  // channel 1 (about 0).
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) out.push_back(float(0.5 * std::sin(kTwoPi * hz * (c + 1) * i / rate)));
  return out;
}

}  // namespace tarn::tools
