/*
 * Follows video render-to-texture passes through hook calls and logs them, with full detail for
 * the first passes of a texture and periodic totals throughout. A pass calls Enter and, unless it
 * is skipped, Begin, then the render-target and resolve steps, then End. Begin makes an engine
 * texture current, and the steps up to End are counted for it. Begin also records which Direct3D
 * texture belongs to that engine texture, so that SetTexture can recognise the result when it is
 * bound outside a pass. One mutex guards the counters and maps, while a small atomic list lets
 * SetTexture turn away other textures without locking.
 */
#include "rtt_probe.h"

#include <fmt/format.h>

#include "orvix/cvar.h"
#include "orvix/log.h"
#include "probe_memory.h"
#include "probe_records.h"

namespace {

// The hooks read this flag on each call, so it can change in the middle of a pass. The probe's
// methods therefore have to accept an End or a Resolve whose Begin was never seen.
ORVIX_FLAG(bool, tarn_debug_rtt, false, "TARN",
           "Log the campaign's video render-to-texture passes (#2): render target, resolve, and the HUD's "
           "SetTexture of the result",
           orvix::cvar::kLifecycleLive);

// Never destroyed: guest threads may still render while the process exits.
tarn::RttProbe* const g_probe = new tarn::RttProbe(tarn::SteadyTimingClock());

// Words of the colour surface's Direct3D object in its line.
constexpr uint32_t kSurfaceDwords = 16;

}  // namespace

