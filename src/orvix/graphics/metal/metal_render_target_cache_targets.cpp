// Host render targets, their pixel formats, and the render pass of the bound targets.
#include <limits>

#include "orvix/graphics/metal/metal_render_target_cache.h"
#include "orvix/log.h"

namespace orvix::graphics::metal {

namespace {

using ColorFormat = xenos::ColorRenderTargetFormat;

// The two formats through which one color texture is reached: draw is the format of the attachment
// in ordinary passes, transfer is an integer format of the same texel size. Integer views carry
// raw bits, which a float or snorm path could alter, for example a NaN payload or the two snorm
// codes that both mean -1.0.
struct ColorViewFormats {
  MTL::PixelFormat draw;
  MTL::PixelFormat transfer;
};

// By format - 4; only the formats of kColorViewFormatMask have entries of their own.
constexpr std::array<ColorViewFormats, 12> kColorViewFormats = {{
    {MTL::PixelFormatRG16Snorm, MTL::PixelFormatRG16Uint},      // 16_16
    {MTL::PixelFormatRGBA16Snorm, MTL::PixelFormatRGBA16Uint},  // 16_16_16_16
    {MTL::PixelFormatRG16Float, MTL::PixelFormatRG16Uint},      // 16_16_FLOAT
    {MTL::PixelFormatRGBA16Float, MTL::PixelFormatRGBA16Uint},  // 16_16_16_16_FLOAT
    {}, {}, {}, {}, {}, {},
    {MTL::PixelFormatR32Float, MTL::PixelFormatR32Uint},    // 32_FLOAT
    {MTL::PixelFormatRG32Float, MTL::PixelFormatRG32Uint},  // 32_32_FLOAT
}};
// Table index 0 stands for format 4. The mask has bits 0 to 3, 10 and 11 set, so formats 4 to 7,
// 14 and 15 have entries. The table, the base and the mask have to change together.
constexpr uint32_t kColorViewFormatBase = 4;
constexpr uint32_t kColorViewFormatMask = 0xC0F;

// Returns null for a format without an entry, which callers take as "use the resource format". The
// result points into the constant table and is never released.
const ColorViewFormats* FindColorViewFormats(ColorFormat format) {
  // The subtraction is unsigned, so a format below 4 wraps to a huge index and fails the size
  // test. That test also has to come before the shift, which is undefined for 32 or more. Format
  // 14 gives index 10, and 0xC0F >> 10 is 3, whose low bit is set, so the R32 entry is returned.
  const uint32_t index = uint32_t(format) - kColorViewFormatBase;
  if (index >= kColorViewFormats.size() || !(kColorViewFormatMask >> index & 1)) return nullptr;
  return &kColorViewFormats[index];
}

// Counts the stencil-only view format X32_Stencil8 too, besides the two combined depth and stencil
// formats.
bool HasStencil(MTL::PixelFormat format) {
  return format == MTL::PixelFormatDepth24Unorm_Stencil8 || format == MTL::PixelFormatDepth32Float_Stencil8 ||
         format == MTL::PixelFormatX32_Stencil8;
}

// Relies on the enum values being the base-2 logarithm of the count: 0, 1 and 2 give 1, 2 and 4
// samples.
uint32_t SampleCountOf(xenos::MsaaSamples msaa) { return 1u << uint32_t(msaa); }

// Samples of a dummy target: 4 and 2 stay, anything else becomes 1.
uint32_t DummySampleCount(uint32_t samples) { return samples >= 4 ? 4 : (samples == 2 ? 2 : 1); }

// The reverse of SampleCountOf for 1, 2 and 4; other counts become k1X.
xenos::MsaaSamples MsaaOfSampleCount(uint32_t samples) {
  return samples == 4 ? xenos::MsaaSamples::k4X : (samples == 2 ? xenos::MsaaSamples::k2X : xenos::MsaaSamples::k1X);
}

// Packs the size into one map key: width in bits 0 to 15, height in bits 16 to 31, samples from
// bit 32 up. 1280x720 with 4 samples gives 0x402D00500. Width and height are cut to 16 bits, so
// they must stay below 65536 for keys to be distinct.
uint64_t DummyKey(uint32_t width, uint32_t height, uint32_t samples) {
  return uint64_t(uint16_t(width)) | uint64_t(uint16_t(height)) << 16 | uint64_t(samples) << 32;
}

// The caller owns the descriptor and has to release it once the texture is created.
MTL::TextureDescriptor* NewRenderTargetDescriptor(uint32_t width, uint32_t height, MTL::PixelFormat format,
                                                  uint32_t samples, MTL::TextureUsage usage) {
  MTL::TextureDescriptor* descriptor = MTL::TextureDescriptor::alloc()->init();
  descriptor->setWidth(width);
  // Metal rejects a texture of height 0, so an unknown height is replaced by the default.
  descriptor->setHeight(height ? height : MetalRenderTargetCache::kDefaultTextureHeight);
  descriptor->setPixelFormat(format);
  // The texture type and the sample count have to agree: Metal accepts more than one sample only
  // with the multisample type.
  descriptor->setTextureType(samples < 2 ? MTL::TextureType2D : MTL::TextureType2DMultisample);
  descriptor->setSampleCount(samples);
  descriptor->setUsage(usage);
  descriptor->setStorageMode(MTL::StorageModePrivate);
  return descriptor;
}

}  // namespace

// Views go first, because ReleaseViews compares them with texture_, which must still be the live
// pointer.
MetalRenderTargetCache::MetalRenderTarget::~MetalRenderTarget() {
  ReleaseViews();
  if (texture_) texture_->release();
}

// Drops the views but keeps the texture. Every slot ends up null, so calling it again does
// nothing.
void MetalRenderTargetCache::MetalRenderTarget::ReleaseViews() {
  for (MTL::Texture** view : {&draw_view_, &transfer_view_, &stencil_view_}) {
    // A slot may hold the texture itself instead of a separate view. That reference belongs to
    // texture_, and releasing it here would release the texture twice.
    if (*view && *view != texture_) (*view)->release();
    *view = nullptr;
  }
}

// Takes over the caller's reference without retaining it, so the caller must not release the
// texture afterwards. Null is accepted and leaves the target empty.
void MetalRenderTargetCache::MetalRenderTarget::SetTexture(MTL::Texture* texture) {
  // Without this test, setting the same texture again would release it and then keep a dangling
  // pointer.
  if (texture == texture_) return;
  // Has to run before texture_ changes: the old views belong to the old texture, and the alias
  // test in ReleaseViews needs the old pointer.
  ReleaseViews();
  if (texture_) texture_->release();
  texture_ = texture;
}

// Gives the format in which the texture is allocated. Draw and transfer formats that differ from
// it are reached through texture views.
MTL::PixelFormat MetalRenderTargetCache::GetColorResourcePixelFormat(ColorFormat format) const {
  switch (format) {
    case ColorFormat::k_8_8_8_8: return MTL::PixelFormatRGBA8Unorm;
    case ColorFormat::k_8_8_8_8_GAMMA:
      // With the unorm16 option a gamma target takes 8 bytes per pixel instead of 4; IsKey64bpp
      // has to agree with this choice.
      return gamma_render_target_as_unorm16_ ? MTL::PixelFormatRGBA16Unorm : MTL::PixelFormatRGBA8Unorm;
    case ColorFormat::k_2_10_10_10:
    case ColorFormat::k_2_10_10_10_AS_10_10_10_10: return MTL::PixelFormatRGB10A2Unorm;
    // The 10-bit float formats are widened to half floats on the host, as Metal has no renderable
    // format with their layout.
    case ColorFormat::k_2_10_10_10_FLOAT:
    case ColorFormat::k_2_10_10_10_FLOAT_AS_16_16_16_16:
    case ColorFormat::k_16_16_16_16_FLOAT: return MTL::PixelFormatRGBA16Float;
    case ColorFormat::k_16_16: return MTL::PixelFormatRG16Snorm;
    case ColorFormat::k_16_16_16_16: return MTL::PixelFormatRGBA16Snorm;
    case ColorFormat::k_16_16_FLOAT: return MTL::PixelFormatRG16Float;
    case ColorFormat::k_32_FLOAT: return MTL::PixelFormatR32Float;
    case ColorFormat::k_32_32_FLOAT: return MTL::PixelFormatRG32Float;
  }
  // Reached only by values outside the switch. They are logged and then treated as RGBA8, so
  // callers get a usable format in any case.
  ORVIX_LOG_ERROR(log::core(), "MetalRenderTargetCache: Unsupported color format {}", uint32_t(format));
  return MTL::PixelFormatRGBA8Unorm;
}

MTL::PixelFormat MetalRenderTargetCache::GetColorDrawPixelFormat(ColorFormat format) const {
  const ColorViewFormats* views = FindColorViewFormats(format);
  return views ? views->draw : GetColorResourcePixelFormat(format);
}

// Formats with a table entry are transferred as integers, the others in their resource format. The
// optional flag tells the caller which of the two happened, and may be null when this does not
// matter.
MTL::PixelFormat MetalRenderTargetCache::GetColorOwnershipTransferPixelFormat(ColorFormat format,
                                                                             bool* is_transfer_view) const {
  const ColorViewFormats* views = FindColorViewFormats(format);
  if (is_transfer_view) *is_transfer_view = views != nullptr;
  return views ? views->transfer : GetColorResourcePixelFormat(format);
}

// Both guest depth formats share one host format. An unknown format is only logged and gets the
// same result, so creation goes on.
MTL::PixelFormat MetalRenderTargetCache::GetDepthPixelFormat(xenos::DepthRenderTargetFormat format) const {
  if (format != xenos::DepthRenderTargetFormat::kD24S8 && format != xenos::DepthRenderTargetFormat::kD24FS8) {
    ORVIX_LOG_ERROR(log::core(), "MetalRenderTargetCache: Unsupported depth format {}", uint32_t(format));
  }
  return kDepthPixelFormat;
}

// Answers for the guest layout, except for gamma. k_2_10_10_10_FLOAT is therefore not 64bpp,
// although its host texture is RGBA16Float.
bool MetalRenderTargetCache::IsKey64bpp(RenderTargetKey key) const {
  // Has to come first, since the format field of a depth key must not be read as a color format.
  if (key.is_depth) return false;
  const ColorFormat format = key.color_format();
  return format == ColorFormat::k_32_32_FLOAT || format == ColorFormat::k_16_16_16_16 ||
         format == ColorFormat::k_16_16_16_16_FLOAT ||
         (format == ColorFormat::k_8_8_8_8_GAMMA && gamma_render_target_as_unorm16_);
}

// Returns a texture owned by the caller, or null without a device or when both allocations fail.
// PixelFormatView usage is needed because GetStencilTextureView later makes an X32_Stencil8 view
// of it.
MTL::Texture* MetalRenderTargetCache::CreateDepthTexture(uint32_t width, uint32_t height,
                                                         xenos::DepthRenderTargetFormat format,
                                                         uint32_t sample_count) {
  if (!device_) return nullptr;
  MTL::TextureDescriptor* descriptor =
      NewRenderTargetDescriptor(width, height, GetDepthPixelFormat(format), sample_count,
                                MTL::TextureUsageShaderRead | MTL::TextureUsageRenderTarget |
                                    MTL::TextureUsagePixelFormatView);
  MTL::Texture* texture = heap_pool_ ? heap_pool_->CreateTexture(descriptor) : nullptr;
  // A full heap is no failure for depth: the texture is then allocated directly from the device.
  if (!texture) texture = device_->newTexture(descriptor);
  descriptor->release();
  return texture;
}

// Like CreateDepthTexture, but the caller decides through allow_unpooled whether a failed heap
// allocation may fall back to the device. Dummy targets first pass false, so that they can free
// heap space and try again.
MTL::Texture* MetalRenderTargetCache::CreateColorTexture(uint32_t width, uint32_t height, ColorFormat format,
                                                         uint32_t sample_count, bool for_dummy,
                                                         bool allow_unpooled) {
  if (!device_) return nullptr;
  const MTL::PixelFormat resource_format = GetColorResourcePixelFormat(format);
  MTL::TextureUsage usage = MTL::TextureUsageRenderTarget;
  // A dummy is only ever attached, not sampled, so it does without shader reads.
  if (!for_dummy) usage |= MTL::TextureUsageShaderRead;
  if (GetColorDrawPixelFormat(format) != resource_format ||
      GetColorOwnershipTransferPixelFormat(format) != resource_format) {
    // Metal allows views of another format only if this usage was given at creation. It is left
    // out where no view is needed, since it can keep the GPU from using its best texture layout.
    usage |= MTL::TextureUsagePixelFormatView;
  }
  MTL::TextureDescriptor* descriptor = NewRenderTargetDescriptor(width, height, resource_format, sample_count, usage);
  MTL::Texture* texture = nullptr;
  if (heap_pool_) texture = heap_pool_->CreateTexture(descriptor);
  // Without a pool the device is the only source, so allow_unpooled matters only when a pool
  // exists.
  if (!texture && (!heap_pool_ || allow_unpooled)) texture = device_->newTexture(descriptor);
  descriptor->release();
  return texture;
}

// Sizes the texture in host pixels: the pitch in tiles times the tile width for this sample count,
// times the resolution scale. Returns null if no texture could be made, and then nothing has been
// added to the index.
RenderTargetCache::RenderTarget* MetalRenderTargetCache::CreateRenderTarget(RenderTargetKey key) {
  const xenos::MsaaSamples msaa = key.msaa_samples;
  const uint32_t width = draw_resolution_scale_x() * edram::TileWidthPixels(msaa, false) * key.pitch_tiles;
  const uint32_t height = draw_resolution_scale_y() * GetRenderTargetHeight(key.pitch_tiles, msaa);
  const uint32_t samples = SampleCountOf(msaa);

  auto* target = new MetalRenderTarget(key);
  if (key.is_depth) {
    target->SetTexture(CreateDepthTexture(width, height, key.depth_format(), samples));
  } else {
    const ColorFormat format = key.color_format();
    MTL::Texture* texture = CreateColorTexture(width, height, format, samples, false, true);
    target->SetTexture(texture);
    if (texture) {
      const MTL::PixelFormat resource_format = texture->pixelFormat();
      const MTL::PixelFormat draw_format = GetColorDrawPixelFormat(format);
      const MTL::PixelFormat transfer_format = GetColorOwnershipTransferPixelFormat(format);
      // Views exist only where formats differ. k_32_FLOAT has R32Float as resource and draw format
      // and R32Uint for transfers, so it gets a transfer view and no draw view.
      if (draw_format != resource_format) {
        target->SetDrawView(texture->newTextureView(draw_format));
        RecordRenderTargetViewCreated();
      }
      if (transfer_format != resource_format) {
        target->SetTransferView(texture->newTextureView(transfer_format));
        RecordRenderTargetViewCreated();
      }
    }
  }
  if (!target->texture()) {
    delete target;
    return nullptr;
  }
  // Entered only once the target has a texture, so lookups by key do not meet a half-built target.
  render_target_index_[key] = target;
  return target;
}

// Creates the stencil view at first use and stores it in the target, which releases it later;
// callers only borrow it. A failed creation is not remembered, so the next call tries again. Color
// targets give null.
MTL::Texture* MetalRenderTargetCache::GetStencilTextureView(MetalRenderTarget* target) {
  if (!target) return nullptr;
  if (target->stencil_view()) return target->stencil_view();
  if (!target->key().is_depth || !target->texture()) return nullptr;
  MTL::Texture* view = target->texture()->newTextureView(MTL::PixelFormatX32_Stencil8);
  if (view) target->SetStencilView(view);
  return view;
}

// Removes the entry with the smallest last_used_frame by a linear scan. The entry of keep_key is
// passed over, since the caller still holds a reference to it. Does nothing if no other entry
// exists.
void MetalRenderTargetCache::EvictDummyColorTarget(uint64_t keep_key) {
  auto oldest = dummy_color_targets_.end();
  for (auto it = dummy_color_targets_.begin(); it != dummy_color_targets_.end(); ++it) {
    if (it->first == keep_key) continue;
    if (oldest == dummy_color_targets_.end() || it->second.last_used_frame < oldest->second.last_used_frame) {
      oldest = it;
    }
  }
  if (oldest == dummy_color_targets_.end()) return;
  // Clears the pointer before the target is deleted, or the dummy getters would return freed
  // memory.
  if (oldest->second.target == current_dummy_target_) current_dummy_target_ = nullptr;
  delete oldest->second.target;
  dummy_color_targets_.erase(oldest);
}

// Finds or builds the dummy for this size and sample count and makes it the current one. The
// returned target is never null, but its texture is if every allocation failed, so callers have to
// test the texture.
MetalRenderTargetCache::MetalRenderTarget* MetalRenderTargetCache::GetOrCreateDummyColorTarget(uint32_t width,
                                                                                              uint32_t height,
                                                                                              uint32_t samples) {
  // The frame of the last fallback message, for all caches: one message per frame at most.
  static uint64_t last_unpooled_fallback_log_frame = std::numeric_limits<uint64_t>::max();

  const uint64_t key = DummyKey(width, height, samples);
  // Inserts an empty entry for a new key, so from here on the map size includes the entry being
  // built.
  DummyColorTargetEntry& entry = dummy_color_targets_[key];
  // An entry left without a texture by an earlier failure is rebuilt here rather than returned
  // empty forever.
  if (!entry.target || !entry.target->texture()) {
    RenderTargetKey target_key;
    target_key.msaa_samples = MsaaOfSampleCount(samples);
    auto* target = new MetalRenderTarget(target_key);
    if (entry.target == current_dummy_target_) current_dummy_target_ = nullptr;
    delete entry.target;
    entry.target = target;
    entry.created_frame = frame_counter_ - 1;

    MTL::Texture* texture = CreateColorTexture(width, height, ColorFormat::k_8_8_8_8, samples, true, false);
    // Trades old dummies for heap space: each round evicts one other entry and tries the pool
    // again. With three entries this makes up to two evictions, then falls back to the device. It
    // ends because every round shrinks the map.
    while (!texture) {
      if (!heap_pool_) {
        texture = CreateColorTexture(width, height, ColorFormat::k_8_8_8_8, samples, true, true);
        break;
      }
      // More than one entry means that there is something to evict besides the entry being built.
      if (dummy_color_targets_.size() > 1) {
        EvictDummyColorTarget(key);
        texture = CreateColorTexture(width, height, ColorFormat::k_8_8_8_8, samples, true, false);
        continue;
      }
      if (last_unpooled_fallback_log_frame != frame_counter_) {
        last_unpooled_fallback_log_frame = frame_counter_;
        ORVIX_LOG_WARN(log::core(),
                       "Metal RT dummy target: heap allocation failed for {}x{} {}x; falling back to unpooled "
                       "texture",
                       width, height, samples);
      }
      texture = CreateColorTexture(width, height, ColorFormat::k_8_8_8_8, samples, true, true);
      break;
    }
    if (texture != target->texture()) target->SetTexture(texture);
  }
  // Eviction never removes this entry, so the reference stays valid.
  entry.last_used_frame = frame_counter_;
  MetalRenderTarget* target = entry.target;
  // The entry was stamped with the current frame above, and its key is also protected in the
  // trimming that follows.
  current_dummy_target_ = target;
  while (dummy_color_targets_.size() > kMaxDummyColorTargets) EvictDummyColorTarget(key);
  current_dummy_target_ = target;
  return target;
}

// Returns the descriptor for the bound targets, which the cache owns; the pointer is valid until
// the next rebuild. Pending clears are consumed while building, so the caller has to encode a pass
// with the returned descriptor or those clears are lost.
MTL::RenderPassDescriptor* MetalRenderTargetCache::GetRenderPassDescriptor(uint32_t sample_count) {
  if (!render_pass_dirty_ && render_pass_descriptor_ && sample_count == render_pass_sample_count_) {
    return render_pass_descriptor_;
  }
  ReleaseAndClearDescriptor();
  render_pass_descriptor_ = MTL::RenderPassDescriptor::alloc()->init();
  if (!render_pass_descriptor_) {
    ORVIX_LOG_ERROR(log::core(), "MetalRenderTargetCache: Failed to create render pass descriptor");
    return nullptr;
  }
  render_pass_sample_count_ = sample_count;
  bool cleared = false;

  if (bound_depth_target_ && bound_depth_target_->texture()) {
    MTL::Texture* texture = bound_depth_target_->draw_texture();
    MTL::RenderPassDepthAttachmentDescriptor* depth = render_pass_descriptor_->depthAttachment();
    depth->setTexture(texture);
    // Read into a local because the flag is reset below, while the stencil attachment still needs
    // the same decision.
    const bool clear_depth = bound_depth_target_->needs_clear();
    if (clear_depth) {
      depth->setLoadAction(MTL::LoadActionClear);
      depth->setClearDepth(1.0);
      bound_depth_target_->set_needs_clear(false);
      cleared = true;
    } else {
      depth->setLoadAction(MTL::LoadActionLoad);
    }
    depth->setStoreAction(MTL::StoreActionStore);
    // A combined format needs its texture attached twice, as depth and as stencil. Both share the
    // load decision, so the two planes are cleared or kept together.
    if (HasStencil(texture->pixelFormat())) {
      MTL::RenderPassStencilAttachmentDescriptor* stencil = render_pass_descriptor_->stencilAttachment();
      stencil->setTexture(texture);
      stencil->setLoadAction(clear_depth ? MTL::LoadActionClear : MTL::LoadActionLoad);
      if (clear_depth) stencil->setClearStencil(0);
      stencil->setStoreAction(MTL::StoreActionStore);
    }
    // Remembered so that a later pass without targets can take its size from here.
    last_real_depth_target_ = bound_depth_target_;
  }

  bool any_color = false;
  for (uint32_t i = 0; i < bound_color_targets_.size(); ++i) {
    MetalRenderTarget* target = bound_color_targets_[i];
    if (!target || !target->texture()) continue;
    // The attachment keeps the index of its slot. If only slots 0 and 2 are bound, attachment 1
    // stays empty and shader outputs still match.
    MTL::RenderPassColorAttachmentDescriptor* color = render_pass_descriptor_->colorAttachments()->object(i);
    color->setTexture(target->draw_texture());
    if (target->needs_clear()) {
      color->setLoadAction(MTL::LoadActionClear);
      color->setClearColor(MTL::ClearColor::Make(0.0, 0.0, 0.0, 0.0));
      target->set_needs_clear(false);
      cleared = true;
    } else {
      color->setLoadAction(MTL::LoadActionLoad);
    }
    color->setStoreAction(MTL::StoreActionStore);
    last_real_color_targets_[i] = target;
    any_color = true;
  }

  // Without any color target a dummy fills attachment 0. Its size comes from the bound depth
  // target, then the last color target 0, then the last depth target, then the defaults.
  if (!any_color) {
    uint32_t width = kDummyDefaultWidth;
    uint32_t height = kDummyDefaultHeight;
    uint32_t samples = std::max(sample_count, 1u);
    auto take_size = [&](MTL::Texture* texture, bool with_samples) {
      width = uint32_t(texture->width());
      height = uint32_t(texture->height());
      // All attachments of a pass need the same sample count. A request for 1 sample with a bound
      // 4x depth target therefore gives a 4x dummy.
      if (with_samples) samples = std::max(samples, uint32_t(texture->sampleCount()));
    };
    if (bound_depth_target_ && bound_depth_target_->texture()) {
      take_size(bound_depth_target_->texture(), true);
    } else if (last_real_color_targets_[0] && last_real_color_targets_[0]->texture()) {
      // Only the size is taken: this target is not part of the pass, so its sample count does not
      // have to match.
      take_size(last_real_color_targets_[0]->texture(), false);
    } else if (last_real_depth_target_ && last_real_depth_target_->texture()) {
      take_size(last_real_depth_target_->texture(), true);
    }
    MetalRenderTarget* dummy = GetOrCreateDummyColorTarget(width, height, DummySampleCount(samples));
    if (dummy->texture()) {
      MTL::RenderPassColorAttachmentDescriptor* color = render_pass_descriptor_->colorAttachments()->object(0);
      color->setTexture(dummy->draw_texture());
      // Nothing reads the contents of a dummy, so neither loading nor storing them is worth the
      // bandwidth.
      color->setLoadAction(MTL::LoadActionDontCare);
      color->setStoreAction(MTL::StoreActionDontCare);
    }
  }

  // A pass that clears is rebuilt with load actions at the next request.
  render_pass_dirty_ = cleared;
  return render_pass_descriptor_;
}

// Leaves a null pointer, which also forces GetRenderPassDescriptor to rebuild even if the dirty
// flag is not set.
void MetalRenderTargetCache::ReleaseAndClearDescriptor() {
  if (render_pass_descriptor_) render_pass_descriptor_->release();
  render_pass_descriptor_ = nullptr;
}

// Like the getters below, returns a borrowed pointer without retaining it, and null for an empty
// slot.
MTL::Texture* MetalRenderTargetCache::GetColorTarget(uint32_t index) const {
  MetalRenderTarget* target = GetColorRenderTarget(index);
  return target ? target->texture() : nullptr;
}

MTL::Texture* MetalRenderTargetCache::GetDepthTarget() const {
  return bound_depth_target_ ? bound_depth_target_->texture() : nullptr;
}

MTL::Texture* MetalRenderTargetCache::GetDummyColorTarget() const {
  return current_dummy_target_ ? current_dummy_target_->texture() : nullptr;
}

// An index beyond the slots gives null, so the color getters built on this need no range test of
// their own.
MetalRenderTargetCache::MetalRenderTarget* MetalRenderTargetCache::GetColorRenderTarget(uint32_t index) const {
  return index < bound_color_targets_.size() ? bound_color_targets_[index] : nullptr;
}

MTL::Texture* MetalRenderTargetCache::GetColorTargetForDraw(uint32_t index) const {
  MetalRenderTarget* target = GetColorRenderTarget(index);
  return target ? target->draw_texture() : nullptr;
}

MTL::Texture* MetalRenderTargetCache::GetDepthTargetForDraw() const {
  return bound_depth_target_ ? bound_depth_target_->draw_texture() : nullptr;
}

MTL::Texture* MetalRenderTargetCache::GetDummyColorTargetForDraw() const {
  return current_dummy_target_ ? current_dummy_target_->draw_texture() : nullptr;
}

MTL::Texture* MetalRenderTargetCache::GetLastRealColorTarget(uint32_t index) const {
  MetalRenderTarget* target = index < last_real_color_targets_.size() ? last_real_color_targets_[index] : nullptr;
  return target ? target->texture() : nullptr;
}

MTL::Texture* MetalRenderTargetCache::GetLastRealDepthTarget() const {
  return last_real_depth_target_ ? last_real_depth_target_->texture() : nullptr;
}

// Uses find rather than the subscript operator, which would insert an empty entry for an unknown
// key.
MTL::Texture* MetalRenderTargetCache::GetRenderTargetTexture(RenderTargetKey key) const {
  auto it = render_target_index_.find(key);
  return it != render_target_index_.end() && it->second ? it->second->texture() : nullptr;
}

// Rebuilds the key of a color target from surface parameters and looks it up; nothing is created.
// A zero pitch gives null, as no target can have it.
MTL::Texture* MetalRenderTargetCache::GetColorRenderTargetTexture(uint32_t surface_pitch_pixels,
                                                                  xenos::MsaaSamples msaa_samples,
                                                                  uint32_t base_tiles, ColorFormat format) const {
  if (!surface_pitch_pixels) return nullptr;
  // 4x has two samples per pixel horizontally, 2x only one. 640 pixels are 1280 samples at 4x and
  // 640 otherwise.
  const uint32_t pitch_samples = surface_pitch_pixels << (edram::IsMsaa4x(msaa_samples) ? 1 : 0);
  RenderTargetKey key;
  key.base_tiles = base_tiles;
  // Rounds up to whole tiles: a pitch one sample wider than a tile counts as two.
  key.pitch_tiles = (pitch_samples + edram::kTileWidthSamples32bpp - 1) / edram::kTileWidthSamples32bpp;
  key.msaa_samples = msaa_samples;
  key.is_depth = false;
  key.resource_format = GetColorResourceFormat(format);
  return GetRenderTargetTexture(key);
}

}  // namespace orvix::graphics::metal
