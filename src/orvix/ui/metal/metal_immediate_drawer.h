// The immediate drawer of the GPU plug-in: draws the runtime's dialogs and overlays with Metal into
// the drawable of the presenter's paint. Each batch copies its vertices and indices into fresh
// shared buffers, which the paint's command buffer keeps alive until the GPU is done with them; all
// draws go through one pipeline, with a 1 x 1 white texture standing in for a missing one.
// UI thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "orvix/metal/ref.h"
#include "orvix/ui/immediate_drawer.h"

namespace MTL {
class Buffer;
class Device;
class RenderCommandEncoder;
class RenderPipelineState;
class SamplerState;
class Texture;
}  // namespace MTL

namespace orvix::ui::metal {

class MetalProvider;

class MetalImmediateDrawer final : public ImmediateDrawer {
 public:
  // A Metal texture and its sampler (which may be null), each held with one reference.
  class MetalImmediateTexture final : public ImmediateTexture {
   public:
    MetalImmediateTexture(uint32_t width, uint32_t height, orvix::metal::Ref<MTL::Texture> texture,
                          orvix::metal::Ref<MTL::SamplerState> sampler);
    ~MetalImmediateTexture() override;  // the texture goes before the sampler

    MTL::Texture* texture() const { return texture_.get(); }
    MTL::SamplerState* sampler() const { return sampler_.get(); }

   private:
    orvix::metal::Ref<MTL::Texture> texture_;
    orvix::metal::Ref<MTL::SamplerState> sampler_;
  };

  explicit MetalImmediateDrawer(MetalProvider* provider);
  ~MetalImmediateDrawer() override;

  // Makes the white texture, the default sampler and the pipeline; false when the drawer cannot
  // draw. Called once, right after construction.
  bool Initialize();
  void Shutdown();

  std::unique_ptr<ImmediateTexture> CreateTexture(uint32_t width, uint32_t height, ImmediateTextureFilter filter,
                                                  bool is_repeated, const uint8_t* data) override;
  // context must be the paint's MetalUIDrawContext; with another one nothing is drawn.
  void Begin(UIDrawContext& context, float coordinate_space_width, float coordinate_space_height) override;
  void BeginDrawBatch(const ImmediateDrawBatch& batch) override;
  void Draw(const ImmediateDraw& draw) override;
  void EndDrawBatch() override;
  void End() override;

  // Wraps an existing texture for drawing, taking a reference to it and to the sampler (the
  // default sampler when null). Null when texture is null.
  std::unique_ptr<MetalImmediateTexture> CreateTextureFromMetal(MTL::Texture* texture, MTL::SamplerState* sampler);

 private:
  template <class T>
  using Ref = orvix::metal::Ref<T>;

  MetalProvider* provider_;
  MTL::Device* device_;  // the provider's
  Ref<MTL::RenderPipelineState> pipeline_;
  Ref<MTL::Texture> white_texture_;
  Ref<MTL::SamplerState> default_sampler_;
  MTL::RenderCommandEncoder* render_encoder_ = nullptr;  // the paint's, from Begin to End
  Ref<MTL::Buffer> index_buffer_;                        // the open batch's, when it has indices
  // The open batch: whether its vertices reached a buffer of its own, and its sizes, which bound
  // what its draws may read.
  bool batch_has_vertex_buffer_ = false;
  int32_t batch_vertex_count_ = 0;
  int32_t batch_index_count_ = 0;
};

}  // namespace orvix::ui::metal