namespace tarn {

using probe::FieldOr0;
using probe::GpuTextureObject;
using probe::Readable;
using probe::RecordAt;

std::string DescribeFetchConstant(uint32_t texture) {
  const GpuTextureObject* object = RecordAt<GpuTextureObject>(texture);
  if (!object || !probe::ReadableField(object->fetch)) return "fetch constant unreadable";
  // The dwords and the decoded fields in the line both come from this one copy, so they agree with
  // each other even if the guest rewrites the object meanwhile.
  const probe::FetchConstant fetch = probe::FetchConstant::Read(object->fetch);
  const auto& d = fetch.dword;
  return fmt::format(
      "fetch [{:08X} {:08X} {:08X} {:08X} {:08X} {:08X}] type {} base {:08X} pitch {} tiled {} format {} endian {} "
      "size {}x{} exp_adjust {}",
      d[0], d[1], d[2], d[3], d[4], d[5], fetch.type(), fetch.base_address(), fetch.pitch(), int(fetch.tiled()),
      fetch.format(), fetch.endian(), fetch.size().width(), fetch.size().height(), fetch.exp_adjust());
}

// The first interval starts at construction, not when the flag is turned on. If the flag is turned
// on a minute later, the first Enter logs a summary at once.
RttProbe::RttProbe(TimingClock& clock) : clock_(clock), last_summary_ns_(clock.NowNs()) {}

void RttProbe::Enter() {
  std::lock_guard lock(mutex_);
  ++entered_;
  // A pass counts as skipped until Begin takes it back. With 5 calls of Enter and 3 of Begin, 2
  // remain as skipped.
  ++skipped_;
  const uint64_t now = clock_.NowNs();
  // Only Enter checks the time, so the totals keep growing until the first Enter that comes at
  // least 2 s after the last summary.
  if (now - last_summary_ns_ < kRttSummaryIntervalNs) return;
  last_summary_ns_ = now;
  ORVIX_LOG_INFO(orvix::log::core(), "TARN rtt last 2 s: {} video passes entered, {} skipped by the +77 gate",
                 entered_, skipped_);
  entered_ = skipped_ = 0;
  for (auto& [key, stats] : textures_) {
    // Textures with neither a pass nor a HUD binding since the last summary get no line, though
    // their entries stay in the map.
    if (stats.passes == 0 && stats.hud_bindings == 0) continue;
    ORVIX_LOG_INFO(orvix::log::core(),
                   "TARN rtt {:08X} last 2 s: {} passes, {} SetRenderTarget, {} resolves, {} per-rect resolves, {} "
                   "ends; resolve flags {:08X}; HUD SetTexture {} (samplers mask {:04X})",
                   key, stats.passes, stats.bindings, stats.resolves, stats.rect_resolves, stats.ends,
                   stats.resolve_flags, stats.hud_bindings, stats.sampler_mask);
    stats.passes = stats.bindings = stats.resolves = stats.rect_resolves = stats.ends = stats.hud_bindings = 0;
    stats.resolve_flags = stats.sampler_mask = 0;
  }
}

// Runs with or without the mutex. The acquire load pairs with the release store in Watch, so each
// slot below the count already holds its address.
bool RttProbe::Watched(uint32_t texture) const {
  const uint32_t count = watched_count_.load(std::memory_order_acquire);
  for (uint32_t i = 0; i < count; ++i) {
    if (watched_[i].load(std::memory_order_relaxed) == texture) return true;
  }
  return false;
}

// The caller holds the mutex, so there is one writer at a time and relaxed loads are enough here.
// Entries are never removed; once all 16 slots are taken, further textures are not watched and
// their HUD bindings go uncounted.
void RttProbe::Watch(uint32_t texture) {
  const uint32_t count = watched_count_.load(std::memory_order_relaxed);
  if (count == kRttWatchedTextures || Watched(texture)) return;
  watched_[count].store(texture, std::memory_order_relaxed);
  // The slot must be filled before the count is raised. Going from 2 to 3, a reader that sees 3 is
  // sure to find the address in slot 2.
  watched_count_.store(count + 1, std::memory_order_release);
}

void RttProbe::Begin(uint32_t node, uint32_t engine_texture) {
  std::lock_guard lock(mutex_);
  // The summary in Enter may have reset the count just before this pass began, and without the
  // test the unsigned counter would wrap.
  if (skipped_ != 0) --skipped_;
  current_.store(engine_texture, std::memory_order_relaxed);
  // Cleared before the early return below, so that a pass with an unreadable texture does not
  // inherit the detailed logging of the previous one.
  current_detailed_ = false;
  TextureStats& stats = textures_[engine_texture];
  ++stats.passes;
  const RttEngineTexture* texture = RecordAt<RttEngineTexture>(engine_texture);
  if (!Readable(texture)) return;
  if (const uint32_t d3d = texture->d3d_texture) {
    // Stored before Watch publishes the address, so a watched texture has an owner. If another
    // engine texture later uses the same Direct3D texture, the newest owner replaces the old one.
    owners_[d3d] = engine_texture;
    Watch(d3d);
  }
  if (stats.detailed_passes < kRttDetailedPasses) {
    current_detailed_ = true;
    LogPass(node, engine_texture, ++stats.detailed_passes);
  }
}

// Called by Begin with the mutex held and the engine texture already found readable, which is why
// the record is dereferenced here without a test.
void RttProbe::LogPass(uint32_t node, uint32_t engine_texture, uint32_t pass) {
  const RttEngineTexture& texture = *RecordAt<RttEngineTexture>(engine_texture);
  const uint32_t d3d = texture.d3d_texture;
  const uint32_t video = FieldOr0(RecordAt<RttSceneNode>(node), &RttSceneNode::video);
  const uint32_t target_address = texture.render_target;
  // Stays all zeros when the record cannot be read; the line then shows zeros and the surface dump
  // below is left out.
  RttRenderTarget target{};
  if (const RttRenderTarget* record = RecordAt<RttRenderTarget>(target_address); Readable(record)) target = *record;
  auto d3d_surface = [](uint32_t surface) {
    return surface ? FieldOr0(RecordAt<RttSurface>(surface), &RttSurface::d3d_surface) : 0u;
  };
  const uint32_t colour_d3d = d3d_surface(target.colour);
  const uint32_t depth_d3d = d3d_surface(target.depth);
  ORVIX_LOG_INFO(orvix::log::core(),
                 "TARN rtt {:08X} pass {}: node {:08X} video {:08X}, engine texture {}x{} cube {} d3d {:08X}; rt "
                 "{:08X} mode {} colour {:08X} (d3d surface {:08X}) depth {:08X} (d3d {:08X}) viewport {},{} {}x{}",
                 engine_texture, pass, node, video, texture.width.get(), texture.height.get(), texture.cube, d3d,
                 target_address, target.mode, target.colour.get(), colour_d3d, target.depth.get(), depth_d3d,
                 target.viewport_x.get(), target.viewport_y.get(), target.viewport_width.get(),
                 target.viewport_height.get());
  if (d3d != 0) {
    ORVIX_LOG_INFO(orvix::log::core(), "TARN rtt {:08X}   destination texture {}", engine_texture,
                   DescribeFetchConstant(d3d));
  }
  if (colour_d3d != 0) {
    std::string dwords = "unreadable";
    // The whole 64-byte block is tested once, before the loop loads its 16 words.
    if (probe::Readable(colour_d3d, kSurfaceDwords * 4)) {
      dwords.clear();
      for (uint32_t i = 0; i < kSurfaceDwords; ++i) {
        fmt::format_to(std::back_inserter(dwords), "{}{:08X}", i ? " " : "", probe::Load<uint32_t>(colour_d3d + 4 * i));
      }
    }
    ORVIX_LOG_INFO(orvix::log::core(), "TARN rtt {:08X}   colour surface dwords {}", engine_texture, dwords);
  }
}

void RttProbe::SetRenderTarget(uint32_t surface, uint32_t descriptor) {
  std::lock_guard lock(mutex_);
  const uint32_t current = current_.load(std::memory_order_relaxed);
  // Zero means that no pass is in progress, so the game's other render-target bindings are
  // ignored.
  if (current == 0) return;
  ++textures_[current].bindings;
  if (current_detailed_) {
    ORVIX_LOG_INFO(orvix::log::core(), "TARN rtt {:08X}   SetRenderTarget surface {:08X} from descriptor {:08X}",
                   current, surface, descriptor);
  }
}

void RttProbe::Resolve(uint32_t flags, uint32_t destination) {
  std::lock_guard lock(mutex_);
  const uint32_t current = current_.load(std::memory_order_relaxed);
  if (current == 0) return;
  TextureStats& stats = textures_[current];
  ++stats.resolves;
  // Keeps only the latest flags, so the summary shows those of the last resolve in the interval.
  stats.resolve_flags = flags;
  if (!current_detailed_) return;
  const uint32_t own = FieldOr0(RecordAt<RttEngineTexture>(current), &RttEngineTexture::d3d_texture);
  ORVIX_LOG_INFO(orvix::log::core(), "TARN rtt {:08X}   Resolve flags {:08X} to {:08X} ({}): {}", current, flags,
                 destination, destination == own ? "the engine texture's own" : "NOT the engine texture's",
                 DescribeFetchConstant(destination));
}

void RttProbe::ResolveRect() {
  std::lock_guard lock(mutex_);
  const uint32_t current = current_.load(std::memory_order_relaxed);
  if (current != 0) ++textures_[current].rect_resolves;
}

void RttProbe::End(uint32_t engine_texture) {
  std::lock_guard lock(mutex_);
  // Counted under the argument rather than current_, which is 0 if the probe did not see the
  // Begin.
  ++textures_[engine_texture].ends;
  current_.store(0, std::memory_order_relaxed);
}

void RttProbe::SetTexture(uint32_t sampler, uint32_t texture) {
  // Every texture binding of the game comes here: only a watched texture takes the lock.
  if (texture == 0 || current_.load(std::memory_order_relaxed) != 0 || !Watched(texture)) return;
  std::lock_guard lock(mutex_);
  const uint32_t key = owners_[texture];
  TextureStats& stats = textures_[key];
  if (stats.logged_hud_bindings < kRttLoggedHudBindings) {
    ++stats.logged_hud_bindings;
    ORVIX_LOG_INFO(orvix::log::core(), "TARN rtt {:08X}   first SetTexture of the result: sampler {}, {}", key,
                   sampler, DescribeFetchConstant(texture));
  }
  ++stats.hud_bindings;
  // One bit per sampler, with the number reduced to 0..15 to fit the four hex digits of the
  // summary. Samplers 0 and 3 give 0009.
  stats.sampler_mask |= 1u << (sampler & 15);
}

}  // namespace tarn

