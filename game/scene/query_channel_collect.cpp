// The collect resolves owners through the application's node resolve: only the programs that run
// the frame step (which link the application) take this unit in.
#include <algorithm>

#include "bridge/guest_stack_frame.h"
#include "game/app/render_node.h"
#include "game/objects/game_object.h"
#include "game/render/device_binds.h"
#include "game/scene/query_channel_pool.h"
#include "game/scene/query_channels.h"

namespace tarn::scene {
using namespace query_detail;

namespace {

// The entry an owner reaches: through the node resolve, else its plain render object; 0 when
// neither names one (then nothing is written).
uint32_t OwnerEntry(uint32_t owner, uint32_t pooled) {
  const uint32_t entry = app::ObjectNodeResolve(owner, pooled);
  return entry != 0 ? entry : uint32_t(GuestRef<objects::GameObject>(owner).render);
}

}  // namespace

uint32_t QueryChannelCollect(uint32_t /*renderer_argument*/, uint32_t pooled) {
  SceneRenderer* r = GlobalRenderer();
  if (r == nullptr) return 0;
  const uint32_t c = r->query_channel;
  if (c >= kQueryChannelCount) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "QueryChannelCollect: channel {} of {}", c, kQueryChannelCount);
    return 0;
  }
  const render::ChannelLists& pair = r->channel_lists[c];
  const uint32_t n = PairCount(pair);
  if (n == 0) return 0;
  PoolSelection pool(*r, c);
  bridge::GuestStackFrame frame;
  auto scratch = frame.Local<QueryScratch>();
  const uint32_t query_at = scratch.address(), result_at = query_at + uint32_t(offsetof(QueryScratch, result));
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t owner = Word(pair.owners, i), query = Word(pair.queries, i);
    scratch->query = query;
    const bool read = query != kNoQuery;
    if (read && render::DeviceFormatQueryOk(0, query, result_at) == 0) return i;
    if (owner != 0) {
      if (const uint32_t e = OwnerEntry(owner, pooled); e != 0) {
        render::RenderObject& entry = GuestRef<render::RenderObject>(e);
        if (!read || scratch->result >= kVisiblePixelMinimum) {
          if (read && ((uint32_t(entry.channel_bits) >> c) & 1) != 0) {
            g_channel_frame_words->words[c] = g_channel_frame_words->words[c] + kReappearanceStep;
          }
          SetHidden(entry, c, false);
          entry.visible_mark = kVisibleMark;
        } else {
          SetHidden(entry, c, true);
        }
      }
    }
    if (read) pool.GiveBack(query_at);
  }
  return n;
}

}  // namespace tarn::scene
