// Writes the seeds of the IMA ADPCM decoder's fuzz target into a folder: a few mono and stereo
// streams, each behind the fuzz input's one-byte set-up (bit 0 stereo, the rest the chunking seed).
// With "block-adpcm" first, the seeds of the block-ADPCM stage's target: streams of one, two, four
// and six channels in both modes behind its two set-up bytes (channels and chunking, seek time);
// their snapshots are the initial states, as no decoder runs here.
// With "multi-track" first, the seeds of the multi-track demultiplexer's target: streams of 2 to 11
// tracks, whole, with a padded final block and damaged, behind its two set-up bytes (track count
// and chunking; "nothing yet" and restart bits).
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "tools/sound_streams/multi_track_stream.h"
#include "tools/sound_streams/sound_stream_writer.h"

namespace {

int WriteBlockAdpcmSeeds(const std::string& folder) {
  struct Shape {
    uint32_t channels, mode, mid_side, bits, codes_per_block, interval, blocks, final_codes;
  };
  const Shape shapes[] = {
      {1, 2, 0, 6, 64, 4, 9, 33},   {1, 1, 0, 4, 40, 3, 7, 40},  {2, 1, 0, 6, 64, 2, 6, 30},
      {2, 3, 1, 6, 128, 4, 5, 66},  {2, 2, 0, 8, 104, 5, 4, 52}, {4, 1, 0, 6, 240, 2, 5, 120},
      {6, 1, 0, 6, 360, 2, 3, 180}, {2, 1, 0, 6, 64, 3, 10, 40},
  };
  const uint8_t channel_bits[7] = {0, 0, 1, 0, 2, 0, 3};
  int n = 0;
  uint32_t seed = 177;
  for (const Shape& shape : shapes) {
    for (const uint8_t setup : {0x00, 0x34, 0x58}) {
      tarn::tools::BlockAdpcmStreamSpec layout;
      layout.channels = shape.channels;
      layout.mode = shape.mode;
      layout.mid_side = shape.mid_side;
      layout.bits_per_code = shape.bits;
      layout.codes_per_block = shape.codes_per_block;
      layout.snapshot_interval = shape.interval;
      layout.initial[7] = 5;  // the reset scale
      for (uint32_t b = 0; b < shape.blocks; ++b) {
        std::vector<uint32_t> codes(b + 1 == shape.blocks ? shape.final_codes : shape.codes_per_block);
        for (uint32_t& c : codes) {
          seed = seed * 1664525u + 1013904223u;
          c = (seed >> 16) & ((1u << shape.bits) - 1);
        }
        layout.blocks.push_back(codes);
      }
      const auto s = tarn::tools::WriteBlockAdpcmStream(layout);
      std::ofstream out(folder + "/seed_" + std::to_string(n++), std::ios::binary);
      out.put(char(channel_bits[shape.channels] | setup));
      out.put(char(setup == 0x34 ? 3 : 0));
      out.write(reinterpret_cast<const char*>(s.bytes.data()), std::streamsize(s.bytes.size()));
    }
  }
  return 0;
}

int WriteMultiTrackSeeds(const std::string& folder) {
  using tarn::tools::MultiTrackDamage;
  struct Shape {
    uint32_t tracks, bytes;
    bool pad;
    MultiTrackDamage damage;
    uint8_t setup;
  };
  const Shape shapes[] = {
      {2, 40, false, MultiTrackDamage::kNone, 0x00},          {3, 100, true, MultiTrackDamage::kNone, 0x01},
      {5, 64, false, MultiTrackDamage::kNone, 0x02},          {11, 90, false, MultiTrackDamage::kNone, 0x03},
      {2, 300, false, MultiTrackDamage::kNone, 0x30},         {4, 50, false, MultiTrackDamage::kBlockOverrun, 0x10},
      {3, 60, false, MultiTrackDamage::kSetupOverrun, 0x20},  {6, 70, false, MultiTrackDamage::kEmptyFinalSlice, 0x40},
      {2, 80, false, MultiTrackDamage::kHugeBlockCount, 0x50}, {7, 40, true, MultiTrackDamage::kZeroTrackBytes, 0x60},
  };
  int n = 0;
  for (const Shape& shape : shapes) {
    tarn::tools::MultiTrackStreamSpec layout = tarn::tools::MultiTrackTestSpec(shape.tracks, shape.bytes, uint32_t(n));
    layout.pad_final = shape.pad;
    layout.damage = shape.damage;
    const auto s = tarn::tools::WriteMultiTrackStream(layout);
    std::ofstream out(folder + "/seed_" + std::to_string(n++), std::ios::binary);
    out.put(char(shape.tracks - 2));
    out.put(char(shape.setup));
    out.write(reinterpret_cast<const char*>(s.bytes.data()), std::streamsize(s.bytes.size()));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "block-adpcm") == 0) return WriteBlockAdpcmSeeds(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "multi-track") == 0) return WriteMultiTrackSeeds(argv[2]);
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sound_stream_seeds [block-adpcm | multi-track] <folder>\n");
    return 2;
  }
  const std::string folder = argv[1];
  int n = 0;
  for (uint32_t channels = 1; channels <= 2; ++channels) {
    for (const uint32_t frames : {10u, 11u, 64u, 301u}) {
      for (const bool tail : {false, true}) {
        tarn::tools::ImaStreamSpec layout;
        layout.channels = channels;
        layout.samples = tarn::tools::TestSignal(frames, channels, frames);
        layout.has_tail = tail;
        layout.tail = 1234;
        const auto s = tarn::tools::WriteImaAdpcmStream(layout);
        std::ofstream out(folder + "/seed_" + std::to_string(n++), std::ios::binary);
        const char setup = char((channels == 2 ? 1 : 0) | (frames << 1));
        out.put(setup);
        out.write(reinterpret_cast<const char*>(s.bytes.data()), std::streamsize(s.bytes.size()));
      }
    }
  }
  return 0;
}
