#include "orvix/ui/software_immediate_drawer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "orvix/log.h"

namespace orvix::ui {

struct SoftwareImmediateDrawer::Vertex {
  float x, y;  // render-target pixels
  float u, v;
  std::array<float, 4> color;  // 0 to 1
};

class SoftwareImmediateDrawer::Texture final : public ImmediateTexture {
 public:
  Texture(uint32_t width, uint32_t height, ImmediateTextureFilter filter, bool is_repeated, const uint8_t* data)
      : ImmediateTexture(width, height),
        linear_(filter == ImmediateTextureFilter::kLinear),
        repeated_(is_repeated),
        texels_(data, data + size_t{width} * height * 4) {}

  std::array<float, 4> Sample(float u, float v) const {
    const float x = u * float(width());
    const float y = v * float(height());
    if (!linear_) return Texel(int64_t(std::floor(x)), int64_t(std::floor(y)));
    const float fx = x - 0.5f;
    const float fy = y - 0.5f;
    const auto x0 = int64_t(std::floor(fx));
    const auto y0 = int64_t(std::floor(fy));
    const float wx = fx - float(x0);
    const float wy = fy - float(y0);
    const std::array<float, 4> t00 = Texel(x0, y0), t10 = Texel(x0 + 1, y0);
    const std::array<float, 4> t01 = Texel(x0, y0 + 1), t11 = Texel(x0 + 1, y0 + 1);
    std::array<float, 4> result;
    for (size_t i = 0; i < 4; ++i) {
      const float top = t00[i] + (t10[i] - t00[i]) * wx;
      const float bottom = t01[i] + (t11[i] - t01[i]) * wx;
      result[i] = top + (bottom - top) * wy;
    }
    return result;
  }

 private:
  int64_t Address(int64_t coordinate, uint32_t size) const {
    const auto n = int64_t{size};
    if (repeated_) return ((coordinate % n) + n) % n;
    return std::clamp<int64_t>(coordinate, 0, n - 1);
  }
  std::array<float, 4> Texel(int64_t x, int64_t y) const {
    const uint8_t* texel = &texels_[(size_t(Address(y, height())) * width() + size_t(Address(x, width()))) * 4];
    return {texel[0] / 255.0f, texel[1] / 255.0f, texel[2] / 255.0f, texel[3] / 255.0f};
  }

