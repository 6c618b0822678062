// Effect kinds 10 to 28: one short-lived particle per record, each kind straight-line arithmetic on
// its draws. Where the console fuses (b + a×r, b − a×r, a×r − b) the result is rounded once; a
// product kept apart is rounded first and may be shared by two fields. A rate is (end − start) ×
// inv; a field that keeps its value still stores (start − start) × inv, which is NaN for an
// infinite start, as on the console.
#include <cstdint>

#include "game/math/float_util.h"
#include "game/render/effects/effect_spawn.h"

namespace tarn::render {
namespace {

// The frame count has to stay the product of the two grid sides, 2 × 2 = 4, since SetFrames stores
// all three.
constexpr uint8_t kFourFrames = 4;
constexpr uint8_t kFrameGridSide = 2;

// b + a×r and a×r − b, rounded once.
float PlusProduct(float b, float a, float r) { return math::FusedMultiplyAdd(a, r, b); }
// Negating b inside the fused add gives a×r - b with one rounding. FusedRate passes the start as
// b, so the end is never rounded by itself.
float ProductMinus(float a, float r, float b) { return math::FusedMultiplyAdd(a, r, -b); }
// b − a×r as the console's negated fused subtract: an exact zero comes out as −0.0.
float MinusProduct(float b, float a, float r) { return math::FusedNegativeMultiplySubtract(a, r, b); }

// The difference is rounded before it is scaled: from 2 to 5 with an inv of 0.5 gives 1.5. End
// comes first in the argument list, and swapping the two would turn growth into shrinking.
float Rate(float end, float start, float inv) { return (end - start) * inv; }
// Stands for a field whose end equals its start. Writing a plain 0 instead would give the same
// result for finite values only.
float KeptRate(float start, float inv) { return (start - start) * inv; }
// An end a×r fused into its difference with the start.
float FusedRate(float a, float r, float start, float inv) { return ProductMinus(a, r, start) * inv; }

// Stores the life and gives inv; a zero life is not checked (inv is then infinite).
float SetLife(EffectRecord& rec, float life) {
  // Must run before any rate is formed, since its result is the factor for all of them.
  rec.lifetime = life;
  return TitleK(0x8209A484) / life;
}
// Arguments come in pairs, value then rate, one pair per axis. A kind that stays square passes the
// same pair twice; one that is square only at birth passes one size with two rates.
void SetSize(EffectRecord& rec, float x, float rate_x, float y, float rate_y) {
  rec.size[0] = x;
  rec.growth[0] = rate_x;
  rec.size[1] = y;
  rec.growth[1] = rate_y;
}
// Alpha is set apart from the colour because the brightness factor does not apply to it.
void SetAlpha(EffectRecord& rec, float alpha, float rate) {
  rec.colour[3] = alpha;
  rec.fade_rate = rate;
}
// Takes finished channels: the callers have already multiplied in the brightness, so it must not
// be applied here again.
void SetColour(EffectRecord& rec, float red, float green, float blue) {
  rec.colour[0] = red;
  rec.colour[1] = green;
  rec.colour[2] = blue;
}
// The start velocity is given in the request's frame.
void SetVelocity(const EffectSpawnFrame& f, EffectRecord& rec, float x, float y, float z) {
  // The store has to come before the turn, which reads the velocity back from the record and
  // writes it there again.
  rec.velocity[0] = x;
  rec.velocity[1] = y;
  rec.velocity[2] = z;
  EffectVelocityRotate(rec, f.m);
}
// Takes the address of the constant, not its value; the lookup happens here.
void CopyDamping(EffectRecord& rec, uint32_t address) { rec.damping = TitleK(address); }
// Stores each start beside its rate. Unlike the velocity, the vector is not turned by the
// request's matrix, so its axes are not those of the stored velocity.
void SetMotionVector(EffectRecord& rec, float x, float rate_x, float y, float rate_y, float z, float rate_z) {
  rec.acceleration[0] = x;
  rec.acceleration_change[0] = rate_x;
  rec.acceleration[1] = y;
  rec.acceleration_change[1] = rate_y;
  rec.acceleration[2] = z;
  rec.acceleration_change[2] = rate_z;
}
// The second argument is a rate already scaled by inv, so a kept spin still needs KeptRate from
// the caller.
void SetSpin(EffectRecord& rec, float spin, float rate) {
  rec.spin_rate = spin;
  rec.spin_acceleration = rate;
}
// Four texture frames on a 2×2 grid, starting at a random phase of the frame time.
void SetFrames(EffectRecord& rec, float frame_time, float r9) {
  // The phase is a share of the period: a frame time of 0.5 and a draw of 0.5 start the particle
  // at 0.25. A zero frame time gives a zero phase for any finite draw.
  rec.animation_period = frame_time;
  rec.frame_count = kFourFrames;
  rec.columns = kFrameGridSide;
  rec.rows = kFrameGridSide;
  rec.frame_phase = frame_time * r9;
}
// Has to be the last step of a kind, because the kinds read f.R(k) up to the end and count k from
// the start of their own draws. The count is the highest index read plus one: 10 where R(9) feeds
// the frames, otherwise 9.
void KindEnd(EffectSpawnFrame& f, EffectRecord& rec, uint32_t draws, uint32_t flag_word) {
  f.Advance(draws);
  rec.flags |= flag_word;
}

}  // namespace

// Sets the pattern that kinds 11 to 28 share: R(0) gives the life, R(1) the sizes, R(2) alpha and
// colour, R(3) brightness, R(4) to R(6) velocity and motion vector, R(7) spin, R(8) the angle, and
// R(9) the frame phase where there is one. Reading an index again yields the same draw, so the
// order in which arguments are evaluated does not matter.
void EffectKind10(EffectSpawnFrame& f, EffectRecord& rec) {
  const float life = f.sz * PlusProduct(TitleK(0x8209ADB0), TitleK(0x8209A474), f.R(0));
  const float inv = SetLife(rec, life);
  const float size_x = f.sx * MinusProduct(TitleK(0x82043CD4), TitleK(0x8209ADCC), f.R(1));
  const float size_y = f.sx * MinusProduct(TitleK(0x8209B45C), TitleK(0x8209B460), f.R(1));
  // Both axes are held, so the particle keeps its first size for its whole life.
  SetSize(rec, size_x, KeptRate(size_x, inv), size_y, KeptRate(size_y, inv));
  const float alpha = PlusProduct(TitleK(0x8209A484), TitleK(0x8209A474), f.R(2));
  // Alpha is held as well. This is the one kind from 10 to 28 without a fade; the others run alpha
  // to an end value.
  SetAlpha(rec, alpha, KeptRate(alpha, inv));
  const float bright = PlusProduct(TitleK(0x82043FAC), TitleK(0x8209A474), f.R(3));
  // R(2) drives the three channels with one slope each, so the draw shifts the hue, while the
  // common factor from R(3) changes only the brightness.
  SetColour(rec, MinusProduct(TitleK(0x8209A484), TitleK(0x8209B458), f.R(2)) * bright,
            MinusProduct(TitleK(0x8209A484), TitleK(0x8209B454), f.R(2)) * bright,
            MinusProduct(TitleK(0x8209A484), TitleK(0x8209B46C), f.R(2)) * bright);
  SetVelocity(f, rec, f.sy * MinusProduct(TitleK(0x8209A484), TitleK(0x8209ADB0), f.R(4)),
              f.sy * MinusProduct(TitleK(0x8209AE08), TitleK(0x8204EFD4), f.R(5)),
              f.sy * MinusProduct(TitleK(0x8209A484), TitleK(0x8209ADB0), f.R(6)));
  CopyDamping(rec, 0x8209B4B0);
  const float mx = TitleK(0x8209A474) * f.R(4), my = TitleK(0x8209A474) * f.R(5);
  const float mz = MinusProduct(TitleK(0x8209ADFC), TitleK(0x8209B180), f.R(6));
  // Only z changes. Its start and end are two different lines in R(6), so the draw also decides
  // how far it travels.
  SetMotionVector(rec, mx, KeptRate(mx, inv), my, KeptRate(my, inv), mz,
                  Rate(MinusProduct(TitleK(0x8209B44C), TitleK(0x8209B450), f.R(6)), mz, inv));
  const float spin = MinusProduct(TitleK(0x8209A470), TitleK(0x820427A4), f.R(7));
  // The spin runs towards the draw times the constant at 0x8209A474, and that product is fused
  // into the difference rather than rounded first.
  SetSpin(rec, spin, FusedRate(TitleK(0x8209A474), f.R(7), spin, inv));
  rec.angle = TitleK(0x8209B134) * f.R(8);
  SetFrames(rec, TitleK(0x8209B448), f.R(9));
  KindEnd(f, rec, 10, 0xC7000002);
}

// The life is a constant times sz times (1 + draw), so a draw of 1 doubles the life of a draw of
// 0. The nesting of the products fixes where rounding happens; regrouping them could change the
// last bit.
void EffectKind11(EffectSpawnFrame& f, EffectRecord& rec) {
  const float inv = SetLife(rec, TitleK(0x8209AE90) * (f.sz * (TitleK(0x8209A484) + f.R(0))));
  const float size_x = f.sx * PlusProduct(TitleK(0x8209AE90), TitleK(0x8209A474), f.R(1));
  const float size_y = f.sx * (TitleK(0x8209B168) * (TitleK(0x8209A484) + f.R(1)));
  // Each axis has its own start and its own end, so the proportions shift during the life.
  SetSize(rec, size_x, Rate(f.sx * PlusProduct(TitleK(0x8209ADB0), TitleK(0x82043FAC), f.R(1)), size_x, inv), size_y,
          Rate(f.sx * PlusProduct(TitleK(0x8209A484), TitleK(0x8209AE90), f.R(1)), size_y, inv));
  const float alpha = TitleK(0x820427A4) * (TitleK(0x8209A484) + f.R(2));
  SetAlpha(rec, alpha, FusedRate(TitleK(0x8209A474), f.R(2), alpha, inv));
  const float bright = PlusProduct(TitleK(0x82043FAC), TitleK(0x8209A474), f.R(3));
  const float tint = PlusProduct(TitleK(0x8209B440), TitleK(0x8209B444), f.R(2));
  // One tint goes to all three channels, which makes the particle grey. Each product has the same
  // operands, so the channels are exactly equal.
  SetColour(rec, tint * bright, tint * bright, tint * bright);
  // x and z use a bare constant minus the draw. That is a single subtraction with one rounding, so
  // no fused helper is needed.
  SetVelocity(f, rec, f.sy * (TitleK(0x82043FAC) - f.R(4)),
              f.sy * MinusProduct(TitleK(0x8209A468), TitleK(0x8209A468), f.R(5)),
              f.sy * (TitleK(0x82043FAC) - f.R(6)));
  CopyDamping(rec, 0x8209AE90);
  const float spin = TitleK(0x8209A474) * f.R(7);
  // Spin is held at its start; there is no motion vector, and the flag word ends in 1 rather than
  // the 2 seen in kinds that set one.
  SetSpin(rec, spin, KeptRate(spin, inv));
  rec.angle = TitleK(0x8209A474) * f.R(8);
  KindEnd(f, rec, 9, 0x00010211);
}

// Square throughout: one size and one rate are computed and given to both axes, so the two cannot
// drift apart.
void EffectKind12(EffectSpawnFrame& f, EffectRecord& rec) {
  const float inv = SetLife(rec, f.sz * PlusProduct(TitleK(0x8209ADB0), TitleK(0x8209AE08), f.R(0)));
  const float size = f.sx * PlusProduct(TitleK(0x8209AE90), TitleK(0x8209A474), f.R(1));
  const float size_rate = Rate(f.sx * PlusProduct(TitleK(0x8209A484), TitleK(0x8209ADB0), f.R(1)), size, inv);
  SetSize(rec, size, size_rate, size, size_rate);
  const float alpha = TitleK(0x8209A470) * (TitleK(0x8209A484) + f.R(2));
  SetAlpha(rec, alpha, FusedRate(TitleK(0x8209A474), f.R(2), alpha, inv));
  const float bright = PlusProduct(TitleK(0x82043FAC), TitleK(0x8209A474), f.R(3));
  SetColour(rec, PlusProduct(TitleK(0x8209B438), TitleK(0x8209B43C), f.R(2)) * bright,
            PlusProduct(TitleK(0x8209B430), TitleK(0x8209B434), f.R(2)) * bright,
            PlusProduct(TitleK(0x8209B428), TitleK(0x8209B42C), f.R(2)) * bright);
  SetVelocity(f, rec, f.sy * MinusProduct(TitleK(0x8209A484), TitleK(0x8209ADB0), f.R(4)),
              f.sy * MinusProduct(TitleK(0x8209A468), TitleK(0x8209A468), f.R(5)),
              f.sy * MinusProduct(TitleK(0x8209A484), TitleK(0x8209ADB0), f.R(6)));
  CopyDamping(rec, 0x8209AE90);
  // Base and slope are the same constant, so the start of x falls to zero as R(4) reaches 1; z
  // does the same with R(6) and its own constant.
  const float mx = MinusProduct(TitleK(0x8209AE90), TitleK(0x8209AE90), f.R(4));
  const float my = TitleK(0x8209A474) * f.R(5);
  const float mz = MinusProduct(TitleK(0x8209A470), TitleK(0x8209A470), f.R(6));
  // The ends of x and z are rounded products that are then subtracted. FusedRate would skip that
  // first rounding and might give another last bit.
  SetMotionVector(rec, mx, Rate(TitleK(0x8209A474) * f.R(4), mx, inv), my, KeptRate(my, inv), mz,
                  Rate(TitleK(0x8209A474) * f.R(6), mz, inv));
  const float spin = MinusProduct(TitleK(0x8209A470), TitleK(0x820427A4), f.R(7));
  SetSpin(rec, spin, FusedRate(TitleK(0x8209A474), f.R(7), spin, inv));
  rec.angle = TitleK(0x8209B134) * f.R(8);
  KindEnd(f, rec, 9, 0xC0000212);
}

// Also square for its whole life, like kind 12, but with a colour, size and speed range of its
// own.
void EffectKind13(EffectSpawnFrame& f, EffectRecord& rec) {
  const float inv = SetLife(rec, f.sz * PlusProduct(TitleK(0x8209A484), TitleK(0x8204EFD4), f.R(0)));
  const float size = f.sx * PlusProduct(TitleK(0x82043CC0), TitleK(0x8209A474), f.R(1));
  const float size_rate = Rate(f.sx * PlusProduct(TitleK(0x8209B424), TitleK(0x82043CD0), f.R(1)), size, inv);
  SetSize(rec, size, size_rate, size, size_rate);
  const float alpha = TitleK(0x8209A470) * (TitleK(0x8209A484) + f.R(2));
  SetAlpha(rec, alpha, FusedRate(TitleK(0x8209A474), f.R(2), alpha, inv));
  // The factor is computed once and reused, so all three channels carry the same rounded
  // brightness.
  const float bright = PlusProduct(TitleK(0x82043FAC), TitleK(0x8209A474), f.R(3));
  SetColour(rec, PlusProduct(TitleK(0x8209B458), TitleK(0x8209B420), f.R(2)) * bright,
            PlusProduct(TitleK(0x8209B418), TitleK(0x8209B41C), f.R(2)) * bright,
            PlusProduct(TitleK(0x8209B410), TitleK(0x8209B414), f.R(2)) * bright);
  // x and z share their constants but take different draws, so the sideways spread is alike on
  // both axes without being equal. y has a line of its own that reaches zero at a draw of 1.
  SetVelocity(f, rec, f.sy * MinusProduct(TitleK(0x8209ADB0), TitleK(0x8209AE08), f.R(4)),
              f.sy * MinusProduct(TitleK(0x8209B40C), TitleK(0x8209B40C), f.R(5)),
              f.sy * MinusProduct(TitleK(0x8209ADB0), TitleK(0x8209AE08), f.R(6)));
  CopyDamping(rec, 0x8209AE90);
  const float mx = TitleK(0x8209A474) * f.R(4), my = TitleK(0x8209A474) * f.R(5);
  const float mz = MinusProduct(TitleK(0x8209AFF0), TitleK(0x82043CC8), f.R(6));
  // x and y are held, and z moves from its start to the draw times the constant at 0x8209A474.
  SetMotionVector(rec, mx, KeptRate(mx, inv), my, KeptRate(my, inv), mz, Rate(TitleK(0x8209A474) * f.R(6), mz, inv));
  const float spin = MinusProduct(TitleK(0x8209A470), TitleK(0x820427A4), f.R(7));
  SetSpin(rec, spin, FusedRate(TitleK(0x8209A474), f.R(7), spin, inv));
  rec.angle = TitleK(0x8209B134) * f.R(8);
  KindEnd(f, rec, 9, 0xC0000212);
}

// The start sizes follow the same formulas as in kind 11; only the ends differ. A change meant for
// both kinds has to be made in each, as nothing is shared between them.
void EffectKind14(EffectSpawnFrame& f, EffectRecord& rec) {
  const float inv = SetLife(rec, f.sz * PlusProduct(TitleK(0x8209AE90), TitleK(0x8209B4E8), f.R(0)));
  const float size_x = f.sx * PlusProduct(TitleK(0x8209AE90), TitleK(0x8209A474), f.R(1));
  const float size_y = f.sx * (TitleK(0x8209B168) * (TitleK(0x8209A484) + f.R(1)));
  SetSize(rec, size_x, Rate(f.sx * (TitleK(0x8209ADB0) + f.R(1)), size_x, inv), size_y,
          Rate(f.sx * PlusProduct(TitleK(0x8209A484), TitleK(0x82043FAC), f.R(1)), size_y, inv));
  const float alpha = TitleK(0x820427A4) * (TitleK(0x8209A484) + f.R(2));
  // Alpha starts at a constant times (1 + R(2)), so a draw of 1 starts at twice the alpha of a
  // draw of 0.
  SetAlpha(rec, alpha, FusedRate(TitleK(0x8209A474), f.R(2), alpha, inv));
  const float bright = PlusProduct(TitleK(0x82043FAC), TitleK(0x8209A474), f.R(3));
  SetColour(rec, PlusProduct(TitleK(0x8209B408), TitleK(0x8209B458), f.R(2)) * bright,
            PlusProduct(TitleK(0x8209B400), TitleK(0x8209B404), f.R(2)) * bright,
            PlusProduct(TitleK(0x8209B3F8), TitleK(0x8209B3FC), f.R(2)) * bright);
  SetVelocity(f, rec, f.sy * MinusProduct(TitleK(0x8209ADB0), TitleK(0x8209AE08), f.R(4)),
              f.sy * MinusProduct(TitleK(0x8209A468), TitleK(0x8209B530), f.R(5)),
              f.sy * MinusProduct(TitleK(0x8209ADB0), TitleK(0x8209AE08), f.R(6)));
  CopyDamping(rec, 0x82043D2C);
  const float spin = TitleK(0x8209A474) * f.R(7);
  // The held spin and the angle both use the constant at 0x8209A474 as their factor, and no motion
  // vector is written.
  SetSpin(rec, spin, KeptRate(spin, inv));
  rec.angle = TitleK(0x8209A474) * f.R(8);
  KindEnd(f, rec, 9, 0x00010211);
}

// Needs all ten draws. The x size takes its base from the frame's g_8264b4d4 instead of a title
// constant, so that frame value must be set before the kind runs.
void EffectKind15(EffectSpawnFrame& f, EffectRecord& rec) {
  const float inv = SetLife(rec, f.sz * PlusProduct(TitleK(0x8209A484), TitleK(0x8209A474), f.R(0)));
  const float size_x = f.sx * PlusProduct(f.g_8264b4d4, TitleK(0x8209B3F4), f.R(1));
  const float size_y = f.sx * PlusProduct(TitleK(0x82043CD4), TitleK(0x820446DC), f.R(1));
  SetSize(rec, size_x, KeptRate(size_x, inv), size_y, KeptRate(size_y, inv));
  const float alpha_end = TitleK(0x8209A474) * f.R(2);
  // Start is end plus a constant, so the fall over the life is that constant whatever the draw, up
  // to rounding. With a constant of 0.5 and an end of 0.25 the start is 0.75, and an inv of 0.5
  // gives a rate of -0.25.
  const float alpha = TitleK(0x8209AE44) + alpha_end;
  SetAlpha(rec, alpha, Rate(alpha_end, alpha, inv));
  const float bright = PlusProduct(TitleK(0x82043FAC), TitleK(0x8209A474), f.R(3));
  SetColour(rec, MinusProduct(TitleK(0x8209B3EC), TitleK(0x8209B3F0), f.R(2)) * bright,
            MinusProduct(TitleK(0x8209B3E4), TitleK(0x8209B3E8), f.R(2)) * bright,
            MinusProduct(TitleK(0x8209B3DC), TitleK(0x8209B3E0), f.R(2)) * bright);
  SetVelocity(f, rec, f.sy * MinusProduct(TitleK(0x8209A484), TitleK(0x8209ADB0), f.R(4)),
              f.sy * MinusProduct(TitleK(0x8209AF80), TitleK(0x8209AE08), f.R(5)),
              f.sy * MinusProduct(TitleK(0x8209A484), TitleK(0x8209ADB0), f.R(6)));
  CopyDamping(rec, 0x82043CD4);
  const float mx = TitleK(0x8209A474) * f.R(4), my = TitleK(0x8209A474) * f.R(5);
  const float mz = MinusProduct(TitleK(0x8209ADC0), TitleK(0x8209AE44), f.R(6));
  // The end of z has its own base and slope in R(6), so it is neither held nor run to the small
  // product that kind 13 uses.
  SetMotionVector(rec, mx, KeptRate(mx, inv), my, KeptRate(my, inv), mz,
                  Rate(MinusProduct(TitleK(0x8209B3D4), TitleK(0x8209B3D8), f.R(6)), mz, inv));
  const float spin = MinusProduct(TitleK(0x8209A484), TitleK(0x8209ADB0), f.R(7));
  SetSpin(rec, spin, FusedRate(TitleK(0x8209A474), f.R(7), spin, inv));
  rec.angle = TitleK(0x8209B134) * f.R(8);
  // The period is the constant at 0x8209A474, the one kind 4 also uses for its four frames.
  SetFrames(rec, TitleK(0x8209A474), f.R(9));
  KindEnd(f, rec, 10, 0xC5000202);
}

// Square for its whole life, with an end size that adds the bare draw to a constant.
void EffectKind16(EffectSpawnFrame& f, EffectRecord& rec) {
  const float inv = SetLife(rec, f.sz * PlusProduct(TitleK(0x8209B180), TitleK(0x8209A474), f.R(0)));
  const float size = f.sx * PlusProduct(TitleK(0x82043FAC), TitleK(0x8209A474), f.R(1));
  const float size_rate = Rate(f.sx * (TitleK(0x8209ADB0) + f.R(1)), size, inv);
  SetSize(rec, size, size_rate, size, size_rate);
  const float alpha_end = TitleK(0x8209A474) * f.R(2);
  // Built like the alpha of kind 15 from the end value, so alpha_end has to be computed first and
  // is used twice.
  const float alpha = TitleK(0x8209A484) + alpha_end;
  SetAlpha(rec, alpha, Rate(alpha_end, alpha, inv));
  const float bright = PlusProduct(TitleK(0x82043FAC), TitleK(0x8209A474), f.R(3));
  SetColour(rec, MinusProduct(TitleK(0x8209A484), TitleK(0x8209B3D0), f.R(2)) * bright,
            MinusProduct(TitleK(0x8209A484), TitleK(0x8209B3CC), f.R(2)) * bright,
            MinusProduct(TitleK(0x8209A484), TitleK(0x8209B3C8), f.R(2)) * bright);
  // The slope of y comes from the frame's g_825f9af0, while x and z are plain differences that
  // change sign where the draw passes the constant.
  SetVelocity(f, rec, f.sy * (TitleK(0x82043FAC) - f.R(4)),
              f.sy * MinusProduct(TitleK(0x8209B3C4), f.g_825f9af0, f.R(5)), f.sy * (TitleK(0x82043FAC) - f.R(6)));
  CopyDamping(rec, 0x8209AD80);
  const float mx = TitleK(0x8209A474) * f.R(4), my = TitleK(0x8209A474) * f.R(5);
  const float mz = MinusProduct(TitleK(0x8209ACF4), TitleK(0x8204EFD4), f.R(6));
  // x and y are held; z runs between two lines in the same draw R(6).
  SetMotionVector(rec, mx, KeptRate(mx, inv), my, KeptRate(my, inv), mz,
                  Rate(MinusProduct(TitleK(0x8209AF2C), TitleK(0x8209B530), f.R(6)), mz, inv));
  const float spin = MinusProduct(TitleK(0x8209A470), TitleK(0x820427A4), f.R(7));
  SetSpin(rec, spin, FusedRate(TitleK(0x8209A474), f.R(7), spin, inv));
  rec.angle = TitleK(0x8209B134) * f.R(8);
  KindEnd(f, rec, 9, 0xC0000212);
}

// Scales its life as kind 11 does, but with other sizes. The two axes begin and end on separate
// lines in R(1), so the draw changes the shape as well as the scale.
void EffectKind17(EffectSpawnFrame& f, EffectRecord& rec) {
  const float inv = SetLife(rec, TitleK(0x8209AE90) * (f.sz * (TitleK(0x8209A484) + f.R(0))));
  const float size_x = f.sx * PlusProduct(TitleK(0x8209A484), TitleK(0x8209A474), f.R(1));
  const float size_y = f.sx * PlusProduct(TitleK(0x8209AE90), TitleK(0x8209AD80), f.R(1));
  SetSize(rec, size_x, Rate(f.sx * (TitleK(0x8204EFD4) + f.R(1)), size_x, inv), size_y,
          Rate(f.sx * PlusProduct(TitleK(0x8209B548), TitleK(0x8209AE90), f.R(1)), size_y, inv));
  // The alpha base is read from the frame's g_82649900, which no other kind from 1 to 28 uses, so
  // a change to that value shows here alone among them.
  const float alpha = MinusProduct(f.g_82649900, TitleK(0x8209B3A8), f.R(2));
  SetAlpha(rec, alpha, FusedRate(TitleK(0x8209A474), f.R(2), alpha, inv));
  const float bright = PlusProduct(TitleK(0x82043FAC), TitleK(0x8209A474), f.R(3));
  SetColour(rec, PlusProduct(TitleK(0x8209B3BC), TitleK(0x8209B3C0), f.R(2)) * bright,
            PlusProduct(TitleK(0x8209B3B4), TitleK(0x8209B3B8), f.R(2)) * bright,
            PlusProduct(TitleK(0x8209B3AC), TitleK(0x8209B3B0), f.R(2)) * bright);
  // x and z start from one title constant, y from the frame's g_825f9af0.
  SetVelocity(f, rec, f.sy * MinusProduct(TitleK(0x8209B4B4), TitleK(0x8209AE44), f.R(4)),
              f.sy * MinusProduct(f.g_825f9af0, TitleK(0x8209AE9C), f.R(5)),
              f.sy * MinusProduct(TitleK(0x8209B4B4), TitleK(0x8209AE44), f.R(6)));
  CopyDamping(rec, 0x8209AD80);
  const float spin = TitleK(0x8209A474) * f.R(7);
  SetSpin(rec, spin, KeptRate(spin, inv));
  rec.angle = TitleK(0x8209A474) * f.R(8);
  KindEnd(f, rec, 9, 0x00010211);
}

// Each axis grows from its own start to its own end; the y start uses the same formula as kinds 11
// and 14.
void EffectKind18(EffectSpawnFrame& f, EffectRecord& rec) {
  const float inv = SetLife(rec, f.sz * PlusProduct(TitleK(0x820427A4), TitleK(0x82043D2C), f.R(0)));
  const float size_x = f.sx * PlusProduct(TitleK(0x8209AE90), TitleK(0x8209A474), f.R(1));
  const float size_y = f.sx * (TitleK(0x8209B168) * (TitleK(0x8209A484) + f.R(1)));
  SetSize(rec, size_x, Rate(f.sx * PlusProduct(TitleK(0x8209B180), TitleK(0x82043FAC), f.R(1)), size_x, inv), size_y,
          Rate(f.sx * PlusProduct(TitleK(0x82043FAC), TitleK(0x8209B4E8), f.R(1)), size_y, inv));
  const float alpha = TitleK(0x820427A4) * (TitleK(0x8209A484) + f.R(2));
  // Shared by the fade and by the blue channel below. Changing the alpha end therefore also shifts
  // the colour.
  const float alpha_end = TitleK(0x8209A474) * f.R(2);
  SetAlpha(rec, alpha, Rate(alpha_end, alpha, inv));
  const float bright = PlusProduct(TitleK(0x82043FAC), TitleK(0x8209A474), f.R(3));
  // Red and green have their own base and slope in R(2), while blue is a constant plus the rounded
  // alpha end.
  SetColour(rec, PlusProduct(TitleK(0x8209B3A0), TitleK(0x8209B3A4), f.R(2)) * bright,
            PlusProduct(TitleK(0x8209B398), TitleK(0x8209B39C), f.R(2)) * bright,
            (TitleK(0x8209A484) + alpha_end) * bright);
  SetVelocity(f, rec, f.sy * MinusProduct(TitleK(0x82043D2C), TitleK(0x82043CD0), f.R(4)),
              f.sy * MinusProduct(TitleK(0x8209A468), TitleK(0x8209B530), f.R(5)),
              f.sy * MinusProduct(TitleK(0x82043D2C), TitleK(0x82043CD0), f.R(6)));
  CopyDamping(rec, 0x8209AE90);
  const float spin = TitleK(0x8209A474) * f.R(7);
  SetSpin(rec, spin, KeptRate(spin, inv));
  rec.angle = TitleK(0x8209A474) * f.R(8);
  KindEnd(f, rec, 9, 0x00010211);
}

// Square for its whole life: the single rate is handed to both axes.
void EffectKind19(EffectSpawnFrame& f, EffectRecord& rec) {
  const float inv = SetLife(rec, f.sz * PlusProduct(TitleK(0x820427A4), TitleK(0x8209B394), f.R(0)));
  const float size = f.sx * PlusProduct(TitleK(0x8209A470), TitleK(0x8209A474), f.R(1));
  const float size_rate = Rate(f.sx * (TitleK(0x8209A484) + f.R(1)), size, inv);
  SetSize(rec, size, size_rate, size, size_rate);
  const float alpha = MinusProduct(TitleK(0x8209A470), TitleK(0x82043CD4), f.R(2));
  const float alpha_end = TitleK(0x8209A474) * f.R(2);
  SetAlpha(rec, alpha, Rate(alpha_end, alpha, inv));
  // The grey level is derived from the alpha end, so the two stay tied; an edit to alpha_end
  // changes the tint too.
  const float tint = TitleK(0x8209A484) + alpha_end;
  const float bright = PlusProduct(TitleK(0x82043FAC), TitleK(0x8209A474), f.R(3));
  SetColour(rec, tint * bright, tint * bright, tint * bright);
  SetVelocity(f, rec, f.sy * MinusProduct(TitleK(0x82043D2C), TitleK(0x82043CD0), f.R(4)),
              f.sy * MinusProduct(TitleK(0x8209A468), TitleK(0x8209B40C), f.R(5)),
              f.sy * MinusProduct(TitleK(0x82043D2C), TitleK(0x82043CD0), f.R(6)));
  CopyDamping(rec, 0x8209AE90);
  const float spin = MinusProduct(TitleK(0x8209A470), TitleK(0x820427A4), f.R(7));
  // The spin changes over the life although there is no motion vector, so this flag word pairs the
  // 0xC0000000 of the spinning kinds with an ending of 1.
  SetSpin(rec, spin, FusedRate(TitleK(0x8209A474), f.R(7), spin, inv));
  rec.angle = TitleK(0x8209B134) * f.R(8);
  KindEnd(f, rec, 9, 0xC0000211);
}

// Life and both start sizes scale with 1 + draw, so a draw of 1 doubles the value of a draw of 0.
// Only x grows; y is held.
void EffectKind20(EffectSpawnFrame& f, EffectRecord& rec) {
  const float inv = SetLife(rec, TitleK(0x8209B484) * (f.sz * (TitleK(0x8209A484) + f.R(0))));
  const float size_x = f.sx * ((TitleK(0x8209A484) + f.R(1)) * TitleK(0x8209AD80));
  const float size_y = f.sx * ((TitleK(0x8209A484) + f.R(1)) * TitleK(0x8209AE60));
  SetSize(rec, size_x, Rate(f.sx * PlusProduct(TitleK(0x8209B45C), TitleK(0x8209B3F4), f.R(1)), size_x, inv), size_y,
          KeptRate(size_y, inv));
  const float alpha_end = TitleK(0x8209A474) * f.R(2);
  const float alpha = TitleK(0x8209A484) + alpha_end;
  SetAlpha(rec, alpha, Rate(alpha_end, alpha, inv));
  // The brightness base is the frame's g_825f9af0 rather than the title constant used by the kinds
  // before it.
  const float bright = PlusProduct(f.g_825f9af0, TitleK(0x8209A474), f.R(3));
  SetColour(rec, PlusProduct(TitleK(0x8209B38C), TitleK(0x8209B390), f.R(2)) * bright,
            PlusProduct(TitleK(0x8209B384), TitleK(0x8209B388), f.R(2)) * bright,
            MinusProduct(TitleK(0x8209A484), TitleK(0x8209B380), f.R(2)) * bright);
  // One rounded product serves velocity z and the motion vector's end.
  const float z_spread = TitleK(0x8204EFD4) * f.R(6);
  // x and z use the same two constants, but x is fused and z subtracts the rounded product. Equal
  // draws can therefore differ in the last bit, and putting z into the fused helper would break
  // the match with the end of the motion vector.
  SetVelocity(f, rec, f.sy * MinusProduct(TitleK(0x8209B180), TitleK(0x8204EFD4), f.R(4)),
              f.sy * MinusProduct(TitleK(0x82045E6C), TitleK(0x8209A468), f.R(5)),
              f.sy * (TitleK(0x8209B180) - z_spread));
  CopyDamping(rec, 0x82043D2C);
  const float mx = TitleK(0x8209A474) * f.R(4), my = TitleK(0x8209A474) * f.R(5), mz = TitleK(0x8209A474) * f.R(6);
  // Reuses z_spread, so the end of z is the velocity's spread seen from another base; x and y are
  // held.
  SetMotionVector(rec, mx, KeptRate(mx, inv), my, KeptRate(my, inv), mz, Rate(TitleK(0x8209ACF4) - z_spread, mz, inv));
  const float spin = TitleK(0x8209A474) * f.R(7);
  SetSpin(rec, spin, KeptRate(spin, inv));
  rec.angle = TitleK(0x8209A474) * f.R(8);
  KindEnd(f, rec, 9, 0x00010212);
}

// Both axes start from one size and then follow separate rates, so the particle is square only at
// birth.
void EffectKind21(EffectSpawnFrame& f, EffectRecord& rec) {
  const float inv = SetLife(rec, f.sz * PlusProduct(TitleK(0x8209B484), TitleK(0x8209A474), f.R(0)));
  const float size = f.sx * MinusProduct(TitleK(0x820446DC), TitleK(0x8204402C), f.R(1));
  SetSize(rec, size, Rate(f.sx * MinusProduct(TitleK(0x8209B548), TitleK(0x82043D2C), f.R(1)), size, inv), size,
          Rate(f.sx * MinusProduct(TitleK(0x8209AE90), TitleK(0x8209B510), f.R(1)), size, inv));
  const float alpha = PlusProduct(TitleK(0x82043CD0), TitleK(0x8209B4E8), f.R(2));
  const float alpha_end = TitleK(0x8209A474) * f.R(2);
  SetAlpha(rec, alpha, Rate(alpha_end, alpha, inv));
  // The slope is a different constant from the one used in kinds 10 to 20, so here R(3) has its
  // own weight in the brightness. Kind 23 also departs from that pattern.
  const float bright = PlusProduct(TitleK(0x8209B530), TitleK(0x8209AE44), f.R(3));
  // Three different shapes for three channels: red adds the alpha end, green subtracts a scaled
  // draw, and blue subtracts the bare draw, which takes it to zero when R(2) is 1.
  SetColour(rec, (TitleK(0x8209A484) + alpha_end) * bright,
            MinusProduct(TitleK(0x8209A484), TitleK(0x8209B498), f.R(2)) * bright,
            (TitleK(0x8209A484) - f.R(2)) * bright);
  // x and z are only a product of the draw and the constant at 0x8209A474, with no base; y alone
  // has a base and a slope.
  SetVelocity(f, rec, f.sy * (TitleK(0x8209A474) * f.R(4)),
              f.sy * MinusProduct(TitleK(0x8204EFD4), TitleK(0x8209B37C), f.R(5)),
              f.sy * (TitleK(0x8209A474) * f.R(6)));
  CopyDamping(rec, 0x8209A470);
  const float spin = TitleK(0x8209A474) * f.R(7);
  SetSpin(rec, spin, KeptRate(spin, inv));
  rec.angle = TitleK(0x8209A474) * f.R(8);
  KindEnd(f, rec, 9, 0x00010211);
}

// Starts at the x size formula of kind 10 on both axes, then lets the axes grow at different
// rates.
void EffectKind22(EffectSpawnFrame& f, EffectRecord& rec) {
  const float inv = SetLife(rec, f.sz * PlusProduct(TitleK(0x820427A4), TitleK(0x8209B378), f.R(0)));
  const float size = f.sx * MinusProduct(TitleK(0x82043CD4), TitleK(0x8209ADCC), f.R(1));
  SetSize(rec, size, Rate(f.sx * PlusProduct(TitleK(0x8209B370), TitleK(0x8209B374), f.R(1)), size, inv), size,
          Rate(f.sx * PlusProduct(TitleK(0x8209B100), TitleK(0x8209B36C), f.R(1)), size, inv));
  // Start and end both depend on R(2) but are separate formulas, so the fall in alpha varies with
  // the draw, unlike in kinds 15 and 16.
  const float alpha = MinusProduct(TitleK(0x820427A4), TitleK(0x8209A470), f.R(2));
  const float alpha_end = TitleK(0x8209A474) * f.R(2);
  SetAlpha(rec, alpha, Rate(alpha_end, alpha, inv));
  const float tint = TitleK(0x8209A484) + alpha_end;
  const float bright = PlusProduct(TitleK(0x82043FAC), TitleK(0x8209A474), f.R(3));
  // Grey again, with the level taken from the alpha end as in kind 19.
  SetColour(rec, tint * bright, tint * bright, tint * bright);
  SetVelocity(f, rec, f.sy * MinusProduct(TitleK(0x8209AE90), TitleK(0x82043FAC), f.R(4)),
              f.sy * MinusProduct(f.g_825f9af0, TitleK(0x8209B368), f.R(5)),
              f.sy * MinusProduct(TitleK(0x8209AE90), TitleK(0x82043FAC), f.R(6)));
  CopyDamping(rec, 0x820427A4);
  const float spin = MinusProduct(TitleK(0x8209A470), TitleK(0x820427A4), f.R(7));
  // The end is fused into the difference, so it is never stored or rounded on its own.
  SetSpin(rec, spin, FusedRate(TitleK(0x8209A474), f.R(7), spin, inv));
  rec.angle = TitleK(0x8209B134) * f.R(8);
  KindEnd(f, rec, 9, 0xC0000211);
}

// Each axis subtracts its draw term at the start as well as at the end, all four from the same
// R(1).
void EffectKind23(EffectSpawnFrame& f, EffectRecord& rec) {
  const float inv = SetLife(rec, TitleK(0x8209B484) * (f.sz * (TitleK(0x8209A484) + f.R(0))));
  const float size_x = f.sx * MinusProduct(TitleK(0x82043FAC), TitleK(0x8209AD80), f.R(1));
  const float size_y = f.sx * MinusProduct(TitleK(0x8209AE90), TitleK(0x8209B510), f.R(1));
  SetSize(rec, size_x, Rate(f.sx * MinusProduct(TitleK(0x8209B180), TitleK(0x82043FAC), f.R(1)), size_x, inv), size_y,
          Rate(f.sx * MinusProduct(TitleK(0x82043FAC), TitleK(0x8209B4E8), f.R(1)), size_y, inv));
  const float alpha = TitleK(0x820427A4) * (TitleK(0x8209A484) + f.R(2));
  SetAlpha(rec, alpha, FusedRate(TitleK(0x8209A474), f.R(2), alpha, inv));
  const float tint = MinusProduct(TitleK(0x8209A484), TitleK(0x8209B364), f.R(2));
  // Brightness is lowered by the draw from the constant at 0x8209A484, not raised from a base, so
  // R(3) = 0 gives the full value.
  const float bright = MinusProduct(TitleK(0x8209A484), TitleK(0x82043FAC), f.R(3));
  SetColour(rec, tint * bright, tint * bright, tint * bright);
  // x and z are differences from one constant with separate draws; y has its own base and slope.
  SetVelocity(f, rec, f.sy * (TitleK(0x82043FAC) - f.R(4)),
              f.sy * MinusProduct(TitleK(0x8209AE44), TitleK(0x8209AE08), f.R(5)),
              f.sy * (TitleK(0x82043FAC) - f.R(6)));
  CopyDamping(rec, 0x8209AD80);
  const float spin = TitleK(0x8209A474) * f.R(7);
  SetSpin(rec, spin, KeptRate(spin, inv));
  rec.angle = TitleK(0x8209A474) * f.R(8);
  KindEnd(f, rec, 9, 0x00010211);
}

// The life has its own base and slope in R(0), without the 1 + draw form of kind 23.
void EffectKind24(EffectSpawnFrame& f, EffectRecord& rec) {
  const float inv = SetLife(rec, f.sz * PlusProduct(TitleK(0x8209B484), TitleK(0x8209B360), f.R(0)));
  const float size_x = f.sx * PlusProduct(TitleK(0x8209AE90), TitleK(0x8209A474), f.R(1));
  const float size_y = f.sx * MinusProduct(TitleK(0x8209B168), TitleK(0x8209B4EC), f.R(1));
  SetSize(rec, size_x, Rate(f.sx * MinusProduct(TitleK(0x8209A484), TitleK(0x8209AE90), f.R(1)), size_x, inv), size_y,
          Rate(f.sx * MinusProduct(TitleK(0x82043FAC), TitleK(0x8209B510), f.R(1)), size_y, inv));
  const float alpha = PlusProduct(TitleK(0x820427A4), TitleK(0x8209B358), f.R(2));
  SetAlpha(rec, alpha, FusedRate(TitleK(0x8209A474), f.R(2), alpha, inv));
  // The tint falls with R(2) while alpha adds its term to the base, so the same draw acts on both
  // in opposite ways if the two slopes share a sign.
  const float tint = MinusProduct(TitleK(0x8209A484), TitleK(0x8209B35C), f.R(2));
  const float bright = PlusProduct(TitleK(0x82043FAC), TitleK(0x8209A474), f.R(3));
  SetColour(rec, tint * bright, tint * bright, tint * bright);
  SetVelocity(f, rec, f.sy * MinusProduct(TitleK(0x8209A470), TitleK(0x820427A4), f.R(4)),
              f.sy * MinusProduct(TitleK(0x8204EFD4), TitleK(0x8209ADB0), f.R(5)),
              f.sy * MinusProduct(TitleK(0x8209A470), TitleK(0x820427A4), f.R(6)));
  CopyDamping(rec, 0x8209A470);
  const float spin = TitleK(0x8209A474) * f.R(7);
  // The spin is held, and its value comes from the draw times the constant at 0x8209A474.
  SetSpin(rec, spin, KeptRate(spin, inv));
  rec.angle = TitleK(0x8209A474) * f.R(8);
  KindEnd(f, rec, 9, 0x00010211);
}

// A kind with four frames and a fixed size: neither axis grows, so fade, spin and motion carry all
// the change.
void EffectKind25(EffectSpawnFrame& f, EffectRecord& rec) {
  const float inv = SetLife(rec, f.sz * PlusProduct(TitleK(0x8209AF80), TitleK(0x8209ADB0), f.R(0)));
  const float size_x = f.sx * MinusProduct(TitleK(0x8209B180), TitleK(0x82043FAC), f.R(1));
  const float size_y = f.sx * PlusProduct(TitleK(0x8209A484), TitleK(0x8209A474), f.R(1));
  SetSize(rec, size_x, KeptRate(size_x, inv), size_y, KeptRate(size_y, inv));
  const float alpha_end = TitleK(0x8209A474) * f.R(2);
  // The sum makes the start exceed the end by one constant, so alpha changes by that amount over
  // the life for any draw, up to rounding.
  const float alpha = alpha_end + TitleK(0x8209A468);
  SetAlpha(rec, alpha, Rate(alpha_end, alpha, inv));
  const float bright = PlusProduct(TitleK(0x82043FAC), TitleK(0x8209A474), f.R(3));
  // Red and green share a base but not a slope: they are equal when R(2) is 0 and part as the draw
  // grows.
  SetColour(rec, MinusProduct(TitleK(0x8209B350), TitleK(0x8209B354), f.R(2)) * bright,
            MinusProduct(TitleK(0x8209B350), TitleK(0x8209B34C), f.R(2)) * bright,
            MinusProduct(TitleK(0x8209B344), TitleK(0x8209B348), f.R(2)) * bright);
  // x rounds its product before subtracting, while z fuses the same formula. The two can differ in
  // the last bit for equal draws, so they must not be folded into one helper.
  SetVelocity(f, rec, f.sy * (TitleK(0x8209A474) * f.R(4) - TitleK(0x8209A484)),
              f.sy * MinusProduct(TitleK(0x8209AE44), TitleK(0x8209AF80), f.R(5)),
              f.sy * ProductMinus(TitleK(0x8209A474), f.R(6), TitleK(0x8209A484)));
  CopyDamping(rec, 0x8209A470);
  const float mx = TitleK(0x8209A474) * f.R(4), my = TitleK(0x8209A474) * f.R(5);
  const float mz = MinusProduct(TitleK(0x8209ADFC), TitleK(0x8209B180), f.R(6));
  // All three components are held, so this is a constant acceleration; z is the only one with a
  // base.
  SetMotionVector(rec, mx, KeptRate(mx, inv), my, KeptRate(my, inv), mz, KeptRate(mz, inv));
  const float spin = MinusProduct(TitleK(0x820427A4), TitleK(0x82043CC0), f.R(7));
  // The spin has a full end formula of its own here, so it runs to another rate instead of towards
  // the draw times the constant at 0x8209A474.
  SetSpin(rec, spin, Rate(MinusProduct(TitleK(0x82043CD4), TitleK(0x8209A470), f.R(7)), spin, inv));
  rec.angle = TitleK(0x8209B134) * f.R(8);
  SetFrames(rec, TitleK(0x8209B340), f.R(9));
  KindEnd(f, rec, 10, 0xC7000202);
}

// Shares the life and alpha formulas of kind 25, but has its own sizes, colours and speeds. Both
// sizes are held for the whole life.
void EffectKind26(EffectSpawnFrame& f, EffectRecord& rec) {
  const float inv = SetLife(rec, f.sz * PlusProduct(TitleK(0x8209AF80), TitleK(0x8209ADB0), f.R(0)));
  const float size_x = f.sx * PlusProduct(TitleK(0x8209B338), TitleK(0x8209B33C), f.R(1));
  const float size_y = f.sx * PlusProduct(TitleK(0x8209B460), TitleK(0x8209B53C), f.R(1));
  SetSize(rec, size_x, KeptRate(size_x, inv), size_y, KeptRate(size_y, inv));
  const float alpha_end = TitleK(0x8209A474) * f.R(2);
  const float alpha = alpha_end + TitleK(0x8209A468);
  SetAlpha(rec, alpha, Rate(alpha_end, alpha, inv));
  const float bright = PlusProduct(TitleK(0x82043FAC), TitleK(0x8209A474), f.R(3));
  SetColour(rec, MinusProduct(TitleK(0x8209B330), TitleK(0x8209B334), f.R(2)) * bright,
            MinusProduct(TitleK(0x8209B3DC), TitleK(0x8209B32C), f.R(2)) * bright,
            MinusProduct(TitleK(0x8209B324), TitleK(0x8209B328), f.R(2)) * bright);
  // The frame's g_825f9af0 is the slope for x and z, so that frame value sets how wide the
  // sideways spread is.
  SetVelocity(f, rec, f.sy * MinusProduct(TitleK(0x8209AE44), f.g_825f9af0, f.R(4)),
              f.sy * MinusProduct(TitleK(0x8209A468), TitleK(0x8209B320), f.R(5)),
              f.sy * MinusProduct(TitleK(0x8209AE44), f.g_825f9af0, f.R(6)));
  CopyDamping(rec, 0x8209AE90);
  const float mx = TitleK(0x8209A474) * f.R(4), my = TitleK(0x8209A474) * f.R(5);
  const float mz = MinusProduct(TitleK(0x8209ADFC), TitleK(0x8209B180), f.R(6));
  SetMotionVector(rec, mx, KeptRate(mx, inv), my, KeptRate(my, inv), mz, KeptRate(mz, inv));
  const float spin_base = TitleK(0x8209A474) * f.R(7);
  // Start and end subtract two different constants from one base. The base drops out of the
  // change, so the draw shifts the spin but hardly affects its rate: with constants 3 and 1 the
  // spin rises by 2 over the life, up to rounding.
  const float spin = spin_base - TitleK(0x8209B4A8);
  SetSpin(rec, spin, Rate(spin_base - TitleK(0x82043FAC), spin, inv));
  rec.angle = TitleK(0x8209B134) * f.R(8);
  // Uses the same period constant as kind 10; the last argument, R(9), is why ten draws are passed
  // on below.
  SetFrames(rec, TitleK(0x8209B448), f.R(9));
  KindEnd(f, rec, 10, 0xC7000202);
}

// The life is sz times a constant plus the bare draw, one sum and one product.
void EffectKind27(EffectSpawnFrame& f, EffectRecord& rec) {
  const float inv = SetLife(rec, f.sz * (TitleK(0x82043FAC) + f.R(0)));
  const float size = f.sx * PlusProduct(TitleK(0x8209AE90), TitleK(0x8209A474), f.R(1));
  // One start size with two ends, so the particle leaves its square shape as it grows.
  SetSize(rec, size, Rate(f.sx * PlusProduct(TitleK(0x8209B318), TitleK(0x8209B31C), f.R(1)), size, inv), size,
          Rate(f.sx * PlusProduct(TitleK(0x8209A484), TitleK(0x8209B314), f.R(1)), size, inv));
  const float alpha = MinusProduct(TitleK(0x820427A4), TitleK(0x8209A470), f.R(2));
  SetAlpha(rec, alpha, FusedRate(TitleK(0x8209A474), f.R(2), alpha, inv));
  const float bright = PlusProduct(TitleK(0x82043FAC), TitleK(0x8209A474), f.R(3));
  // Each channel subtracts its own multiple of R(2) from its own base, so one draw moves all three
  // together.
  SetColour(rec, MinusProduct(TitleK(0x8209B46C), TitleK(0x8209B310), f.R(2)) * bright,
            MinusProduct(TitleK(0x8209B308), TitleK(0x8209B30C), f.R(2)) * bright,
            MinusProduct(TitleK(0x8209B350), TitleK(0x8209B168), f.R(2)) * bright);
  SetVelocity(f, rec, f.sy * MinusProduct(TitleK(0x8209A484), TitleK(0x8209ADB0), f.R(4)),
              f.sy * MinusProduct(f.g_825f9af0, TitleK(0x8209B368), f.R(5)),
              f.sy * MinusProduct(TitleK(0x8209A484), TitleK(0x8209ADB0), f.R(6)));
  CopyDamping(rec, 0x8209AD80);
  const float spin = MinusProduct(TitleK(0x8209A470), TitleK(0x820427A4), f.R(7));
  // As in kinds 19 and 22 the spin changes but no motion vector is set, and the flag word is the
  // same as theirs.
  SetSpin(rec, spin, FusedRate(TitleK(0x8209A474), f.R(7), spin, inv));
  rec.angle = TitleK(0x8209B134) * f.R(8);
  KindEnd(f, rec, 9, 0xC0000211);
}

// Sizes, life, alpha and colour each have a base and a slope; no motion vector is written, so
// after birth only size, alpha, spin and damping have values set here to act on the particle's
// course.
void EffectKind28(EffectSpawnFrame& f, EffectRecord& rec) {
  const float inv = SetLife(rec, f.sz * PlusProduct(TitleK(0x82043FAC), TitleK(0x8209AE90), f.R(0)));
  const float size_x = f.sx * MinusProduct(TitleK(0x8209AE90), TitleK(0x8209B3F4), f.R(1));
  const float size_y = f.sx * MinusProduct(TitleK(0x8209B168), TitleK(0x8209B4EC), f.R(1));
  // Both rates come from ends that follow R(1) too, so the draw affects the start and the amount
  // of growth together.
  SetSize(rec, size_x, Rate(f.sx * MinusProduct(TitleK(0x8209ADB0), TitleK(0x82043FAC), f.R(1)), size_x, inv), size_y,
          Rate(f.sx * MinusProduct(TitleK(0x8209A484), TitleK(0x8209AE90), f.R(1)), size_y, inv));
  const float alpha = PlusProduct(TitleK(0x8209AD80), TitleK(0x8209B510), f.R(2));
  SetAlpha(rec, alpha, FusedRate(TitleK(0x8209A474), f.R(2), alpha, inv));
  const float bright = PlusProduct(TitleK(0x82043FAC), TitleK(0x8209A474), f.R(3));
  SetColour(rec, PlusProduct(TitleK(0x8209B474), TitleK(0x8209B304), f.R(2)) * bright,
            PlusProduct(TitleK(0x8209B2FC), TitleK(0x8209B300), f.R(2)) * bright,
            PlusProduct(TitleK(0x8209B538), TitleK(0x8209B2F8), f.R(2)) * bright);
  // x and z use the constants of kind 17, and y the formula of kinds 22 and 27. The values are
  // repeated in each kind, so retuning one leaves the others as they are.
  SetVelocity(f, rec, f.sy * MinusProduct(TitleK(0x8209B4B4), TitleK(0x8209AE44), f.R(4)),
              f.sy * MinusProduct(f.g_825f9af0, TitleK(0x8209B368), f.R(5)),
              f.sy * MinusProduct(TitleK(0x8209B4B4), TitleK(0x8209AE44), f.R(6)));
  CopyDamping(rec, 0x8209B168);
  const float spin = TitleK(0x8209A474) * f.R(7);
  // Held spin: the rate is formed from the start alone.
  SetSpin(rec, spin, KeptRate(spin, inv));
  rec.angle = TitleK(0x8209A474) * f.R(8);
  // Nine draws, R(0) to R(8), were read; the flag word matches those of the other kinds with a
  // held spin and no motion vector.
  KindEnd(f, rec, 9, 0x00010211);
}
}  // namespace tarn::render
