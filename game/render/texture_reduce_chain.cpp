/*
 * Shrinks the used part of a texture to a single texel by drawing quads back and forth between two
 * render textures, then blends that texel into a third target that carries its value from call to
 * call. The destination rectangle of one pass becomes the source of the next, so w, h, dest and
 * the pair s and d together describe the current result and must change together. Chain keeps the
 * shader constants and rectangles in guest memory and does the drawing and resolving of a pass.
 * Constants stay in place between passes until they are overwritten or cleared.
 */
#include "game/render/texture_reduce_chain.h"

#include <array>
#include <utility>

#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/math/float_util.h"
#include "game/render/device_binds.h"
#include "game/render/device_record.h"
#include "game/render/device_state.h"
#include "game/render/gpu_resource.h"
#include "game/render/grid_pass_records.h"
#include "game/render/render_target_stack.h"
#include "game/render/resources/texture.h"
#include "game/render/screen_passes.h"
#include "orvix/console/graphics.h"

namespace tarn::render {

namespace {

using core::GuestRef;
namespace console = orvix::console;

constexpr float A = kLowConst;
constexpr float B = kHighConst;
constexpr uint16_t kFirstHorizontalPair = 3;
constexpr uint16_t kFirstVerticalPair = 14;
constexpr uint16_t kThirdsPair = 4;
constexpr uint16_t kAveragePair = 15;
constexpr uint16_t kPersistentPair = 10;
constexpr uint32_t kUploadedRegisters = 15;
// Taps fill registers 0 to 14 and weights 16 to 30, so the two uploads do not overlap.
constexpr uint32_t kWeightRegisterFirst = 16;
constexpr uint32_t kClearAll = 15;
// A single averaging step therefore uses at most 12 taps, which fits in the 15 registers uploaded
// per draw.
constexpr uint32_t kAverageTapLimit = 13;  // below this many texels the last step averages them all
// A side above this limit is at least 13, and 13 / 3 = 4, so a 3 x 3 step cannot shrink a side to
// nothing.
constexpr int32_t kThirdsLimit = 12;
constexpr uint32_t kMipFilterPoint = 2;

// A reduction target with the size of its texture.
struct Target {
  uint32_t render_texture;
  uint32_t texture;  // console texture
  float width, height;
};

// Leaves t untouched on failure. The sizes become floats here so that dividing a texel count by
// them gives a fraction of the texture, not an integer quotient.
bool TargetOf(uint32_t render_texture, Target& t) {
  if (render_texture == 0) return false;
  const uint32_t record = GuestRef<RenderTexture>(render_texture).texture;
  if (record == 0) return false;
  const TextureRecord& r = GuestRef<TextureRecord>(record);
  t = {render_texture, r.texture, float(uint16_t(r.width)), float(uint16_t(r.height))};
  return true;
}

// The constants and rectangles are locals of the caller's guest frame because the draw calls take
// guest addresses; the frame must outlive the Chain.
class Chain {
 public:
  Chain(uint32_t device_record, bridge::GuestStackFrame& frame)
      : record_(device_record),
        device_(GuestRef<DeviceRecord>(device_record).device),
        taps_(frame.Local<PassRegisters>()),
        weights_(frame.Local<PassRegisters>()),
        destination_(frame.Local<FloatRect>()),
        source_(frame.Local<FloatRect>()) {}

  PassRegisters& taps() { return *taps_; }
  PassRegisters& weights() { return *weights_; }
  void ClearConstants() {
    *taps_ = {};
    *weights_ = {};
  }

  // One pass: the quad over destination of d sampling source of the bound textures, then resolved.
  enum Step : uint32_t { kClear = 1, kAddressModes = 2, kWeights = 4 };
  // Sampler modes are set only when the step asks for them, which pass 1 does; later passes rely
  // on sampler 0 keeping them. The target is begun before the clear so that the clear lands on it.
  void Draw(uint16_t pair, const Target& d, uint32_t source_texture, const std::array<float, 4>& destination,
            const std::array<float, 4>& source, uint32_t step) {
    ShaderPairBind(record_, pair);
    console::GpuSetPixelShaderConstants(device_, 0, taps_.address(), kUploadedRegisters);
    if (step & kWeights) {
      console::GpuSetPixelShaderConstants(device_, kWeightRegisterFirst, weights_.address(), kUploadedRegisters);
    }
    TextureTargetBegin(d.render_texture, 0);
    if (step & kClear) console::GpuClear(device_, 0, 0, kClearAll, 0, A, 0, 0);
    SamplerBind(device_, 0, source_texture, 0, 0);
    if (step & kAddressModes) {
      SamplerAddressSet(device_, 0, kSamplerClampAddress, kSamplerClampAddress);
      DeviceSamplerStateSet(device_, 0, kSamplerMipFilter, kMipFilterPoint);
    }
    Quad(d, destination, source);
    // Reads the rectangle that Quad has just stored in destination_, so it has to follow Quad. The
    // next pass samples the resolved texture.
    RttResolveUsedArea(d.render_texture, 1, destination_.address());
  }

