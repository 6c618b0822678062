// An immediate drawer that rasterises into a picture in host memory: triangles with interpolated
// colour and texture coordinates, textures sampled nearest or bilinear with repeat or clamp,
// blended source-alpha over one-minus-source-alpha, clipped to the draw's scissor. Lines are
// one-pixel lines in the first vertex's colour.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "orvix/ui/immediate_drawer.h"
#include "orvix/ui/surface.h"

namespace orvix::ui {

// The context of a paint into target.
class SoftwareUIDrawContext : public UIDrawContext {
 public:
  SoftwareUIDrawContext(Presenter& presenter, RawImage& target)
      : UIDrawContext(presenter, target.width, target.height), target_(target) {}
  RawImage& target() const { return target_; }

 private:
  RawImage& target_;
};

class SoftwareImmediateDrawer final : public ImmediateDrawer {
 public:
  SoftwareImmediateDrawer() = default;

  std::unique_ptr<ImmediateTexture> CreateTexture(uint32_t width, uint32_t height, ImmediateTextureFilter filter,
                                                  bool is_repeated, const uint8_t* data) override;
  // context must be a SoftwareUIDrawContext; with another the paint draws nothing.
  void Begin(UIDrawContext& context, float coordinate_space_width, float coordinate_space_height) override;
  void BeginDrawBatch(const ImmediateDrawBatch& batch) override;
  void Draw(const ImmediateDraw& draw) override;
  void EndDrawBatch() override;
  void End() override;

 private:
  struct Vertex;
  class Texture;

  void DrawTriangle(const Vertex& a, const Vertex& b, const Vertex& c, const Texture* texture, uint32_t clip_x,
                    uint32_t clip_y, uint32_t clip_right, uint32_t clip_bottom);
  void DrawLine(const Vertex& a, const Vertex& b, uint32_t clip_x, uint32_t clip_y, uint32_t clip_right,
                uint32_t clip_bottom);
  Vertex Transform(const ImmediateVertex& vertex) const;

  RawImage* target_ = nullptr;
  float scale_x_ = 1;
  float scale_y_ = 1;
  ImmediateDrawBatch batch_;
};

}  // namespace orvix::ui
