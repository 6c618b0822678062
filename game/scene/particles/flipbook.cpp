/*
 * Works out which cells of a texture grid a sprite shows at a given moment. FlipbookStep turns
 * time or age into a position within the sequence, FlipbookFrameCell turns that into a cell and a
 * fraction, and FlipbookCellRect turns the cell into texture coordinates.
 */
#include "game/core/guest_ref.h"
#include "game/math/float_util.h"
#include "game/render/effects/batch_source.h"
#include "game/scene/particles/particle_constants.h"
#include "game/scene/particles/sprite_quad.h"

namespace tarn::scene {

namespace {

using core::GuestRef;
using render::BatchSource;

constexpr FlipbookRect kWholeTexture = {kZeroConstant, kOneConstant, kZeroConstant, kOneConstant};

}  // namespace

// With 16 frames on a 4 by 4 grid, position 0.4 gives 6.4: frame 6, row 1, column 2, and a
// fraction of 0.4 towards the next frame.
FlipbookCell FlipbookFrameCell(uint32_t source, float position) {
  const BatchSource& src = GuestRef<BatchSource>(source);
  const float n = float(src.flip_frames);
  const float scaled = n * position;
  const int32_t i = math::TruncateToInt32Saturated(scaled);
  const int32_t rows = src.flip_rows, cols = src.flip_columns;
  const float cells = float(rows * cols);
  const int32_t row = math::TruncateToInt32Saturated((float(i) / cells) * float(rows));
  // Wrapping arithmetic: a saturated row must not overflow.
  const int32_t column = int32_t(uint32_t(i) - uint32_t(cols) * uint32_t(row));
  return {column, row, scaled - float(i)};
}

FlipbookRect FlipbookCellRect(uint32_t source, int32_t column, int32_t row) {
  const BatchSource& src = GuestRef<BatchSource>(source);
  const float cols = float(src.flip_columns), rows = float(src.flip_rows);
  const float c = float(column), r = float(row);
  // Rows count down from the top while the coordinate grows upwards, hence the subtraction from
  // one. Column 2, row 1 of a 4 by 4 grid gives 0.5 to 0.75 both ways.
  return {c / cols, (c + kOneConstant) / cols, kOneConstant - (r + kOneConstant) / rows, kOneConstant - r / rows};
}

FlipbookFrames FlipbookStep(uint32_t source, float time, uint8_t start_frame, float age) {
  FlipbookFrames f{kWholeTexture, kWholeTexture, kZeroConstant};
  const BatchSource& src = GuestRef<BatchSource>(source);
  const uint32_t flags = src.flags;
  if (!(flags & kFlipbookOn)) return f;
  const float n = float(src.flip_frames);
  float p, q;
  if (flags & kFlipbookLooping) {
    const float loop = src.flip_loop_time;
    const float inverse = kOneConstant / loop;
    // The start frame becomes a time shift: frame 4 of 16 in a loop of 2 adds 0.5. Time 3.9 then
    // becomes 4.4, two whole loops drop out, and p is 0.2.
    const float shifted = time + (loop * float(start_frame)) / n;
    const float loops = float(math::TruncateToInt32Saturated(shifted * inverse));
    p = (shifted - loops * loop) * inverse;
    q = p + kOneConstant / n;
    // Wraps round, so the last frame blends into the first.
    if (q >= kOneConstant) q -= kOneConstant;
  } else {
    p = age;
    q = age + kOneConstant / n;
    // Without looping there is no frame after the last, so q is held at a fixed limit instead of
    // wrapping.
    if (kNextFrameLimit - q < 0.0f) q = float(kNextFrameClamp);
  }
  const FlipbookCell cell = FlipbookFrameCell(source, p);
  f.current = FlipbookCellRect(source, cell.column, cell.row);
  f.blend = cell.fraction;
  // Without this flag the next rectangle stays the whole texture.
  if (flags & kFlipbookNextFrame) {
    const FlipbookCell next = FlipbookFrameCell(source, q);
    f.next = FlipbookCellRect(source, next.column, next.row);
  }
  return f;
}

}  // namespace tarn::scene