  bool linear_;
  bool repeated_;
  std::vector<uint8_t> texels_;
};

namespace {

std::array<float, 4> UnpackColor(uint32_t color) {
  uint8_t bytes[4];
  std::memcpy(bytes, &color, 4);
  return {bytes[0] / 255.0f, bytes[1] / 255.0f, bytes[2] / 255.0f, bytes[3] / 255.0f};
}

void Blend(uint8_t* pixel, const std::array<float, 4>& source) {
  const float alpha = std::clamp(source[3], 0.0f, 1.0f);
  for (size_t i = 0; i < 4; ++i) {
    const float s = std::clamp(source[i], 0.0f, 1.0f);
    pixel[i] = static_cast<uint8_t>(s * alpha * 255.0f + float(pixel[i]) * (1.0f - alpha) + 0.5f);
  }
}

float Edge(float ax, float ay, float bx, float by, float px, float py) {
  return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
}

}  // namespace

std::unique_ptr<ImmediateTexture> SoftwareImmediateDrawer::CreateTexture(uint32_t width, uint32_t height,
                                                                         ImmediateTextureFilter filter,
                                                                         bool is_repeated, const uint8_t* data) {
  if (!width || !height || !data) {
    ORVIX_LOG_ERROR(log::core(), "Software drawer: no {}x{} texture without pixels", width, height);
    return nullptr;
  }
  return std::make_unique<Texture>(width, height, filter, is_repeated, data);
}

void SoftwareImmediateDrawer::Begin(UIDrawContext& context, float coordinate_space_width,
                                    float coordinate_space_height) {
  ImmediateDrawer::Begin(context, coordinate_space_width, coordinate_space_height);
  auto* software_context = dynamic_cast<SoftwareUIDrawContext*>(&context);
  target_ = software_context ? &software_context->target() : nullptr;
  if (!target_) ORVIX_LOG_ERROR(log::core(), "Software drawer: the paint's context has no picture; nothing is drawn");
  scale_x_ = coordinate_space_width > 0 ? float(context.render_target_width()) / coordinate_space_width : 0.0f;
  scale_y_ = coordinate_space_height > 0 ? float(context.render_target_height()) / coordinate_space_height : 0.0f;
}

void SoftwareImmediateDrawer::BeginDrawBatch(const ImmediateDrawBatch& batch) { batch_ = batch; }

void SoftwareImmediateDrawer::EndDrawBatch() { batch_ = {}; }

void SoftwareImmediateDrawer::End() {
  target_ = nullptr;
  ImmediateDrawer::End();
}

SoftwareImmediateDrawer::Vertex SoftwareImmediateDrawer::Transform(const ImmediateVertex& vertex) const {
  return {vertex.x * scale_x_, vertex.y * scale_y_, vertex.u, vertex.v, UnpackColor(vertex.color)};
}

void SoftwareImmediateDrawer::Draw(const ImmediateDraw& draw) {
  if (!target_ || !batch_.vertices || draw.count <= 0) return;
  uint32_t x = 0, y = 0, width = 0, height = 0;
  if (!ScissorToRenderTarget(draw, x, y, width, height)) return;
  const uint32_t right = std::min(x + width, target_->width);
  const uint32_t bottom = std::min(y + height, target_->height);
  const auto* texture = dynamic_cast<const Texture*>(draw.texture);
  const bool triangles = draw.primitive_type == ImmediatePrimitiveType::kTriangles;
  const int32_t per_primitive = triangles ? 3 : 2;
  // Every element is checked against the batch: a draw reads nothing outside it.
  auto vertex_at = [&](int32_t element, Vertex& out) {
    int64_t index;
    if (batch_.indices) {
      const int64_t position = int64_t{draw.index_offset} + element;
      if (position < 0 || position >= batch_.index_count) return false;
      index = int64_t{batch_.indices[position]} + draw.base_vertex;
    } else {
      index = int64_t{draw.base_vertex} + element;
    }
    if (index < 0 || index >= batch_.vertex_count) return false;
    out = Transform(batch_.vertices[index]);
    return true;
  };
  for (int32_t first = 0; first + per_primitive <= draw.count; first += per_primitive) {
    Vertex a, b, c;
    if (!vertex_at(first, a) || !vertex_at(first + 1, b)) continue;
    if (!triangles) {
      DrawLine(a, b, x, y, right, bottom);
      continue;
    }
    if (!vertex_at(first + 2, c)) continue;
    DrawTriangle(a, b, c, texture, x, y, right, bottom);
  }
}

void SoftwareImmediateDrawer::DrawTriangle(const Vertex& a, const Vertex& b, const Vertex& c, const Texture* texture,
                                           uint32_t clip_x, uint32_t clip_y, uint32_t clip_right,
                                           uint32_t clip_bottom) {
  float area = Edge(a.x, a.y, b.x, b.y, c.x, c.y);
  if (!(std::fabs(area) > 0)) return;
  // Clockwise and counter-clockwise triangles both draw: order them one way.
  const Vertex* v0 = &a;
  const Vertex* v1 = &b;
  const Vertex* v2 = &c;
  if (area < 0) {
    std::swap(v1, v2);
    area = -area;
  }
  const float min_x = std::min({v0->x, v1->x, v2->x});
  const float max_x = std::max({v0->x, v1->x, v2->x});
  const float min_y = std::min({v0->y, v1->y, v2->y});
  const float max_y = std::max({v0->y, v1->y, v2->y});
  const auto start_x = std::max<int64_t>(clip_x, int64_t(std::floor(min_x)));
  const auto end_x = std::min<int64_t>(clip_right, int64_t(std::ceil(max_x)) + 1);
  const auto start_y = std::max<int64_t>(clip_y, int64_t(std::floor(min_y)));
  const auto end_y = std::min<int64_t>(clip_bottom, int64_t(std::ceil(max_y)) + 1);
  // Top-left rule: a pixel centre on an edge belongs to the triangle only for its top and left
  // edges, so that triangles sharing an edge cover each pixel once.
  auto is_top_left = [](const Vertex* from, const Vertex* to) {
    const float dy = to->y - from->y;
    const float dx = to->x - from->x;
    return dy < 0 || (dy == 0 && dx > 0);
  };
  const bool top_left_12 = is_top_left(v1, v2);
  const bool top_left_20 = is_top_left(v2, v0);
  const bool top_left_01 = is_top_left(v0, v1);
  auto inside = [](float weight, bool top_left) { return weight > 0 || (weight == 0 && top_left); };
  // The dialog layer's rectangles have one colour and one texel: interpolate only what varies.
  const bool flat_color = v0->color == v1->color && v0->color == v2->color;
  const bool flat_texel = v0->u == v1->u && v0->u == v2->u && v0->v == v1->v && v0->v == v2->v;
  const std::array<float, 4> flat_sample =
      texture && flat_texel ? texture->Sample(v0->u, v0->v) : std::array<float, 4>{1, 1, 1, 1};
  for (int64_t py = start_y; py < end_y; ++py) {
    uint8_t* row = target_->DataRow(static_cast<uint32_t>(py));
    const float cy = float(py) + 0.5f;
    for (int64_t px = start_x; px < end_x; ++px) {
      const float cx = float(px) + 0.5f;
      const float w0 = Edge(v1->x, v1->y, v2->x, v2->y, cx, cy);
      const float w1 = Edge(v2->x, v2->y, v0->x, v0->y, cx, cy);
      const float w2 = Edge(v0->x, v0->y, v1->x, v1->y, cx, cy);
      if (!inside(w0, top_left_12) || !inside(w1, top_left_20) || !inside(w2, top_left_01)) continue;
      const float b0 = w0 / area;
      const float b1 = w1 / area;
      const float b2 = w2 / area;
      std::array<float, 4> color = v0->color;
      if (!flat_color) {
        for (size_t i = 0; i < 4; ++i) color[i] = v0->color[i] * b0 + v1->color[i] * b1 + v2->color[i] * b2;
      }
      if (texture) {
        std::array<float, 4> texel = flat_sample;
        if (!flat_texel) {
          const float u = v0->u * b0 + v1->u * b1 + v2->u * b2;
          const float v = v0->v * b0 + v1->v * b1 + v2->v * b2;
          texel = texture->Sample(u, v);
        }
        for (size_t i = 0; i < 4; ++i) color[i] *= texel[i];
      }
      Blend(row + px * 4, color);
    }
  }
}

void SoftwareImmediateDrawer::DrawLine(const Vertex& a, const Vertex& b, uint32_t clip_x, uint32_t clip_y,
                                       uint32_t clip_right, uint32_t clip_bottom) {
  const float dx = b.x - a.x;
  const float dy = b.y - a.y;
  const int steps = static_cast<int>(std::ceil(std::max(std::fabs(dx), std::fabs(dy))));
  if (steps > 1 << 16) return;  // far outside any target
  for (int i = 0; i <= steps; ++i) {
    const float t = steps ? float(i) / float(steps) : 0.0f;
    const auto px = int64_t(std::floor(a.x + dx * t));
    const auto py = int64_t(std::floor(a.y + dy * t));
    if (px < clip_x || py < clip_y || px >= clip_right || py >= clip_bottom) continue;
    Blend(target_->DataRow(static_cast<uint32_t>(py)) + px * 4, a.color);
  }
}

}  // namespace orvix::ui
