/*
 * Holds the state an immediate-mode drawing backend needs between Begin and End, and turns a
 * draw's scissor from coordinate-space units into render target pixels. That conversion reads the
 * context and space size stored by Begin, so it gives false once End has cleared the context.
 * Changing the presenter runs the leave hook while the old presenter is still set, and the enter
 * hook once the new one is.
 */
#include "orvix/ui/immediate_drawer.h"

#include <algorithm>
#include <cmath>

namespace orvix::ui {

ImmediateDrawer::~ImmediateDrawer() = default;

void ImmediateDrawer::SetPresenter(Presenter* presenter) {
  if (presenter == presenter_) return;
  if (presenter_) OnLeavePresenter();
  presenter_ = presenter;
  if (presenter_) OnEnterPresenter();
}

void ImmediateDrawer::Begin(UIDrawContext& context, float coordinate_space_width, float coordinate_space_height) {
  draw_context_ = &context;
  coordinate_space_width_ = coordinate_space_width;
  coordinate_space_height_ = coordinate_space_height;
}

void ImmediateDrawer::End() { draw_context_ = nullptr; }

bool ImmediateDrawer::ScissorToRenderTarget(const ImmediateDraw& draw, uint32_t& out_x, uint32_t& out_y,
                                            uint32_t& out_width, uint32_t& out_height) const {
  if (!draw_context_) return false;
  const uint32_t target_width = draw_context_->render_target_width();
  const uint32_t target_height = draw_context_->render_target_height();
  if (!draw.scissor) {
    out_x = 0;
    out_y = 0;
    out_width = target_width;
    out_height = target_height;
    // An empty target gives false even without a scissor, so true means at least one pixel to
    // draw.
    return target_width && target_height;
  }
  // Written as a negated comparison so that a NaN size is refused along with zero and negative
  // ones.
  if (!(coordinate_space_width_ > 0) || !(coordinate_space_height_ > 0)) return false;
  const double scale_x = double(target_width) / coordinate_space_width_;
  const double scale_y = double(target_height) / coordinate_space_height_;
  // Pixels whose centres lie inside the rectangle; NaN edges clip everything away.
  auto clamp_edge = [](double edge, uint32_t limit) {
    const double rounded = std::round(edge);
    if (!(rounded > 0)) return 0.0;
    return std::min(rounded, double(limit));
  };
  // Edges are rounded, not the width, so rectangles sharing an edge neither overlap nor leave a
  // gap. With a 1280-wide space on a 1920-wide target, left 101 gives 151.5 and rounds to 152;
  // width 10 puts the right edge at 166.5, so 167, and 15 pixels remain.
  const double left = clamp_edge(draw.scissor_left * scale_x, target_width);
  const double top = clamp_edge(draw.scissor_top * scale_y, target_height);
  const double right = clamp_edge((double(draw.scissor_left) + draw.scissor_width) * scale_x, target_width);
  const double bottom = clamp_edge((double(draw.scissor_top) + draw.scissor_height) * scale_y, target_height);
  if (!(right > left) || !(bottom > top)) return false;
  out_x = static_cast<uint32_t>(left);
  out_y = static_cast<uint32_t>(top);
  out_width = static_cast<uint32_t>(right - left);
  out_height = static_cast<uint32_t>(bottom - top);
  return true;
}

}  // namespace orvix::ui