void TarnRttEnter(orvix::ppc::Register&) {
  if (tarn_debug_rtt.get()) g_probe->Enter();
}

void TarnRttBegin(orvix::ppc::Register& r29, orvix::ppc::Register& r31) {
  if (tarn_debug_rtt.get()) g_probe->Begin(r29.u32, r31.u32);
}

void TarnRttEnd(orvix::ppc::Register& r31) {
  if (tarn_debug_rtt.get()) g_probe->End(r31.u32);
}

void TarnRttSetRenderTarget(orvix::ppc::Register&, orvix::ppc::Register& r5, orvix::ppc::Register& r31) {
  if (tarn_debug_rtt.get()) g_probe->SetRenderTarget(r5.u32, r31.u32);
}

void TarnRttResolve(orvix::ppc::Register& r4, orvix::ppc::Register& r6) {
  if (tarn_debug_rtt.get()) g_probe->Resolve(r4.u32, r6.u32);
}

void TarnRttResolveRect(orvix::ppc::Register&) {
  if (tarn_debug_rtt.get()) g_probe->ResolveRect();
}

void TarnRttSetTexture(orvix::ppc::Register&, orvix::ppc::Register& r4, orvix::ppc::Register& r5) {
  if (tarn_debug_rtt.get()) g_probe->SetTexture(r4.u32, r5.u32);
}
