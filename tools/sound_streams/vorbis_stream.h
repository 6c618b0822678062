// Ogg Vorbis streams for the Vorbis voice's tests, fuzz seeds and benchmark: written through
// libvorbisenc (the voice data writer's encoder), and decoded straight through libvorbis's
// low-level calls to the float PCM that any decoder of the stream must reproduce.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace tarn::tools {

struct VorbisStream {
  std::vector<uint8_t> bytes;
  uint32_t channels = 0;
  // libvorbis's own float PCM of bytes, interleaved by frame.
  std::vector<float> decoded;
  uint32_t frames = 0;  // frames of decoded
};

// frames frames of a test tone (channel c a sine at hz * (c + 1), amplitude 0.5) with a few
// samples pushed past full scale, encoded at the quality (-0.1 to 1), with its reference decode.
// Empty bytes when the encoder refuses the layout.
VorbisStream WriteVorbisStream(uint32_t frames, uint32_t channels, uint32_t rate, float hz, float quality);

// The stream's float PCM, decoded from the bytes in one piece: page, packet, block, pcmout, as
// the library documents it. channels is that of the identification header (0 when the headers do
// not parse).
std::vector<float> DecodeVorbisReference(const std::vector<uint8_t>& bytes, uint32_t& channels);

// The stream's packets, each passed to edit (with its index, 0 the identification header) and
// paged again under fresh checksums: the three headers on pages of their own as the encoder
// writes them, the audio packets with their granule positions. A damaged header so reaches the
// decoder instead of being dropped with its page.
std::vector<uint8_t> RewriteOggPackets(const std::vector<uint8_t>& bytes,
                                       const std::function<void(size_t index, std::vector<uint8_t>& packet)>& edit);

}  // namespace tarn::tools
