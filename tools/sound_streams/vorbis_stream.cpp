/*
 * Makes Ogg Vorbis test streams, decodes them through libvorbis as the reference, and rewrites
 * their packets one by one. WriteVorbisStream encodes a tone and stores the result of
 * DecodeVorbisReference beside the bytes. The decoder and RewriteOggPackets both hand the whole
 * input to libogg in one piece and take the stream's serial number from the first page.
 */
#include "tools/sound_streams/vorbis_stream.h"

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <cstring>

#include "tools/sound_data/voice_data_writer.h"

namespace tarn::tools {

VorbisStream WriteVorbisStream(uint32_t frames, uint32_t channels, uint32_t rate, float hz, float quality) {
  std::vector<float> tone = VoiceTestTone(int(frames), int(channels), int(rate), hz);
  // A burst past full scale, so that the conversion's clamp is reached.
  for (size_t i = tone.size() / 3; i < tone.size() / 3 + 64 * channels && i < tone.size(); ++i) {
    // i runs over interleaved samples, so the burst lasts 64 frames in every channel.
    tone[i] = (i & 1) != 0 ? 1.6f : -1.6f;
  }
  VorbisStream s;
  s.bytes = WriteVoiceVorbis(tone, int(channels), int(rate), quality);
  if (s.bytes.empty()) return s;
  s.decoded = DecodeVorbisReference(s.bytes, s.channels);
  s.frames = s.channels != 0 ? uint32_t(s.decoded.size() / s.channels) : 0;
  return s;
}

std::vector<float> DecodeVorbisReference(const std::vector<uint8_t>& bytes, uint32_t& channels) {
  std::vector<float> out;
  channels = 0;
  ogg_sync_state sync;
  ogg_stream_state stream;
  ogg_page page;
  ogg_packet packet;
  vorbis_info info;
  vorbis_comment comment;
  vorbis_dsp_state dsp;
  vorbis_block block;
  ogg_sync_init(&sync);
  // Zeroed so that a null body_data marks a stream not yet set up, and ogg_stream_clear has
  // nothing to free when no page came.
  std::memset(&stream, 0, sizeof stream);
  vorbis_info_init(&info);
  vorbis_comment_init(&comment);
  char* buffer = ogg_sync_buffer(&sync, long(bytes.size()));
  if (!bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
  ogg_sync_wrote(&sync, long(bytes.size()));
  int headers = 0;
  bool live = false;
  // Headers first; a header the library refuses ends the decode.
  const auto decode = [&]() {
    while (ogg_sync_pageout(&sync, &page) != 0) {
    if (headers == 0 && stream.body_data == nullptr) ogg_stream_init(&stream, ogg_page_serialno(&page));
    // Pages with another serial number are refused here, so a second logical stream is left out.
    if (ogg_stream_pagein(&stream, &page) != 0) continue;
    for (;;) {
      const int p = ogg_stream_packetout(&stream, &packet);
      if (p == 0) break;
      if (p < 0) continue;
      if (headers < 3) {
        if (vorbis_synthesis_headerin(&info, &comment, &packet) < 0) return;
        if (++headers == 3) {
          // Synthesis needs the codebooks, which come with the third header. live is set only once
          // dsp and block exist, and decides whether they are cleared at the end.
          if (vorbis_synthesis_init(&dsp, &info) != 0) return;
          vorbis_block_init(&dsp, &block);
          live = true;
          channels = uint32_t(info.channels);
        }
        continue;
      }
      // A packet that does not decode as audio is skipped and the loop goes on. The first audio
      // packet yields no samples, as output needs the overlap with a block before it.
      if (vorbis_synthesis(&block, &packet) == 0) vorbis_synthesis_blockin(&dsp, &block);
      float** pcm;
      int n;
      while ((n = vorbis_synthesis_pcmout(&dsp, &pcm)) > 0) {
        for (int j = 0; j < n; ++j)
          for (uint32_t c = 0; c < channels; ++c) out.push_back(pcm[c][j]);
        // Without this the library would offer the same n samples again and the loop would not
        // end.
        vorbis_synthesis_read(&dsp, n);
      }
    }
  }
  };
  decode();
  if (live) {
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
  } else {
    channels = 0;
    out.clear();
  }
  ogg_stream_clear(&stream);
  vorbis_comment_clear(&comment);
  // Cleared after dsp, which refers to it.
  vorbis_info_clear(&info);
  ogg_sync_clear(&sync);
  return out;
}

std::vector<uint8_t> RewriteOggPackets(const std::vector<uint8_t>& bytes,
                                       const std::function<void(size_t index, std::vector<uint8_t>& packet)>& edit) {
  std::vector<uint8_t> out;
  ogg_sync_state sync;
  ogg_stream_state in;
  ogg_stream_state written;
  ogg_page page;
  ogg_packet packet;
  ogg_sync_init(&sync);
  std::memset(&in, 0, sizeof in);
  std::memset(&written, 0, sizeof written);
  char* buffer = ogg_sync_buffer(&sync, long(bytes.size()));
  if (!bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
  ogg_sync_wrote(&sync, long(bytes.size()));
  const auto append = [&out](const ogg_page& p) {
    out.insert(out.end(), p.header, p.header + p.header_len);
    out.insert(out.end(), p.body, p.body + p.body_len);
  };
  size_t index = 0;
  while (ogg_sync_pageout(&sync, &page) != 0) {
    if (in.body_data == nullptr) {
      ogg_stream_init(&in, ogg_page_serialno(&page));
      ogg_stream_init(&written, ogg_page_serialno(&page));
    }
    if (ogg_stream_pagein(&in, &page) != 0) continue;
    while (ogg_stream_packetout(&in, &packet) == 1) {
      std::vector<uint8_t> body(packet.packet, packet.packet + packet.bytes);
      edit(index, body);
      // Only the payload changes; the granule position and the begin and end marks are carried
      // over. ogg_stream_packetin copies the payload, so body may end with this pass.
      ogg_packet copy = packet;
      copy.packet = body.data();
      copy.bytes = long(body.size());
      ogg_stream_packetin(&written, &copy);
      ogg_page o;
      // A flush closes even a short page: after packet 0, so that the identification header stands
      // alone, and after packet 2, so that audio starts on a new page. Packets 1 and 2 may share
      // one.
      if (index == 0 || index == 2) {
        while (ogg_stream_flush(&written, &o) != 0) append(o);
      } else {
        while (ogg_stream_pageout(&written, &o) != 0) append(o);
      }
      ++index;
    }
  }
  ogg_page o;
  while (ogg_stream_flush(&written, &o) != 0) append(o);
  ogg_stream_clear(&in);
  ogg_stream_clear(&written);
  ogg_sync_clear(&sync);
  return out;
}

}  // namespace tarn::tools
