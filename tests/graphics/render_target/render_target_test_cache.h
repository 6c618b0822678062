// A render-target cache whose host side records what it is asked for: created and destroyed keys,
// barrier requests, and switches for the answers a back end gives.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "orvix/graphics/pipeline/render_target/cache.h"
#include "orvix/graphics/register_file.h"
#include "orvix/memory/memory.h"

namespace orvix::graphics::test {

using RenderTargetKey = RenderTargetCache::RenderTargetKey;
using Transfer = RenderTargetCache::Transfer;
using Rectangle = RenderTargetCache::Transfer::Rectangle;

// Builds packed render-target keys and supplies a cache whose virtual answers the tests control.
// The base cache calls the overrides while it creates targets or decides on transfers. They read
// public switches that a test may set at any time and append to public logs that it reads
// afterwards. The range helpers turn the cache's ownership map into plain values, so that a whole
// EDRAM layout can be compared in one expectation.
inline RenderTargetKey MakeKey(uint32_t base, uint32_t pitch_tiles, xenos::MsaaSamples msaa, bool is_depth,
                               uint32_t format) {
  RenderTargetKey key;
  key.base_tiles = base;
  key.pitch_tiles = pitch_tiles;
  key.msaa_samples = msaa;
  key.is_depth = is_depth;
  key.resource_format = format;
  return key;
}
inline RenderTargetKey ColorKey(uint32_t base, uint32_t pitch_tiles = 16, uint32_t format = 0) {
  return MakeKey(base, pitch_tiles, xenos::MsaaSamples::k1X, false, format);
}
inline RenderTargetKey DepthKey(uint32_t base, xenos::DepthRenderTargetFormat format, uint32_t pitch_tiles = 16) {
  return MakeKey(base, pitch_tiles, xenos::MsaaSamples::k1X, true, uint32_t(format));
}

class TestRenderTargetCache : public RenderTargetCache {
 public:
  class TestRenderTarget : public RenderTarget {
   public:
    TestRenderTarget(RenderTargetKey key, std::vector<uint32_t>& destroyed)
        : RenderTarget(key), destroyed_(destroyed) {}
    ~TestRenderTarget() override { destroyed_.push_back(key().key); }

   private:
    // The vector belongs to the cache, so a target must be gone before the cache's own members
    // are. This is why the cache's destructor shuts down in its own body and doesn't leave that to
    // the base class, which is destroyed after those members.
    std::vector<uint32_t>& destroyed_;
  };

  TestRenderTargetCache(const RegisterFile& register_file, const memory::Memory& memory, uint32_t scale_x = 1,
                        uint32_t scale_y = 1)
      : RenderTargetCache(register_file, memory, scale_x, scale_y) {
    // Called in this constructor's body because virtual calls reach this class's overrides only
    // once the base is built. The switches below already hold their defaults here.
    InitializeCommon();
  }
  // Its targets report to it as they go.
  ~TestRenderTargetCache() override { ShutdownCommon(); }

  using RenderTargetCache::ChangeOwnership;
  using RenderTargetCache::DestroyAllRenderTargets;
  using RenderTargetCache::GetColorResourceFormat;
  using RenderTargetCache::GetOrCreateRenderTarget;
  using RenderTargetCache::InitializeCommon;
  using RenderTargetCache::WouldOwnershipChangeRequireTransfers;

  RenderPath GetPath() const override { return path; }

  // Creates (or finds) the target of a key, failing the caller's expectations on null.
  RenderTarget* Target(RenderTargetKey key) { return GetOrCreateRenderTarget(key); }

  RenderPath path = RenderPath::kHostRenderTargets;
  bool gamma_separate = false;
  uint32_t max_width = 16384;
  uint32_t max_height = 16384;
  bool unorm24_encoding_differs = true;
  bool float24_encoding_differs = true;
  std::set<uint32_t> failing_keys;
  std::vector<uint32_t> created;
  std::vector<uint32_t> destroyed;
  uint32_t barrier_requests = 0;

 protected:
  bool IsGammaFormatHostStorageSeparate() const override { return gamma_separate; }
  uint32_t GetMaxRenderTargetWidth() const override { return max_width; }
  uint32_t GetMaxRenderTargetHeight() const override { return max_height; }
  RenderTarget* CreateRenderTarget(RenderTargetKey key) override {
    // Logged before the failure check, so a refused creation counts too. A test can thus tell a
    // remembered failure (one entry after two requests) from a repeated attempt.
    created.push_back(key.key);
    if (failing_keys.count(key.key)) return nullptr;
    return new TestRenderTarget(key, destroyed);
  }
  // Any format other than kD24FS8 takes the unorm24 answer.
  bool IsHostDepthEncodingDifferent(xenos::DepthRenderTargetFormat format) const override {
    return format == xenos::DepthRenderTargetFormat::kD24FS8 ? float24_encoding_differs : unorm24_encoding_differs;
  }
  void RequestPixelShaderInterlockBarrier() override { ++barrier_requests; }
};

// One ownership range as the tests state it: first tile, end tile and the three keys.
struct Range {
  uint32_t start, end, owner, unorm24, float24;
  bool operator==(const Range&) const = default;
};

inline std::vector<Range> Ranges(const RenderTargetCache& cache) {
  std::vector<Range> ranges;
  for (const auto& [start, range] : cache.ownership_ranges()) {
    ranges.push_back({start, range.end_tile, range.owner.key, range.depth_unorm24_owner.key,
                      range.depth_float24_owner.key});
  }
  return ranges;
}

// The ranges cover [0, 2048) without gaps, and no two neighbours have the same keys.
inline bool OwnershipInvariantsHold(const RenderTargetCache& cache) {
  uint32_t expected_start = 0;
  const RenderTargetCache::OwnershipRange* previous = nullptr;
  for (const auto& [start, range] : cache.ownership_ranges()) {
    // A start beyond the expected tile is a gap, one before it an overlap, and an end at or below
    // the start an empty range. For {0, 52}, {52, 2000}, {2000, 2048} the expected start moves
    // through 52, 2000 and 2048.
    if (start != expected_start || range.end_tile <= start) return false;
    // Neighbours with the same keys should have been merged by the claim that made them alike.
    if (previous && previous->AreOwnersSame(range)) return false;
    expected_start = range.end_tile;
    previous = &range;
  }
  // Also fails for an empty map, where the expected start is still 0.
  return expected_start == edram::kTileCount;
}

}  // namespace orvix::graphics::test
