// What the query channel routines share (query_channels.cpp, query_channel_collect.cpp): the
// list pair's entry count, the pool selection of a call and the hidden bits of an entry.
#pragma once

#include <algorithm>
#include <cstdint>

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/vectors.h"
#include "game/render/device_record.h"
#include "game/render/render_object.h"
#include "game/render/renderer.h"
#include "game/scene/query_channels.h"
#include "game/scene/scene_renderer.h"  // g_query_set
#include "game/render/query_boxes.h"
#include "orvix/memory/byte_order.h"

namespace tarn::scene::query_detail {

using core::GuestRef;
using orvix::be;
using render::SceneRenderer;

struct QueryScratch {
  be<uint32_t> query;
  be<uint32_t> result;
};

// The entries of a list pair: both lists hold this many (a failed push unbalances them).
inline uint32_t PairCount(const render::ChannelLists& pair) {
  return std::min({uint32_t(pair.owners.count), uint32_t(pair.owners.capacity), uint32_t(pair.queries.count),
                   uint32_t(pair.queries.capacity)});
}
inline uint32_t Word(const core::ShortArray& list, uint32_t i) { return GuestRef<be<uint32_t>>(list.data + 4 * i); }

// For the call's length the device record's mode word names the pool the channel's queries came
// from: the second for a tracked channel whose mask bit is set, else the first.
class PoolSelection {
 public:
  PoolSelection(const SceneRenderer& r, uint32_t channel) {
    const uint32_t record = *render::g_device_record_pointer;
    mode_ = record != 0 ? &GuestRef<render::DeviceRecord>(record).mode_word : nullptr;
    if (mode_ == nullptr) return;
    saved_ = *mode_;
    *mode_ = channel != kUntrackedChannel && ((uint32_t(r.query_channel_mask) >> channel) & 1) != 0 ? 1u : 0u;
  }
  ~PoolSelection() {
    if (mode_ != nullptr) *mode_ = saved_;
  }
  PoolSelection(const PoolSelection&) = delete;
  PoolSelection& operator=(const PoolSelection&) = delete;

  // Hands the query at scratch back to the vector of the selected pool.
  void GiveBack(uint32_t scratch) const {
    const uint32_t set = *g_query_set;
    if (set == 0) {
      ORVIX_LOG_ERROR(core::CoreLog(), "query channels: no query set takes back query {:#x}",
                      uint32_t(GuestRef<be<uint32_t>>(scratch)));
      return;
    }
    core::VectorPush32(render::QueryBoxPoolAddress(set, render::QueryBoxPoolIndex()), scratch);
  }

 private:
  be<uint32_t>* mode_ = nullptr;
  uint32_t saved_ = 0;
};

inline void SetHidden(render::RenderObject& entry, uint32_t channel, bool hidden) {
  const uint32_t bit = 1u << channel;
  entry.channel_bits = hidden ? (entry.channel_bits | bit) : (entry.channel_bits & ~bit);
}

inline SceneRenderer* GlobalRenderer() {
  const uint32_t renderer = *render::g_renderer;
  return renderer != 0 ? &GuestRef<SceneRenderer>(renderer) : nullptr;
}

}  // namespace tarn::scene::query_detail
