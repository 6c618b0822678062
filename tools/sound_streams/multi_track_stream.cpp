/*
 * Builds a multi-track stream: a header, each track's setup bytes, then blocks holding one slice
 * per track. While writing, it also collects for each track its setup followed by the slices it
 * wrote. A damage value alters single words or slices and leaves the rest of the layout as it is.
 * The spec's data, setup and bytes_per_block lists are indexed by the same track number, so they
 * need an entry for every track written; MultiTrackTestSpec fills them that way.
 */
#include "tools/sound_streams/multi_track_stream.h"

#include <algorithm>

namespace tarn::tools {

namespace {

constexpr uint32_t kVersion = 0x000B0008;
// Nineteen words: seven fields, eleven track sizes whatever the track count, and the setup size.
constexpr uint32_t kHeaderBytes = 76;
constexpr uint32_t kBlockKind = 3;
constexpr uint32_t kMaxTracks = 11;

void PutBe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

void SetBe32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}

}  // namespace

MultiTrackStream WriteMultiTrackStream(const MultiTrackStreamSpec& layout) {
  using D = MultiTrackDamage;
  MultiTrackStream s;
  // Tracks past the eleventh are dropped, as the header has no slot for them.
  const uint32_t n = uint32_t(std::min<size_t>(layout.data.size(), kMaxTracks));
  // Sync word, block index and kind, then one slice length per track: 20 bytes for two tracks.
  const uint32_t block_header = (n + 3) * 4;
  uint32_t block_size = block_header;
  uint32_t blocks = 0;
  for (uint32_t t = 0; t < n; ++t) {
    // At least 1, so that the division below never has a zero divisor.
    const uint32_t per = std::max<uint32_t>(layout.bytes_per_block[t], 1);
    block_size += per;
    // Rounds up, and the track needing the most blocks decides: 40 bytes at 16 per block need 3.
    // If no track has data there are no blocks.
    blocks = std::max<uint32_t>(blocks, uint32_t((layout.data[t].size() + per - 1) / per));
  }
  // Counts the 4-byte length of each track as well as its setup bytes.
  uint32_t setup_size = 4 * n;
  for (uint32_t t = 0; t < n; ++t) setup_size += uint32_t(layout.setup[t].size());
  s.block_size = block_size;
  s.blocks = blocks;

  std::vector<uint8_t>& out = s.bytes;
  PutBe32(out, layout.damage == D::kVersion ? kVersion + 1 : kVersion);
  PutBe32(out, 0);
  PutBe32(out, n);
  PutBe32(out, kHeaderBytes + setup_size);
  PutBe32(out, layout.block_sync);
  PutBe32(out, layout.damage == D::kBlockHeaderSize ? block_header + 4 : block_header);
  PutBe32(out, block_size);
  for (uint32_t t = 0; t < kMaxTracks; ++t) {
    const bool zeroed = layout.damage == D::kZeroTrackBytes && t + 1 == n;
    PutBe32(out, t < n && !zeroed ? layout.bytes_per_block[t] : 0);
  }
  PutBe32(out, setup_size);
  for (uint32_t t = 0; t < n; ++t) {
    const uint32_t size = uint32_t(layout.setup[t].size());
    PutBe32(out, layout.damage == D::kSetupOverrun && t + 1 == n ? size + 1 + setup_size : size);
  }
  for (uint32_t t = 0; t < n; ++t) out.insert(out.end(), layout.setup[t].begin(), layout.setup[t].end());

  s.tracks.resize(n);
  for (uint32_t t = 0; t < n; ++t) s.tracks[t] = layout.setup[t];
  std::vector<size_t> taken(n, 0);
  for (uint32_t b = 0; b < blocks; ++b) {
    const size_t start = out.size();
    const bool final_block = b + 1 == blocks;
    PutBe32(out, layout.damage == D::kFinalOutOfSync && final_block ? layout.block_sync ^ 1 : layout.block_sync);
    PutBe32(out, b);
    // Hits the second block when there is one, so that a good block comes first.
    const uint32_t kind_block = blocks > 1 ? 1 : 0;
    PutBe32(out, layout.damage == D::kBlockKind && b == kind_block ? kBlockKind + 1 : kBlockKind);
    std::vector<uint32_t> counts(n);
    for (uint32_t t = 0; t < n; ++t) {
      const size_t left = layout.data[t].size() - taken[t];
      const size_t later = blocks - b - 1;
      // Holds back one byte for each later block, so a short track does not run dry early. 40
      // bytes at 24 per block over 3 blocks become 24, 15 and 1.
      size_t take = std::min<size_t>(layout.bytes_per_block[t], left > later ? left - later : 0);
      if (final_block) take = left;
      if (layout.damage == D::kEmptyFinalSlice && final_block && t + 1 == n) take = 0;
      counts[t] = uint32_t(take);
      PutBe32(out, counts[t]);
    }
    for (uint32_t t = 0; t < n; ++t) {
      const auto from = layout.data[t].begin() + std::ptrdiff_t(taken[t]);
      out.insert(out.end(), from, from + counts[t]);
      s.tracks[t].insert(s.tracks[t].end(), from, from + counts[t]);
      taken[t] += counts[t];
    }
    // Patched after the slices are written: only the stored length changes, while the data and the
    // collected tracks stay true.
    if (b == 0 && layout.damage == D::kBlockOverrun)
      SetBe32(out, start + 12 + 4 * (n - 1), counts[n - 1] + block_size);
    if (b == 0 && layout.damage == D::kHugeBlockCount)
      for (uint32_t t = 0; t < n; ++t) SetBe32(out, start + 12 + 4 * t, 0xFFFFFFF0u);
    // Zero padding brings blocks to block_size, so each starts at a fixed distance from the one
    // before; the final block stays short unless pad_final is set.
    if (!final_block || layout.pad_final) out.resize(start + block_size, 0);
  }
  return s;
}

MultiTrackStreamSpec MultiTrackTestSpec(uint32_t tracks, uint32_t bytes, uint32_t seed) {
  MultiTrackStreamSpec plan;
  for (uint32_t t = 0; t < tracks; ++t) {
    std::vector<uint8_t> setup(3 + t);
    // Start values differ by track, here and in the data below, so bytes that land in the wrong
    // track can be noticed. Sums past 255 wrap.
    for (size_t i = 0; i < setup.size(); ++i) setup[i] = uint8_t(0xC0 + 16 * t + i);
    std::vector<uint8_t> data(bytes);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(seed + 37 * t + i);
    plan.setup.push_back(setup);
    plan.data.push_back(data);
    // Slice sizes of 16, 24, 32 and so on make tracks of equal length run out in different blocks.
    plan.bytes_per_block.push_back(16 + 8 * t);
  }
  return plan;
}

}  // namespace tarn::tools
