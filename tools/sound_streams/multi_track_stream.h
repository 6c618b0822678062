// Writer of multi-track sound streams for the demultiplexer's tests, fuzz seeds and benchmarks:
// the 76-byte header, the setup area (each track's size word, then the tracks' setup bytes) and
// blocks holding a slice of every track, with damaged variants that a reader must refuse.
#pragma once

#include <cstdint>
#include <vector>

namespace tarn::tools {

enum class MultiTrackDamage {
  kNone,
  kVersion,            // another version word
  kBlockHeaderSize,    // a block header size that is not (tracks + 3) x 4
  kZeroTrackBytes,     // the last track's bytes per block is 0
  kSetupOverrun,       // the last track's setup size runs past the setup area
  kBlockOverrun,       // the first block's last count runs past the block
  kBlockKind,          // the second block (else the first) is of another kind
  kEmptyFinalSlice,    // the last track has no bytes in the final block
  kFinalOutOfSync,     // the final block's sync word differs
  kHugeBlockCount,     // every count of the first block is 0xFFFFFFF0
};

struct MultiTrackStreamSpec {
  std::vector<std::vector<uint8_t>> setup;  // per track (2 to 11 tracks)
  std::vector<std::vector<uint8_t>> data;   // per track; at least one byte per block
  std::vector<uint32_t> bytes_per_block;    // per track, of a full block (non-zero)
  uint32_t block_sync = 0x4D54424B;
  bool pad_final = false;  // the final block as long as the others (else as long as its bytes)
  MultiTrackDamage damage = MultiTrackDamage::kNone;
};

struct MultiTrackStream {
  std::vector<uint8_t> bytes;
  // What a reader of each track gets: its setup bytes, then its data.
  std::vector<std::vector<uint8_t>> tracks;
  uint32_t block_size = 0;
  uint32_t blocks = 0;
};

// Blocks are as many as the track that needs most of them; each track gives a block its bytes per
// block while it keeps one byte for every block after it, so that each has bytes in the final one.
MultiTrackStream WriteMultiTrackStream(const MultiTrackStreamSpec& layout);

// A plan of n tracks with bytes bytes of data each (a counting pattern per track), setup bytes of
// 3 + track, and bytes per block of 16 + 8 x track.
MultiTrackStreamSpec MultiTrackTestSpec(uint32_t tracks, uint32_t bytes, uint32_t seed);

}  // namespace tarn::tools
