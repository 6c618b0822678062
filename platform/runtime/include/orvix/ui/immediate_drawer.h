// The immediate drawer: the small drawing interface of the UI. Textures from RGBA8 pixels, and per
// paint Begin, batches of vertices and 16-bit indices with draws in them, and End. A GPU back end
// implements it; SoftwareImmediateDrawer draws into a picture in host memory.
#pragma once

#include <cstdint>
#include <memory>

#include "orvix/ui/presenter.h"

namespace orvix::ui {

enum class ImmediateTextureFilter : uint32_t {
  kNearest = 0,
  kLinear = 1,
};

class ImmediateTexture {
 public:
  virtual ~ImmediateTexture() = default;
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }

 protected:
  ImmediateTexture(uint32_t width, uint32_t height) : width_(width), height_(height) {}

 private:
  uint32_t width_;
  uint32_t height_;
};

// One vertex: position in coordinate-space units (origin top left, y down), texture coordinate,
// colour as bytes red, green, blue, alpha in memory order. The dialog layer's vertices have the
// same layout.
struct ImmediateVertex {
  float x, y;
  float u, v;
  uint32_t color;
};
static_assert(sizeof(ImmediateVertex) == 20);

struct ImmediateDrawBatch {
  const ImmediateVertex* vertices = nullptr;
  int32_t vertex_count = 0;
  const uint16_t* indices = nullptr;  // null: the draws take vertices in order
  int32_t index_count = 0;
};

enum class ImmediatePrimitiveType : uint32_t {
  kLines = 0,
  kTriangles = 1,
};

struct ImmediateDraw {
  ImmediatePrimitiveType primitive_type = ImmediatePrimitiveType::kTriangles;
  int32_t count = 0;         // indices, or vertices without indices
  int32_t index_offset = 0;  // first index
  int32_t base_vertex = 0;   // added to every index; the first vertex without indices
  ImmediateTexture* texture = nullptr;  // made by the same drawer; null: untextured (white)
  // The rectangle the draw is clipped to, in coordinate-space units, when scissor is set.
  bool scissor = false;
  float scissor_left = 0;
  float scissor_top = 0;
  float scissor_width = 0;
  float scissor_height = 0;
};

class ImmediateDrawer {
 public:
  virtual ~ImmediateDrawer();
  ImmediateDrawer(const ImmediateDrawer&) = delete;
  ImmediateDrawer& operator=(const ImmediateDrawer&) = delete;

  // data: width * height RGBA8 pixels, rows packed, first row at the top. Null on failure.
  virtual std::unique_ptr<ImmediateTexture> CreateTexture(uint32_t width, uint32_t height,
                                                          ImmediateTextureFilter filter, bool is_repeated,
                                                          const uint8_t* data) = 0;
  // Starts drawing into context; positions are given in a coordinate space of width by height
  // units that covers the render target. Overrides call the base first.
  virtual void Begin(UIDrawContext& context, float coordinate_space_width, float coordinate_space_height);
  virtual void BeginDrawBatch(const ImmediateDrawBatch& batch) = 0;
  virtual void Draw(const ImmediateDraw& draw) = 0;
  virtual void EndDrawBatch() = 0;
  // Overrides call the base last.
  virtual void End();
  virtual void OnLeavePresenter() {}
  virtual void OnEnterPresenter() {}

  // The presenter whose paints the drawer draws into; null detaches it.
  void SetPresenter(Presenter* presenter);
  Presenter* presenter() const { return presenter_; }

 protected:
  ImmediateDrawer() = default;

  // The draw's scissor in render-target pixels, clipped to the target (the whole target without
  // a scissor); false when nothing of it is left. Only between Begin and End.
  bool ScissorToRenderTarget(const ImmediateDraw& draw, uint32_t& out_x, uint32_t& out_y, uint32_t& out_width,
                             uint32_t& out_height) const;
  UIDrawContext* draw_context() const { return draw_context_; }
  float coordinate_space_width() const { return coordinate_space_width_; }
  float coordinate_space_height() const { return coordinate_space_height_; }

 private:
  Presenter* presenter_ = nullptr;
  UIDrawContext* draw_context_ = nullptr;
  float coordinate_space_width_ = 0;
  float coordinate_space_height_ = 0;
};

}  // namespace orvix::ui
