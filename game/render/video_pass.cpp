/*
 * Draws one movie node's picture by setting its texture's render target, calling the movie class's
 * own draw through the guest, resolving into the texture and restoring the target. Every early
 * return comes before the target is set, so a skipped node leaves nothing to restore.
 */
#include "game/render/video_pass.h"

#include "bridge/guest_invoke.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/movie_threads.h"
#include "game/render/device_record.h"
#include "game/render/movie_list_nodes.h"
#include "game/render/movie_object.h"
#include "game/render/render_target_stack.h"
#include "game/render/resources/texture.h"
#include "game/render/resources/tiled_render_texture.h"

namespace tarn::render {

using core::GuestRef;

namespace {

// The picture drawn into the target goes into the texture, the target cleared after it.
inline constexpr uint8_t kResolveClears = 1;
inline constexpr uint8_t kResolveColourOnly = 1;

// The movie class's draw of (movie, texture); 0 when its class has none.
uint32_t MovieDrawOf(uint32_t movie) {
  // A movie without a class table gives 0 just as an empty draw slot does, so the caller needs one
  // test.
  const uint32_t table = GuestRef<MovieObject>(movie).class_table;
  return table != 0 ? uint32_t(GuestRef<MovieClassTable>(table).slots[kMovieClassSlotDraw]) : 0;
}

}  // namespace

void TarnRttEnter(uint32_t node) { ORVIX_LOG_TRACE(core::CoreLog(), "RenderVideoToTexture: node {:#010x}", node); }

void TarnRttBegin(uint32_t node, uint32_t texture, uint32_t movie) {
  ORVIX_LOG_TRACE(core::CoreLog(), "RenderVideoToTexture: node {:#010x} draws movie {:#010x} into {:#010x}", node,
                  movie, texture);
}

void TarnRttEnd(uint32_t node, uint32_t texture, uint32_t movie) {
  ORVIX_LOG_TRACE(core::CoreLog(), "RenderVideoToTexture: node {:#010x} put movie {:#010x} into {:#010x}", node,
                  movie, texture);
}

void RenderVideoToTexture(uint32_t node) {
  // Runs before the checks, so skipped nodes are traced too; the other two probes fire only for
  // nodes that reach the draw.
  TarnRttEnter(node);
  const uint32_t record = *g_device_record_pointer;
  if (node == 0 || record == 0) return;
  const core::MovieSlot& n = GuestRef<core::MovieSlot>(node);
  const uint32_t movie = n.movie, object = n.scene_object;
  if (movie == 0 || object == 0) return;
  const MaterialRecord* level = MovieBoundLevel(object, n.scene_level);
  if (level == nullptr || !MovieLevelShown(*level)) return;
  const uint32_t texture = GuestRef<MovieObject>(movie).texture;
  // A movie whose texture was never made has no target to draw into.
  if (texture == 0) return;
  TarnRttBegin(node, texture, movie);
  const TextureRecord& t = GuestRef<TextureRecord>(texture);
  if (t.cube == 0) {
    RenderTargetSet(record, t.render_target, 0);
  } else {
    SetupRenderTarget(texture, 1);
  }
  // A movie without a draw must not return here: the target is already set, and the resolve and
  // restore below still have to run.
  if (const uint32_t draw = MovieDrawOf(movie); draw != 0) {
    bridge::GuestInvoke(draw, movie, texture);
  } else {
    ORVIX_LOG_REPEATED_WARN(core::CoreLog(), "RenderVideoToTexture: movie {:#010x} has no draw", movie);
  }
  RenderTextureResolve(texture, kResolveClears, 0, kResolveColourOnly);
  TarnRttEnd(node, texture, movie);
  // Comes after the resolve, which needs the movie's target still set, and undoes either branch of
  // the setup above.
  RenderTargetRestore(record);
}

}  // namespace tarn::render