  // Separate from Draw because the last pass needs two bound textures, while Draw binds one.
  void Quad(const Target& d, const std::array<float, 4>& destination, const std::array<float, 4>& source) {
    *destination_ = {destination[0], destination[1], destination[2], destination[3]};
    *source_ = {source[0], source[1], source[2], source[3]};
    TexturedQuadDraw(record_, d.texture, destination_.address(), source_.address(), 0, 0, 0);
  }
  uint32_t destination() const { return destination_.address(); }
  uint32_t taps_address() const { return taps_.address(); }
  uint32_t device() const { return device_; }

 private:
  uint32_t record_;
  uint32_t device_;
  bridge::GuestLocal<PassRegisters> taps_, weights_;
  bridge::GuestLocal<FloatRect> destination_, source_;
};

int32_t Trunc(float x) { return math::TruncateToInt32Saturated(x); }

}  // namespace

void TextureReduceChain(uint32_t device_record, uint32_t source, uint32_t used) {
  Target t1, t2, persistent;
  if (!TargetOf(DeviceRenderTexture(device_record, kRenderTexture228), t1) ||
      !TargetOf(DeviceRenderTexture(device_record, kRenderTexture232), t2) ||
      !TargetOf(GridViewRenderTexture(), persistent)) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(),
                             "TextureReduceChain: a reduction target or the grid view's target is missing");
    return;
  }
  const uint32_t source_texture = TextureRecordTexture(source);
  const TextureSize size0 = TextureLevelSize(source_texture);
  const float w0 = float(size0.width), h0 = float(size0.height);
  const FloatRect& u = GuestRef<FloatRect>(used);
  const float x0 = u.x0, y0 = u.y0, x1 = u.x1, y1 = u.y1;

  bridge::GuestStackFrame frame;
  Chain chain(device_record, frame);
  chain.ClearConstants();  // what a pass does not write is what the pass before left

  // Pass 1: horizontal 12-tap reduction into T1.
  int32_t w = -1 - Trunc(kReduceSizeScale * ((x1 - x0) * w0));
  // Rows are not reduced in this pass: a used range of 0.25 to 0.75 in a source 720 texels high
  // gives h = 360.
  int32_t h = Trunc((y1 - y0) * h0);
  std::array<float, 4> dest = {A, A, float(w) / t1.width, float(h) / t1.height};
  const float ko = kReduceHalfTexel / w0;
  // The width is rebuilt from the truncated w instead of taken from x1, so the source spans
  // kReduceFootprint texels for each output column.
  std::array<float, 4> src = {x0 + ko, y0, x0 + kReduceFootprint * float(w) / w0 + ko, y0 + float(h) / h0};
  for (ShaderConstant& r : chain.taps().r) r.v[0] = r.v[1] = A;
  for (uint32_t i = 0; i < kReduceTaps.size(); ++i) chain.taps().r[i].v[0] = kReduceTaps[i];
  chain.Draw(kFirstHorizontalPair, t1, source_texture, dest, src, Chain::kClear | Chain::kAddressModes);

  // Pass 2: vertical 12-tap reduction from T1 into T2.
  const float unit = B / t1.height;
  const std::array<float, 4> previous = dest;
  // The size is read back from the rectangle just drawn, in texels of T1. This time the width is
  // kept and the height reduced.
  w = Trunc((previous[2] - previous[0]) * t1.width);
  h = -1 - Trunc(kReduceSizeScale * ((previous[3] - previous[1]) * t1.height));
  dest = {A, A, float(w) / t2.width, float(h) / t2.height};
  src = {A, A + unit * kReduceHalfTexel, A + float(w) / t1.width,
         A + kReduceFootprint * float(h) / t1.height + unit * kReduceHalfTexel};
  // Pass 1 left its offsets in v[0]. Without this reset the vertical taps would also be shifted
  // sideways.
  for (ShaderConstant& r : chain.taps().r) r.v[0] = r.v[1] = A;
  for (uint32_t i = 0; i < kReduceTaps.size(); ++i) chain.taps().r[i].v[1] = unit * kReduceTaps[i];
  // These two overrides must come after the loop, which would otherwise overwrite them.
  chain.taps().r[5].v[1] = A;
  chain.taps().r[6].v[1] = unit;
  chain.Draw(kFirstVerticalPair, t2, t1.texture, dest, src, Chain::kClear);

  // From here the two targets alternate: s holds the result, d receives the next.
  Target s = t2, d = t1;
  // Call it only after the draw: the source rectangle is measured in texels of s and the
  // destination in texels of d, and the swap exchanges the two.
  auto next = [&](const std::array<float, 4>& destination) {
    dest = destination;
    std::swap(s, d);
  };

  // Passes 3: 3 x 3 reductions while both sides exceed 12 texels.
  if (w > kThirdsLimit) {
    // Together with the test above and the break below, this stops as soon as either side is 12 or
    // less. For example 200 x 120 becomes 66 x 40, 22 x 13 and then 7 x 4.
    while (h > kThirdsLimit) {
      w /= 3;
      h /= 3;
      const float bx = B / s.width, by = B / s.height;
      // The source covers 3 * w by 3 * h texels, so the remainder of the division is left out: 200
      // columns reduce to 66 and the last 2 are not covered.
      src = {dest[0] + bx, dest[1] + by, dest[0] + float(3 * w) / s.width + bx, dest[1] + float(3 * h) / s.height + by};
      TexelOffsets3x3(0, uint32_t(s.width), uint32_t(s.height), chain.taps_address());
      const std::array<float, 4> reduced = {A, A, float(w) / d.width, float(h) / d.height};
      chain.Draw(kThirdsPair, d, s.texture, reduced, src, 0);
      next(reduced);
      if (w <= kThirdsLimit) break;
    }
  }

  // Passes 4 and 5: averages down to one column, then to one row.
  for (const bool horizontal : {true, false}) {
    // A reference, so that storing the reduced count in n also updates the w or h used for the
    // rectangles below. A side of 40 goes 20, 10, 1; a side already at 1 is skipped.
    int32_t& n = horizontal ? w : h;
    while (n > 1) {
      // A step may use fewer taps than the one before. After ten taps, a step with four would
      // otherwise upload six stale weights as well.
      chain.ClearConstants();
      const float extent = horizontal ? s.width : s.height;
      int32_t reduced;
      float step;
      if (uint32_t(n) < kAverageTapLimit) {
        for (int32_t i = 0; i < n; ++i) {
          ShaderConstant& tap = chain.taps().r[i];
          (horizontal ? tap.v[0] : tap.v[1]) = float(i) / extent;
          chain.weights().r[i].v[0] = B / float(n);
        }
        reduced = 1;
        step = A;
      } else {
        ShaderConstant &tap0 = chain.taps().r[0], &tap1 = chain.taps().r[1];
        (horizontal ? tap0.v[0] : tap0.v[1]) = A;
        (horizontal ? tap1.v[0] : tap1.v[1]) = B / extent;
        chain.weights().r[0].v[0] = kReduceHalvingWeight;
        chain.weights().r[1].v[0] = kReduceHalvingWeight;
        reduced = n / 2;
        step = kReduceHalvingStep;
      }
      // Must precede the rectangles: the destination needs the reduced count, and step turns that
      // count back into a span of the source.
      n = reduced;
      const std::array<float, 4> destination = {A, A, float(w) / d.width, float(h) / d.height};
      if (horizontal) {
        src = {dest[0], dest[1], dest[0] + step * float(w) / s.width, dest[1] + float(h) / s.height};
      } else {
        // Only one column is left by now, so both horizontal edges sit at the same point inside
        // it.
        const float centre = dest[0] + kReduceHalvingWeight / s.width;
        src = {centre, dest[1], centre, dest[1] + step * float(h) / s.height};
      }
      chain.Draw(kAveragePair, d, s.texture, destination, src, Chain::kWeights);
      next(destination);
    }
  }

  // The last pass: the one texel and the persistent texel's previous value into the persistent one.
  const uint32_t device = chain.device();
  // After the last swap s and dest describe the final texel. Equal source edges make the whole
  // quad sample that one point.
  const float px = dest[0] + kReduceHalvingWeight / s.width, py = dest[1] + kReduceHalvingWeight / s.height;
  TextureTargetBegin(persistent.render_texture, 0);
  ShaderPairBind(device_record, kPersistentPair);
  SamplerBind(device, 0, s.texture, 0, 0);
  SamplerBind(device, 1, persistent.texture, 0, 0);
  chain.Quad(persistent, {A, A, B, B}, {px, py, px, py});
  // Both textures are unbound before the resolve, since sampler 1 still holds the persistent
  // texture that the resolve writes.
  console::GpuSetTexture(device, 0, 0);
  console::GpuSetTexture(device, 1, 0);
  RttResolveUsedArea(persistent.render_texture, 1, chain.destination());
}

}  // namespace tarn::render
