// Effect kinds 29 to 47: textured particles with a random life, size, alpha, tint and
// brightness, a start velocity in the request matrix's frame, damping, spin and angle; most also
// carry a motion vector, kinds 29 and 35 a four-frame texture animation.
//
// Rounding follows the console exactly: a sum or difference with a bare product is one fused
// operation, every other step rounds on its own. b − a×r is the console's negated fused subtract,
// so an exact cancellation stores −0.0. Each kind's draws are f.R(0) … f.R(n − 1).
#include "game/math/float_util.h"
#include "game/render/effects/effect_spawn.h"

namespace tarn::render {
namespace {

// Rate of a field moving from start to end over the life.
float Rate(float end, float start, float inv) { return (end - start) * inv; }
// Rate of a field that keeps its start value: zero for a finite start, NaN otherwise.
float KeptRate(float start, float inv) { return (start - start) * inv; }
// Rate towards the product a×r left unrounded: the difference is one fused operation.
float FusedRate(float a, float r, float start, float inv) { return FusedSub(a, r, start) * inv; }

// Start and end extents on the two axes, already multiplied by the frame's f.sx. StoreSizes keeps
// the start pair and turns the end pair into growth rates, so the end values themselves never
// reach the record.
struct Sizes {
  float x, y, end_x, end_y;
};

// Stores the life and returns the factor that every rate in the kind is multiplied by, so it has
// to run before any of the other rate-storing helpers. The life must not be zero: the division
// would give an infinity or a NaN, and KeptRate would then turn even an unchanging field's rate
// into NaN, since zero times infinity is NaN.
float StoreLife(EffectRecord& rec, float life) {
  rec.lifetime = life;
  return TitleK(0x8209A484) / life;
}
// Converts end sizes into linear rates. With a start of 2, an end of 5 and inv 0.25, the growth
// stored is (5 − 2) × 0.25 = 0.75. The difference is rounded before the multiplication, so folding
// the two steps into another form can change the last bit.
void StoreSizes(EffectRecord& rec, const Sizes& s, float inv) {
  rec.size[0] = s.x;
  rec.size[1] = s.y;
  rec.growth[0] = Rate(s.end_x, s.x, inv);
  rec.growth[1] = Rate(s.end_y, s.y, inv);
}
// For sizes that hold still over the life. The rates are still calculated as (x − x) × inv instead
// of being set to 0, so an infinite or NaN size also gives a NaN growth. Compiler options that
// fold x − x to zero would lose that.
void StoreKeptSizes(EffectRecord& rec, float x, float y, float inv) {
  rec.size[0] = x;
  rec.size[1] = y;
  rec.growth[0] = KeptRate(x, inv);
  rec.growth[1] = KeptRate(y, inv);
}
// Writes the first three channels only. Each tint is rounded before it meets the brightness, and
// each product rounds again. Alpha in colour[3] is stored by the kind itself and is not multiplied
// by brightness, so a brighter particle does not become more opaque here.
void StoreColour(EffectRecord& rec, float tint_r, float tint_g, float tint_b, float brightness) {
  rec.colour[0] = tint_r * brightness;
  rec.colour[1] = tint_g * brightness;
  rec.colour[2] = tint_b * brightness;
}
// The start velocity is given in the request matrix's frame.
void StoreVelocity(EffectRecord& rec, const math::Vec3f& v, const EffectSpawnFrame& f) {
  // The components arrive already scaled by f.sy. All three must be in the record before the
  // rotation below, because it works on the record and not on v.
  rec.velocity[0] = v.x;
  rec.velocity[1] = v.y;
  rec.velocity[2] = v.z;
  EffectVelocityRotate(rec, f.m);
}
// Stores a starting vector and how fast it changes. Unlike the start velocity, neither vector is
// passed through the request matrix here. Kinds that do not call this leave all six fields as they
// found them.
void StoreMotion(EffectRecord& rec, const math::Vec3f& start, const math::Vec3f& rate) {
  rec.acceleration[0] = start.x;
  rec.acceleration[1] = start.y;
  rec.acceleration[2] = start.z;
  rec.acceleration_change[0] = rate.x;
  rec.acceleration_change[1] = rate.y;
  rec.acceleration_change[2] = rate.z;
}
// Four frames on a 2 × 2 atlas, starting at a random phase.
void StoreFrames(EffectRecord& rec, float frame_time, float r9) {
  // The same frame time sets both the period and the phase, so the phase scales with it: a frame
  // time of 0.2 and a draw of 0.25 store a phase of 0.05.
  rec.animation_period = frame_time;
  // The count has to agree with the atlas: 2 columns × 2 rows = 4 frames. Change the three
  // together.
  rec.frame_count = 4;
  rec.columns = 2;
  rec.rows = 2;
  rec.frame_phase = frame_time * r9;
}
// The cursor moves past the record's draws; the kind's flag word goes in last.
void Finish(EffectSpawnFrame& f, EffectRecord& rec, uint32_t draws, uint32_t flags) {
  // Call this last. Draws are indexed from the cursor, so an f.R(i) read after the advance would
  // belong to the next record. The count must be one more than the highest index the kind reads,
  // or later records get shifted or repeated random values.
  f.Advance(draws);
  // The word is merged with OR, so flag bits set in the record beforehand survive, and a kind
  // cannot clear a bit by leaving it out of its word.
  rec.flags = rec.flags | flags;
}

}  // namespace

// Sets the draw layout that the other kinds here follow too: 0 for life, 1 for sizes, 2 for alpha
// and tints, 3 for brightness, 4 to 6 for velocity and any motion vector, 7 for spin, 8 for angle,
// and 9 for the animation phase where there is one. Fields that share a draw vary together, so
// moving one to another index changes the look as well as the number sequence.
void EffectKind29(EffectSpawnFrame& f, EffectRecord& rec) {
  // The frame's life scale multiplies the sum first and the constant comes last. Float
  // multiplication is not associative, so regrouping this to match the kinds that start with f.sz
  // can change the last bit.
  const float inv = StoreLife(rec, TitleK(0x82043FAC) * (f.sz * (TitleK(0x8209A484) + f.R(0))));
  // Both axes use draw 1 but round differently: x is one fused multiply-add, while y rounds the
  // sum and then the product. The factor for x comes from the spawn frame instead of from TitleK.
  StoreKeptSizes(rec, f.sx * FusedAdd(f.g_8264b4d4, f.R(1), TitleK(0x8204402C)),
                 f.sx * (TitleK(0x82043CD4) * (TitleK(0x8209A484) + f.R(1))), inv);
  // Alpha and the three tints all come from draw 2, so opacity and hue are tied together, while
  // draw 3 varies the brightness independently of both.
  const float alpha = FusedAdd(TitleK(0x8209A474), f.R(2), TitleK(0x8209A484));
  rec.colour[3] = alpha;
  rec.fade_rate = KeptRate(alpha, inv);
  StoreColour(rec, FusedAdd(TitleK(0x8209B2F4), f.R(2), TitleK(0x8209B4B8)),
              FusedAdd(TitleK(0x8209B2F0), f.R(2), TitleK(0x8209B380)),
              FusedAdd(TitleK(0x8209B2EC), f.R(2), TitleK(0x8209B494)),
              FusedAdd(TitleK(0x8209A474), f.R(3), TitleK(0x82043FAC)));
  StoreVelocity(rec,
                {f.sy * math::FusedNegativeMultiplySubtract(TitleK(0x8209AF80), f.R(4), TitleK(0x8204EFD4)),
                 f.sy * math::FusedNegativeMultiplySubtract(TitleK(0x8209B368), f.R(5), f.g_825f9af0),
                 f.sy * math::FusedNegativeMultiplySubtract(TitleK(0x8209AF80), f.R(6), TitleK(0x8204EFD4))},
                f);
  rec.damping = TitleK(0x8209A470);
  // Uses draws 4 to 6 a second time, so the motion vector is correlated with the start velocity.
  // These values are not scaled by f.sy.
  const math::Vec3f motion{TitleK(0x8209A474) * f.R(4), TitleK(0x8209A474) * f.R(5), TitleK(0x8209A474) * f.R(6)};
  // Here x and y hold their start value and z alone moves. Its end is b − a×r: with a = 2, r = 0.5
  // and b = 3 the end is 2, and from a start of 0.5 with inv 0.25 the stored change is 0.375.
  StoreMotion(
      rec, motion,
      {KeptRate(motion.x, inv), KeptRate(motion.y, inv),
       Rate(math::FusedNegativeMultiplySubtract(TitleK(0x82045E6C), f.R(6), TitleK(0x8209B4AC)), motion.z, inv)});
  const float spin = math::FusedNegativeMultiplySubtract(TitleK(0x8209ADB0), f.R(7), TitleK(0x8209A484));
  rec.spin_rate = spin;
  // The spin heads for a product of the same draw that gave its start. FusedRate subtracts the
  // start from the unrounded product: with a = 2, r = 0.5, a start of 3 and inv 0.25 the result is
  // (1 − 3) × 0.25 = −0.5.
  rec.spin_acceleration = FusedRate(TitleK(0x8209A474), f.R(7), spin, inv);
  rec.angle = TitleK(0x8209B134) * f.R(8);
  StoreFrames(rec, TitleK(0x8209A474), f.R(9));
  // Ten draws, because StoreFrames takes f.R(9). Kinds without an animation stop at f.R(8) and
  // advance by nine.
  Finish(f, rec, 10, 0xC5000002);
}

void EffectKind30(EffectSpawnFrame& f, EffectRecord& rec) {
  const float inv = StoreLife(rec, f.sz * FusedAdd(TitleK(0x8209B2E8), f.R(0), TitleK(0x8209B548)));
  // One start size serves both axes, but the two end sizes below use different constants, so the
  // particle can begin square and change its proportions as it ages.
  const float size = f.sx * FusedAdd(TitleK(0x8209B4E8), f.R(1), TitleK(0x82043D2C));
  StoreSizes(rec,
             {size, size, f.sx * FusedAdd(TitleK(0x82043FAC), f.R(1), TitleK(0x8209B180)),
              f.sx * FusedAdd(TitleK(0x8209B180), f.R(1), TitleK(0x8209A484))},
             inv);
  // The sum is rounded first and then multiplied, which is not the same as the fused forms used
  // for the tints. Expanding the bracket into a multiply-add would change the result.
  const float alpha = TitleK(0x8209AD80) * (TitleK(0x8209A484) + f.R(2));
  rec.colour[3] = alpha;
  rec.fade_rate = FusedRate(TitleK(0x8209A474), f.R(2), alpha, inv);
  StoreColour(rec, FusedAdd(TitleK(0x8209B2E4), f.R(2), TitleK(0x8209B330)),
              FusedAdd(TitleK(0x8209B2E0), f.R(2), TitleK(0x8209B2FC)),
              FusedAdd(TitleK(0x8209B2DC), f.R(2), TitleK(0x8209B2D8)),
              FusedAdd(TitleK(0x8209A474), f.R(3), TitleK(0x82043FAC)));
  StoreVelocity(rec,
                {f.sy * math::FusedNegativeMultiplySubtract(TitleK(0x8209ADB0), f.R(4), TitleK(0x8209A484)),
                 f.sy * math::FusedNegativeMultiplySubtract(TitleK(0x8209B52C), f.R(5), TitleK(0x8209B468)),
                 f.sy * math::FusedNegativeMultiplySubtract(TitleK(0x8209ADB0), f.R(6), TitleK(0x8209A484))},
                f);
  rec.damping = TitleK(0x820427A4);
  // The x and y components can cancel exactly and store −0.0. Their rates still come out as a
  // plain zero, because −0.0 − (−0.0) is +0.0 under the default rounding. All three components
  // keep their start value in this kind.
  const math::Vec3f motion{math::FusedNegativeMultiplySubtract(TitleK(0x820427A4), f.R(4), TitleK(0x8209A470)),
                           math::FusedNegativeMultiplySubtract(TitleK(0x820427A4), f.R(5), TitleK(0x8209A470)),
                           TitleK(0x8209A474) * f.R(6)};
  StoreMotion(rec, motion, {KeptRate(motion.x, inv), KeptRate(motion.y, inv), KeptRate(motion.z, inv)});
  const float spin = math::FusedNegativeMultiplySubtract(TitleK(0x820427A4), f.R(7), TitleK(0x8209A470));
  rec.spin_rate = spin;
  rec.spin_acceleration = FusedRate(TitleK(0x8209A474), f.R(7), spin, inv);
  rec.angle = TitleK(0x8209B134) * f.R(8);
  Finish(f, rec, 9, 0xC0000212);
}

void EffectKind31(EffectSpawnFrame& f, EffectRecord& rec) {
  const float inv = StoreLife(rec, f.sz * FusedAdd(TitleK(0x8209AED8), f.R(0), TitleK(0x8209AE90)));
  // One rounded sum feeds three of the four sizes below. The end width adds its own constant
  // straight to the draw and so must not be rewritten in terms of r1.
  const float r1 = TitleK(0x8209A484) + f.R(1);
  StoreSizes(rec,
             {f.sx * (TitleK(0x8209AE90) * r1), f.sx * (TitleK(0x8209B168) * r1), f.sx * (TitleK(0x8209B180) + f.R(1)),
              f.sx * (TitleK(0x82043FAC) * r1)},
             inv);
  const float alpha = TitleK(0x820427A4) * (TitleK(0x8209A484) + f.R(2));
  rec.colour[3] = alpha;
  rec.fade_rate = FusedRate(TitleK(0x8209A474), f.R(2), alpha, inv);
  StoreColour(rec, FusedAdd(TitleK(0x8209B2D4), f.R(2), TitleK(0x8209B2D0)),
              FusedAdd(TitleK(0x8209B43C), f.R(2), TitleK(0x8209B438)),
              FusedAdd(TitleK(0x8209B2D8), f.R(2), TitleK(0x8209B2CC)),
              FusedAdd(TitleK(0x8209A474), f.R(3), TitleK(0x82043FAC)));
  // The x and z components are plain differences with no product, so an exact cancellation gives
  // +0.0 there, whereas the fused y component gives −0.0. Swapping one form for the other changes
  // the sign of a zero.
  StoreVelocity(rec,
                {f.sy * (TitleK(0x82043FAC) - f.R(4)),
                 f.sy * math::FusedNegativeMultiplySubtract(TitleK(0x8209B468), f.R(5), TitleK(0x8209A468)),
                 f.sy * (TitleK(0x82043FAC) - f.R(6))},
                f);
  rec.damping = TitleK(0x82043D2C);
  // Start and target of the spin are the same product here, so the rate is stored through KeptRate
  // and spin stays constant apart from whatever damping does elsewhere.
  const float spin = TitleK(0x8209A474) * f.R(7);
  rec.spin_rate = spin;
  rec.spin_acceleration = KeptRate(spin, inv);
  rec.angle = TitleK(0x8209A474) * f.R(8);
  Finish(f, rec, 9, 0x00010211);
}

void EffectKind32(EffectSpawnFrame& f, EffectRecord& rec) {
  const float inv = StoreLife(rec, f.sz * FusedAdd(TitleK(0x8209AE90), f.R(0), TitleK(0x8209AD80)));
  // All four sizes subtract a multiple of draw 1 from a constant, each with its own pair of
  // constants. The two axes therefore start and end at separate sizes and grow at separate rates.
  StoreSizes(rec,
             {f.sx * math::FusedNegativeMultiplySubtract(TitleK(0x8209B3F4), f.R(1), TitleK(0x8209AE90)),
              f.sx * math::FusedNegativeMultiplySubtract(TitleK(0x8209B4EC), f.R(1), TitleK(0x8209B168)),
              f.sx * math::FusedNegativeMultiplySubtract(TitleK(0x8209B4E8), f.R(1), TitleK(0x8209ADD0)),
              f.sx * math::FusedNegativeMultiplySubtract(TitleK(0x820427A4), f.R(1), TitleK(0x82043CC0))},
             inv);
  // This product is rounded once and then used both as the alpha's end value and as part of the
  // tint. Fusing it into either use would skip that rounding, so it must stay a value of its own,
  // and the build must not contract it into the later sum or difference.
  const float shared = TitleK(0x8209A474) * f.R(2);
  const float alpha = FusedAdd(TitleK(0x8209B358), f.R(2), TitleK(0x820427A4));
  rec.colour[3] = alpha;
  // Rate is right here and FusedRate is not, because the end value has already been rounded into
  // shared.
  rec.fade_rate = Rate(shared, alpha, inv);
  const float tint = TitleK(0x8209A484) + shared;
  // Passing one tint three times keeps the colour neutral grey; only the brightness draw scales it
  // further.
  StoreColour(rec, tint, tint, tint, FusedAdd(TitleK(0x8209A474), f.R(3), TitleK(0x82043FAC)));
  StoreVelocity(rec,
                {f.sy * (TitleK(0x8209A474) * f.R(4)),
                 f.sy * math::FusedNegativeMultiplySubtract(TitleK(0x8209AE44), f.R(5), TitleK(0x8209AE44)),
                 f.sy * (TitleK(0x8209A474) * f.R(6))},
                f);
  rec.damping = TitleK(0x8209A470);
  const float spin = TitleK(0x8209A474) * f.R(7);
  rec.spin_rate = spin;
  rec.spin_acceleration = KeptRate(spin, inv);
  rec.angle = TitleK(0x8209A474) * f.R(8);
  Finish(f, rec, 9, 0x00010211);
}

void EffectKind33(EffectSpawnFrame& f, EffectRecord& rec) {
  const float inv = StoreLife(rec, f.sz * FusedAdd(TitleK(0x8209B360), f.R(0), TitleK(0x8209B484)));
  const float size = f.sx * FusedAdd(TitleK(0x8209A474), f.R(1), TitleK(0x8209A470));
  // The end size rounds the sum before the constant multiplies it, whereas the start size above is
  // a fused multiply-add.
  const float end = f.sx * (TitleK(0x8209AE90) * (TitleK(0x8209A484) + f.R(1)));
  // Equal starts and equal ends on both axes give equal growth rates, so the particle stays square
  // for its whole life.
  StoreSizes(rec, {size, size, end, end}, inv);
  // Alpha subtracts its product from a constant, while the tints below add theirs to one. All of
  // them read draw 2, so changing its index for one field alone would break the link between
  // opacity and colour.
  const float alpha = math::FusedNegativeMultiplySubtract(TitleK(0x8209A470), f.R(2), TitleK(0x820427A4));
  rec.colour[3] = alpha;
  rec.fade_rate = FusedRate(TitleK(0x8209A474), f.R(2), alpha, inv);
  StoreColour(rec, FusedAdd(TitleK(0x8209B2C8), f.R(2), TitleK(0x8209B2C4)),
              FusedAdd(TitleK(0x8209B2C0), f.R(2), TitleK(0x8209B2BC)),
              FusedAdd(TitleK(0x8209B2B8), f.R(2), TitleK(0x8209B2B4)),
              FusedAdd(TitleK(0x8209A474), f.R(3), TitleK(0x82043FAC)));
  StoreVelocity(rec,
                {f.sy * math::FusedNegativeMultiplySubtract(TitleK(0x820427A4), f.R(4), TitleK(0x8209A470)),
                 f.sy * math::FusedNegativeMultiplySubtract(TitleK(0x8209AE9C), f.R(5), TitleK(0x8209AE9C)),
                 f.sy * math::FusedNegativeMultiplySubtract(TitleK(0x820427A4), f.R(6), TitleK(0x8209A470))},
                f);
  rec.damping = TitleK(0x820427A4);
  const float spin = math::FusedNegativeMultiplySubtract(TitleK(0x820427A4), f.R(7), TitleK(0x8209A470));
  rec.spin_rate = spin;
  rec.spin_acceleration = FusedRate(TitleK(0x8209A474), f.R(7), spin, inv);
  rec.angle = TitleK(0x8209B134) * f.R(8);
  Finish(f, rec, 9, 0xC0000211);
}

void EffectKind34(EffectSpawnFrame& f, EffectRecord& rec) {
  // As in kind 29, the frame scale is applied to the sum before the constant is. The grouping is
  // part of the result.
  const float inv = StoreLife(rec, TitleK(0x8209B484) * (f.sz * (TitleK(0x8209A484) + f.R(0))));
  // The end width takes its minuend from the spawn frame, so it is the one size here that depends
  // on a frame value besides f.sx. The end height is the only one that adds its product instead of
  // subtracting it.
  StoreSizes(rec,
             {f.sx * math::FusedNegativeMultiplySubtract(TitleK(0x82043CD4), f.R(1), TitleK(0x8209A470)),
              f.sx * math::FusedNegativeMultiplySubtract(TitleK(0x8209B2B0), f.R(1), TitleK(0x8204402C)),
              f.sx * math::FusedNegativeMultiplySubtract(TitleK(0x8204402C), f.R(1), f.g_8264b4d4),
              f.sx * FusedAdd(TitleK(0x8209B2AC), f.R(1), TitleK(0x8209AE60))},
             inv);
  const float shared = TitleK(0x8209A474) * f.R(2);
  // Alpha starts one constant above shared and fades to shared itself. With a constant of 2 and
  // shared at 0.5, alpha is 2.5 and the rate is −2 × inv, give or take the rounding of the sum.
  const float alpha = TitleK(0x8209A484) + shared;
  rec.colour[3] = alpha;
  rec.fade_rate = Rate(shared, alpha, inv);
  // Blue subtracts its product of draw 2 while red and green add theirs. The brightness offset is
  // read from the spawn frame, not from TitleK.
  StoreColour(rec, FusedAdd(TitleK(0x8209B4E0), f.R(2), TitleK(0x8209B2A8)),
              FusedAdd(TitleK(0x8209B2A4), f.R(2), TitleK(0x8209B2B4)),
              math::FusedNegativeMultiplySubtract(TitleK(0x8209B2A0), f.R(2), TitleK(0x8209A484)),
              FusedAdd(TitleK(0x8209A474), f.R(3), f.g_825f9af0));
  StoreVelocity(rec,
                {f.sy * math::FusedNegativeMultiplySubtract(TitleK(0x8209ADB0), f.R(4), TitleK(0x8209A484)),
                 f.sy * math::FusedNegativeMultiplySubtract(TitleK(0x8209AE9C), f.R(5), f.g_825f9af0),
                 f.sy * math::FusedNegativeMultiplySubtract(TitleK(0x8209ADB0), f.R(6), TitleK(0x8209A484))},
                f);
  rec.damping = TitleK(0x82043D2C);
  // The z component starts from one multiple of draw 6 and ends at another, so the change below is
  // not a kept rate even though both ends come from the same draw.
  const math::Vec3f motion{TitleK(0x8209A474) * f.R(4), TitleK(0x8209A474) * f.R(5), TitleK(0x8209B29C) * f.R(6)};
  // The z end is a product rounded before Rate subtracts the start. Turning this into FusedRate
  // would leave that product unrounded and could alter the last bit.
  StoreMotion(rec, motion,
              {KeptRate(motion.x, inv), KeptRate(motion.y, inv), Rate(TitleK(0x8209A474) * f.R(6), motion.z, inv)});
  const float spin = TitleK(0x8209A474) * f.R(7);
  rec.spin_rate = spin;
  rec.spin_acceleration = KeptRate(spin, inv);
  rec.angle = TitleK(0x8209A474) * f.R(8);
  Finish(f, rec, 9, 0x00010212);
}

void EffectKind35(EffectSpawnFrame& f, EffectRecord& rec) {
  const float inv = StoreLife(rec, f.sz * FusedAdd(TitleK(0x8209A474), f.R(0), TitleK(0x8209A484)));
  // Both sizes subtract from the same constant with different factors. At a draw of 0 they would
  // be equal, and they move apart as the draw grows.
  StoreKeptSizes(rec, f.sx * math::FusedNegativeMultiplySubtract(TitleK(0x8209B298), f.R(1), TitleK(0x82043CD4)),
                 f.sx * math::FusedNegativeMultiplySubtract(TitleK(0x8209B53C), f.R(1), TitleK(0x82043CD4)), inv);
  // Alpha and tint read the same draw through different constants, and alpha keeps its value for
  // the whole life, so this kind does not fade through fade_rate.
  const float alpha = FusedAdd(TitleK(0x82043FAC), f.R(2), TitleK(0x8209B4A8));
  rec.colour[3] = alpha;
  rec.fade_rate = KeptRate(alpha, inv);
  const float tint = FusedAdd(TitleK(0x8209A474), f.R(2), TitleK(0x8209A484));
  StoreColour(rec, tint, tint, tint, FusedAdd(TitleK(0x8209A474), f.R(3), TitleK(0x8209A484)));
  StoreVelocity(rec,
                {f.sy * math::FusedNegativeMultiplySubtract(TitleK(0x8209ADB0), f.R(4), TitleK(0x8209A484)),
                 f.sy * (TitleK(0x8209A484) - f.R(5)),
                 f.sy * math::FusedNegativeMultiplySubtract(TitleK(0x8209ADB0), f.R(6), TitleK(0x8209A484))},
                f);
  rec.damping = TitleK(0x82043CD4);
  const math::Vec3f motion{TitleK(0x8209A474) * f.R(4), TitleK(0x8209A474) * f.R(5), TitleK(0x8209A474) * f.R(6)};
  // Only z changes over the life. Its end value is fused and then rounded, after which Rate takes
  // an ordinary difference from the rounded start.
  StoreMotion(
      rec, motion,
      {KeptRate(motion.x, inv), KeptRate(motion.y, inv),
       Rate(math::FusedNegativeMultiplySubtract(TitleK(0x8209B3D8), f.R(6), TitleK(0x8209AF58)), motion.z, inv)});
  const float spin = math::FusedNegativeMultiplySubtract(TitleK(0x8209ADB0), f.R(7), TitleK(0x8209A484));
  rec.spin_rate = spin;
  rec.spin_acceleration = FusedRate(TitleK(0x8209A474), f.R(7), spin, inv);
  rec.angle = TitleK(0x8209B134) * f.R(8);
  // The phase takes draw 9, which is why the kind advances by ten. The frame time is a different
  // constant from the one in kind 29.
  StoreFrames(rec, TitleK(0x8209B340), f.R(9));
  Finish(f, rec, 10, 0xC7000002);
}

void EffectKind36(EffectSpawnFrame& f, EffectRecord& rec) {
  const float inv = StoreLife(rec, f.sz * FusedAdd(TitleK(0x8209A474), f.R(0), TitleK(0x8209AE90)));
  // The rounded product goes into the start and end heights only. The start width multiplies a
  // rounded sum and the end width is fused, so the four expressions follow three rounding patterns
  // and cannot share one helper value.
  const float p1 = TitleK(0x8209A474) * f.R(1);
  StoreSizes(rec,
             {f.sx * (TitleK(0x8209A470) * (TitleK(0x8209A484) + f.R(1))), f.sx * (TitleK(0x8209AD80) + p1),
              f.sx * FusedAdd(TitleK(0x8209B4E8), f.R(1), TitleK(0x82043D2C)), f.sx * (TitleK(0x82043CC0) + p1)},
             inv);
  const float shared = TitleK(0x8209A474) * f.R(2);
  const float alpha = TitleK(0x8209ADB0) + shared;
  rec.colour[3] = alpha;
  rec.fade_rate = Rate(shared, alpha, inv);
  const float tint = FusedAdd(TitleK(0x8209B294), f.R(2), TitleK(0x8209B290));
  StoreColour(rec, tint, tint, tint, FusedAdd(TitleK(0x8209A474), f.R(3), TitleK(0x82043FAC)));
  // Each component is a bare product, rounded and then scaled by f.sy. There is no offset, so a
  // draw of zero gives a zero component before the rotation.
  StoreVelocity(rec,
                {f.sy * (TitleK(0x8209A474) * f.R(4)), f.sy * (TitleK(0x8209A474) * f.R(5)),
                 f.sy * (TitleK(0x8209A474) * f.R(6))},
                f);
  rec.damping = TitleK(0x8209A474);
  const float spin = math::FusedNegativeMultiplySubtract(TitleK(0x8209B28C), f.R(7), TitleK(0x82044CB8));
  rec.spin_rate = spin;
  rec.spin_acceleration = FusedRate(TitleK(0x8209A474), f.R(7), spin, inv);
  rec.angle = TitleK(0x8209B134) * f.R(8);
  Finish(f, rec, 9, 0xC0000211);
}

void EffectKind37(EffectSpawnFrame& f, EffectRecord& rec) {
  const float inv = StoreLife(rec, f.sz * FusedAdd(TitleK(0x8209A474), f.R(0), TitleK(0x8209B180)));
  // Start and end sizes add the same rounded product to different constants, so the draw shifts
  // both by nearly the same amount and has little effect on the growth rate.
  const float p1 = TitleK(0x8209A474) * f.R(1);
  const float size = f.sx * (TitleK(0x8209A470) + p1);
  const float end = f.sx * (TitleK(0x8209B180) + p1);
  StoreSizes(rec, {size, size, end, end}, inv);
  const float alpha = math::FusedNegativeMultiplySubtract(TitleK(0x8209B358), f.R(2), TitleK(0x8209AD80));
  rec.colour[3] = alpha;
  // Alpha is held at its start value here, although sizes, spin and the z motion all change over
  // the life.
  rec.fade_rate = KeptRate(alpha, inv);
  const float tint = FusedAdd(TitleK(0x8209A474), f.R(2), TitleK(0x8209A484));
  StoreColour(rec, tint, tint, tint, FusedAdd(TitleK(0x8209A474), f.R(3), TitleK(0x82043FAC)));
  // The y component uses one frame value as both factor and minuend, g − g×r. With g = 4 and r =
  // 0.25 it gives 3; at r = 1 it cancels exactly and gives −0.0. It is fused, so rewriting it as g
  // × (1 − r) would round differently.
  StoreVelocity(rec,
                {f.sy * math::FusedNegativeMultiplySubtract(TitleK(0x82043FAC), f.R(4), TitleK(0x8209AE90)),
                 f.sy * math::FusedNegativeMultiplySubtract(f.g_825f9af0, f.R(5), f.g_825f9af0),
                 f.sy * math::FusedNegativeMultiplySubtract(TitleK(0x82043FAC), f.R(6), TitleK(0x8209AE90))},
                f);
  rec.damping = TitleK(0x8209A470);
  const math::Vec3f motion{TitleK(0x8209A474) * f.R(4), TitleK(0x8209A474) * f.R(5),
                           math::FusedNegativeMultiplySubtract(TitleK(0x8209ADBC), f.R(6), TitleK(0x8209B288))};
  // The z start and end are both b − a×r of draw 6 with separate constants, so a single draw fixes
  // the whole path of that component.
  StoreMotion(
      rec, motion,
      {KeptRate(motion.x, inv), KeptRate(motion.y, inv),
       Rate(math::FusedNegativeMultiplySubtract(TitleK(0x8209B3C4), f.R(6), TitleK(0x8209B284)), motion.z, inv)});
  const float spin = math::FusedNegativeMultiplySubtract(TitleK(0x820427A4), f.R(7), TitleK(0x8209A470));
  rec.spin_rate = spin;
  rec.spin_acceleration = FusedRate(TitleK(0x8209A474), f.R(7), spin, inv);
  rec.angle = TitleK(0x8209B134) * f.R(8);
  Finish(f, rec, 9, 0xC0000012);
}

void EffectKind38(EffectSpawnFrame& f, EffectRecord& rec) {
  const float inv = StoreLife(rec, f.sz * FusedAdd(TitleK(0x8209AE90), f.R(0), TitleK(0x82043FAC)));
  // The end width is a plain difference between a constant and the draw; the other three sizes are
  // fused multiply-adds. Each form has to be kept for its own rounding.
  StoreSizes(rec,
             {f.sx * FusedAdd(TitleK(0x8209B280), f.R(1), TitleK(0x8209AE90)),
              f.sx * FusedAdd(TitleK(0x8209B27C), f.R(1), TitleK(0x8209B168)), f.sx * (TitleK(0x8204EFD4) - f.R(1)),
              f.sx * FusedAdd(TitleK(0x82043FAC), f.R(1), TitleK(0x8209A484))},
             inv);
  // Serves as the end of the alpha fade and as the variable part of the tint. Alpha's own start is
  // fused separately from the same draw and does not use this rounded value.
  const float shared = TitleK(0x8209A474) * f.R(2);
  const float alpha = math::FusedNegativeMultiplySubtract(TitleK(0x82043CD4), f.R(2), TitleK(0x8209A470));
  rec.colour[3] = alpha;
  rec.fade_rate = Rate(shared, alpha, inv);
  const float tint = TitleK(0x8209A484) + shared;
  StoreColour(rec, tint, tint, tint, FusedAdd(TitleK(0x8209A474), f.R(3), TitleK(0x82043FAC)));
  StoreVelocity(rec,
                {f.sy * math::FusedNegativeMultiplySubtract(TitleK(0x820427A4), f.R(4), TitleK(0x8209A470)),
                 f.sy * math::FusedNegativeMultiplySubtract(f.g_825f9af0, f.R(5), f.g_825f9af0),
                 f.sy * math::FusedNegativeMultiplySubtract(TitleK(0x820427A4), f.R(6), TitleK(0x8209A470))},
                f);
  rec.damping = TitleK(0x820427A4);
  const float spin = TitleK(0x8209A474) * f.R(7);
  rec.spin_rate = spin;
  rec.spin_acceleration = KeptRate(spin, inv);
  rec.angle = TitleK(0x8209A474) * f.R(8);
  Finish(f, rec, 9, 0x00010211);
}

void EffectKind39(EffectSpawnFrame& f, EffectRecord& rec) {
  const float inv = StoreLife(rec, f.sz * FusedAdd(TitleK(0x82043FAC), f.R(0), TitleK(0x8209AE90)));
  // Width and height share both of these values, so the particle remains square while it grows or
  // shrinks.
  const float size = f.sx * FusedAdd(TitleK(0x8209A474), f.R(1), TitleK(0x8209A470));
  const float end = f.sx * FusedAdd(TitleK(0x8209B278), f.R(1), TitleK(0x8209B274));
  StoreSizes(rec, {size, size, end, end}, inv);
  const float shared = TitleK(0x8209A474) * f.R(2);
  const float alpha = FusedAdd(TitleK(0x8209B4E8), f.R(2), TitleK(0x8209AD80));
  rec.colour[3] = alpha;
  rec.fade_rate = Rate(shared, alpha, inv);
  const float tint = TitleK(0x8209A484) + shared;
  StoreColour(rec, tint, tint, tint, FusedAdd(TitleK(0x8209A474), f.R(3), TitleK(0x82043FAC)));
  StoreVelocity(rec,
                {f.sy * (TitleK(0x8209A474) * f.R(4)), f.sy * (TitleK(0x8209A474) * f.R(5)),
                 f.sy * (TitleK(0x8209A474) * f.R(6))},
                f);
  rec.damping = TitleK(0x8209A474);
  // The x and y components keep their value over the life, while z gets a separate end below that
  // uses a factor from the spawn frame.
  const math::Vec3f motion{TitleK(0x8209A474) * f.R(4), TitleK(0x8209A474) * f.R(5),
                           math::FusedNegativeMultiplySubtract(TitleK(0x8209AE08), f.R(6), TitleK(0x8209ADC0))};
  StoreMotion(rec, motion,
              {KeptRate(motion.x, inv), KeptRate(motion.y, inv),
               Rate(math::FusedNegativeMultiplySubtract(f.g_825f9af0, f.R(6), TitleK(0x8209AF2C)), motion.z, inv)});
  const float spin = math::FusedNegativeMultiplySubtract(TitleK(0x8209AD90), f.R(7), TitleK(0x82044CC0));
  rec.spin_rate = spin;
  rec.spin_acceleration = FusedRate(TitleK(0x8209A474), f.R(7), spin, inv);
  rec.angle = TitleK(0x8209B134) * f.R(8);
  Finish(f, rec, 9, 0xC0020212);
}

void EffectKind40(EffectSpawnFrame& f, EffectRecord& rec) {
  const float inv = StoreLife(rec, f.sz * FusedAdd(TitleK(0x82043FAC), f.R(0), TitleK(0x8209A484)));
  const float size = f.sx * FusedAdd(TitleK(0x8209A474), f.R(1), TitleK(0x82043CD4));
  const float end = f.sx * (TitleK(0x82043FAC) * (TitleK(0x8209A484) + f.R(1)));
  StoreSizes(rec, {size, size, end, end}, inv);
  const float shared = TitleK(0x8209A474) * f.R(2);
  const float alpha = TitleK(0x8209A470) + shared;
  rec.colour[3] = alpha;
  // The fade ends at a constant plus shared, not at shared alone. If the start constant were 2,
  // the end constant 1 and shared 0.25, alpha would run from 2.25 to 1.25, and with inv 0.5 the
  // rate would be −0.5. Both sums are rounded before the subtraction.
  rec.fade_rate = Rate(TitleK(0x82043CD4) + shared, alpha, inv);
  const float tint = TitleK(0x8209A484) + shared;
  StoreColour(rec, tint, tint, tint, FusedAdd(TitleK(0x8209A474), f.R(3), TitleK(0x82043FAC)));
  StoreVelocity(rec,
                {f.sy * math::FusedNegativeMultiplySubtract(TitleK(0x82043FAC), f.R(4), TitleK(0x8209AE90)),
                 f.sy * math::FusedNegativeMultiplySubtract(TitleK(0x8209AE44), f.R(5), TitleK(0x8209AE44)),
                 f.sy * math::FusedNegativeMultiplySubtract(TitleK(0x82043FAC), f.R(6), TitleK(0x8209AE90))},
                f);
  rec.damping = TitleK(0x8209A470);
  // The start of z is fused from draw 6 and reappears as the start value in the rate below.
  // Passing motion.z there, instead of repeating the expression, keeps the stored start and its
  // rate consistent.
  const math::Vec3f motion{TitleK(0x8209A474) * f.R(4), TitleK(0x8209A474) * f.R(5),
                           math::FusedNegativeMultiplySubtract(TitleK(0x8209B270), f.R(6), TitleK(0x8209AF8C))};
  StoreMotion(
      rec, motion,
      {KeptRate(motion.x, inv), KeptRate(motion.y, inv),
       Rate(math::FusedNegativeMultiplySubtract(TitleK(0x8209B368), f.R(6), TitleK(0x8209AF88)), motion.z, inv)});
  const float spin = math::FusedNegativeMultiplySubtract(TitleK(0x820427A4), f.R(7), TitleK(0x8209A470));
  rec.spin_rate = spin;
  rec.spin_acceleration = FusedRate(TitleK(0x8209A474), f.R(7), spin, inv);
  rec.angle = TitleK(0x8209B134) * f.R(8);
  Finish(f, rec, 9, 0xC0000212);
}

void EffectKind41(EffectSpawnFrame& f, EffectRecord& rec) {
  const float inv = StoreLife(rec, f.sz * FusedAdd(TitleK(0x8209B4E8), f.R(0), TitleK(0x8209AD80)));
  StoreSizes(rec,
             {f.sx * FusedAdd(TitleK(0x8209B280), f.R(1), TitleK(0x8209AE90)),
              f.sx * FusedAdd(TitleK(0x8209B27C), f.R(1), TitleK(0x8209B168)),
              f.sx * FusedAdd(TitleK(0x8209B37C), f.R(1), TitleK(0x8209B180)),
              f.sx * FusedAdd(TitleK(0x8209AE90), f.R(1), TitleK(0x8209B548))},
             inv);
  const float shared = TitleK(0x8209A474) * f.R(2);
  // Alpha multiplies a rounded sum and so does not build on shared, even though both depend on
  // draw 2. The fade still ends at shared.
  const float alpha = TitleK(0x8209A470) * (TitleK(0x8209A484) + f.R(2));
  rec.colour[3] = alpha;
  rec.fade_rate = Rate(shared, alpha, inv);
  const float tint = TitleK(0x8209A484) + shared;
  StoreColour(rec, tint, tint, tint, FusedAdd(TitleK(0x8209A474), f.R(3), TitleK(0x82043FAC)));
  StoreVelocity(rec,
                {f.sy * math::FusedNegativeMultiplySubtract(TitleK(0x820427A4), f.R(4), TitleK(0x8209A470)),
                 f.sy * math::FusedNegativeMultiplySubtract(TitleK(0x8204EFD4), f.R(5), TitleK(0x8204EFD4)),
                 f.sy * math::FusedNegativeMultiplySubtract(TitleK(0x820427A4), f.R(6), TitleK(0x8209A470))},
                f);
  rec.damping = TitleK(0x8209A470);
  // The rate below is kept, so the spin started here does not drift towards another value; the
  // angle is likewise a bare product of its own draw.
  const float spin = TitleK(0x8209A474) * f.R(7);
  rec.spin_rate = spin;
  rec.spin_acceleration = KeptRate(spin, inv);
  rec.angle = TitleK(0x8209A474) * f.R(8);
  Finish(f, rec, 9, 0x00010211);
}

void EffectKind42(EffectSpawnFrame& f, EffectRecord& rec) {
  const float inv = StoreLife(rec, f.sz * FusedAdd(TitleK(0x8209A474), f.R(0), TitleK(0x8209A484)));
  const float p1 = TitleK(0x8209A474) * f.R(1);
  // The one kind here that scales its sizes by f.ty and f.tz, one for each axis, besides f.sx. The
  // axis factor multiplies the rounded sum first and f.sx comes last; the order decides the
  // rounding. Neither size changes over the life.
  StoreKeptSizes(rec, f.sx * (f.ty * (TitleK(0x82043CD4) + p1)), f.sx * (f.tz * (TitleK(0x820446DC) + p1)), inv);
  const float alpha = FusedAdd(TitleK(0x8209A474), f.R(2), TitleK(0x8209A484));
  rec.colour[3] = alpha;
  rec.fade_rate = KeptRate(alpha, inv);
  const float tint = math::FusedNegativeMultiplySubtract(TitleK(0x8209B168), f.R(2), TitleK(0x8209A484));
  StoreColour(rec, tint, tint, tint, FusedAdd(TitleK(0x8209A474), f.R(3), TitleK(0x82043FAC)));
  // The x and y components multiply a rounded sum, while z is a plain difference that gives +0.0
  // when its constant and draw are equal.
  StoreVelocity(rec,
                {f.sy * (TitleK(0x82043FAC) * (TitleK(0x8209A484) + f.R(4))),
                 f.sy * (TitleK(0x82043FAC) * (TitleK(0x8209A484) + f.R(5))), f.sy * (TitleK(0x8209A484) - f.R(6))},
                f);
  rec.damping = TitleK(0x82043CD4);
  const math::Vec3f motion{TitleK(0x8209A474) * f.R(4), TitleK(0x8209A474) * f.R(5),
                           math::FusedNegativeMultiplySubtract(f.g_825f9af0, f.R(6), TitleK(0x8209AF2C))};
  // All three rates are kept, including z, although its start uses a fused form that in other
  // kinds comes with a separate end value.
  StoreMotion(rec, motion, {KeptRate(motion.x, inv), KeptRate(motion.y, inv), KeptRate(motion.z, inv)});
  const float spin = math::FusedNegativeMultiplySubtract(TitleK(0x8209ADB0), f.R(7), TitleK(0x8209A484));
  rec.spin_rate = spin;
  rec.spin_acceleration = FusedRate(TitleK(0x8209A474), f.R(7), spin, inv);
  // The angle uses a different factor from the other kinds whose spin changes over the life, so
  // its random spread is separate from theirs.
  rec.angle = TitleK(0x8209AE44) * f.R(8);
  Finish(f, rec, 9, 0xC0000002);
}

// Kinds 43, 44 and 46 share their velocity x and y.
float LowVelocityX(const EffectSpawnFrame& f, float r4) { return f.sy * (TitleK(0x82043FAC) - r4); }
// The result already includes f.sy, as does the x helper's, so callers hand it to StoreVelocity
// without scaling it again. These helpers are outside the unnamed namespace and have external
// linkage, so their signatures must stay unique within tarn::render.
float LowVelocityY(const EffectSpawnFrame& f, float r5) {
  return f.sy * math::FusedNegativeMultiplySubtract(TitleK(0x8209AE44), r5, TitleK(0x8209ADC0));
}

void EffectKind43(EffectSpawnFrame& f, EffectRecord& rec) {
  const float inv = StoreLife(rec, f.sz * FusedAdd(TitleK(0x8209B180), f.R(0), TitleK(0x82043FAC)));
  const float size = f.sx * FusedAdd(TitleK(0x8209A474), f.R(1), TitleK(0x8209ADB0));
  const float end = f.sx * (TitleK(0x8209B26C) * (TitleK(0x8209A484) + f.R(1)));
  StoreSizes(rec, {size, size, end, end}, inv);
  const float alpha = math::FusedNegativeMultiplySubtract(TitleK(0x8209AD80), f.R(2), TitleK(0x8209AE90));
  rec.colour[3] = alpha;
  rec.fade_rate = FusedRate(TitleK(0x8209A474), f.R(2), alpha, inv);
  // The three tints share one minuend and differ in their factors. A draw of 0 would make them
  // equal, that is grey, and larger draws spread the channels apart.
  StoreColour(rec, math::FusedNegativeMultiplySubtract(TitleK(0x8209B268), f.R(2), TitleK(0x8209B264)),
              math::FusedNegativeMultiplySubtract(TitleK(0x8209B260), f.R(2), TitleK(0x8209B264)),
              math::FusedNegativeMultiplySubtract(TitleK(0x8209B524), f.R(2), TitleK(0x8209B264)),
              FusedAdd(TitleK(0x8209A474), f.R(3), TitleK(0x8209A484)));
  StoreVelocity(rec,
                {LowVelocityX(f, f.R(4)), LowVelocityY(f, f.R(5)),
                 f.sy * FusedAdd(TitleK(0x8209B25C), f.R(6), TitleK(0x82043CD4))},
                f);
  rec.damping = TitleK(0x8204402C);
  // The x component uses one constant as factor and minuend, so it cancels to −0.0 at a draw of
  // exactly 1. Only y keeps its value in this kind.
  const math::Vec3f motion{math::FusedNegativeMultiplySubtract(TitleK(0x82043CD0), f.R(4), TitleK(0x82043CD0)),
                           TitleK(0x8209A474) * f.R(5),
                           math::FusedNegativeMultiplySubtract(TitleK(0x82043CD0), f.R(6), TitleK(0x82043CC0))};
  // The x and z ends are rounded products of the same draws that gave their starts. They go
  // through Rate, whereas the fade and spin above and below use the fused form.
  StoreMotion(rec, motion,
              {Rate(TitleK(0x8209A474) * f.R(4), motion.x, inv), KeptRate(motion.y, inv),
               Rate(TitleK(0x8209A474) * f.R(6), motion.z, inv)});
  const float spin = math::FusedNegativeMultiplySubtract(TitleK(0x82043D2C), f.R(7), TitleK(0x8209AD80));
  rec.spin_rate = spin;
  rec.spin_acceleration = FusedRate(TitleK(0x8209A474), f.R(7), spin, inv);
  rec.angle = TitleK(0x8209B134) * f.R(8);
  Finish(f, rec, 9, 0xC0000212);
}

void EffectKind44(EffectSpawnFrame& f, EffectRecord& rec) {
  const float inv = StoreLife(rec, f.sz * (TitleK(0x82043FAC) + f.R(0)));
  // Both axes end at this size, but their start sizes differ: one subtracts the draw and the other
  // adds a multiple of it. The particle therefore becomes square as its life runs out.
  const float end = f.sx * FusedAdd(TitleK(0x8209ADBC), f.R(1), TitleK(0x8209AE9C));
  StoreSizes(
      rec,
      {f.sx * (TitleK(0x8209B180) - f.R(1)), f.sx * FusedAdd(TitleK(0x8209A474), f.R(1), TitleK(0x8209B180)), end, end},
      inv);
  const float alpha = FusedAdd(TitleK(0x8209B280), f.R(2), TitleK(0x8209AE90));
  rec.colour[3] = alpha;
  rec.fade_rate = FusedRate(TitleK(0x8209A474), f.R(2), alpha, inv);
  // Each channel has its own constant and its own factor, so unlike kind 43 the colours need not
  // meet at a draw of 0.
  StoreColour(rec, math::FusedNegativeMultiplySubtract(TitleK(0x8209B258), f.R(2), TitleK(0x8209B2CC)),
              math::FusedNegativeMultiplySubtract(TitleK(0x8209B254), f.R(2), TitleK(0x8209B3B0)),
              math::FusedNegativeMultiplySubtract(TitleK(0x8209B250), f.R(2), TitleK(0x8209B308)),
              FusedAdd(TitleK(0x8209A474), f.R(3), TitleK(0x8209A484)));
  StoreVelocity(rec,
                {LowVelocityX(f, f.R(4)), LowVelocityY(f, f.R(5)),
                 f.sy * FusedAdd(TitleK(0x8209B25C), f.R(6), TitleK(0x82043CD4))},
                f);
  rec.damping = TitleK(0x8204402C);
  const math::Vec3f motion{math::FusedNegativeMultiplySubtract(TitleK(0x820427A4), f.R(4), TitleK(0x820427A4)),
                           TitleK(0x8209A474) * f.R(5),
                           math::FusedNegativeMultiplySubtract(TitleK(0x82043CD0), f.R(6), TitleK(0x820427A4))};
  // The z end is a plain difference without a product, so it is rounded once as a subtraction and
  // then again when Rate removes the start.
  StoreMotion(rec, motion,
              {Rate(TitleK(0x8209A474) * f.R(4), motion.x, inv), KeptRate(motion.y, inv),
               Rate(TitleK(0x8209ADFC) - f.R(6), motion.z, inv)});
  const float spin = math::FusedNegativeMultiplySubtract(TitleK(0x82043D2C), f.R(7), TitleK(0x8209AD80));
  rec.spin_rate = spin;
  rec.spin_acceleration = FusedRate(TitleK(0x8209A474), f.R(7), spin, inv);
  rec.angle = TitleK(0x8209B134) * f.R(8);
  Finish(f, rec, 9, 0xC0000212);
}

// Kinds 45 and 47 share their tints and velocity x and y: one rounded product lifts red and
// lowers blue.
void StoreWarmColour(EffectRecord& rec, float r2, float r3) {
  // The same rounded value is added to red and subtracted from blue. With a factor of 0.2 and a
  // draw of 0.5 it is 0.1, so a red constant of 0.8 becomes 0.9 and a blue constant of 0.6 becomes
  // 0.5, before brightness. Fusing it into either channel would round them differently.
  const float lift = TitleK(0x8209B348) * r2;
  StoreColour(rec, TitleK(0x8209B24C) + lift, FusedAdd(TitleK(0x8209B248), r2, TitleK(0x8209B244)),
              TitleK(0x8209B240) - lift, FusedAdd(TitleK(0x8209A474), r3, TitleK(0x8209A484)));
}
// Takes the draw as an argument, so the caller decides the index; both callers pass draw 4. The
// product with f.sy is already included.
float WarmVelocityX(const EffectSpawnFrame& f, float r4) {
  return f.sy * math::FusedNegativeMultiplySubtract(TitleK(0x8209B180), r4, TitleK(0x8209ADFC));
}
float WarmVelocityY(const EffectSpawnFrame& f, float r5) {
  return f.sy * math::FusedNegativeMultiplySubtract(TitleK(0x8209AF80), r5, TitleK(0x8209ACF4));
}

void EffectKind45(EffectSpawnFrame& f, EffectRecord& rec) {
  const float inv = StoreLife(rec, f.sz * FusedAdd(TitleK(0x8209B4E8), f.R(0), TitleK(0x8209AD80)));
  const float size = f.sx * FusedAdd(TitleK(0x8209A474), f.R(1), TitleK(0x8209A484));
  const float end = f.sx * FusedAdd(TitleK(0x8209ADB0), f.R(1), TitleK(0x8204EFD4));
  StoreSizes(rec, {size, size, end, end}, inv);
  const float alpha = math::FusedNegativeMultiplySubtract(TitleK(0x8209AE90), f.R(2), TitleK(0x8209B548));
  rec.colour[3] = alpha;
  rec.fade_rate = FusedRate(TitleK(0x8209A474), f.R(2), alpha, inv);
  StoreWarmColour(rec, f.R(2), f.R(3));
  // The z component is the kind's own: a bare product of draw 6 with no offset, unlike the fused x
  // and y from the shared helpers.
  StoreVelocity(rec, {WarmVelocityX(f, f.R(4)), WarmVelocityY(f, f.R(5)), f.sy * (TitleK(0x8209ADB0) * f.R(6))}, f);
  rec.damping = TitleK(0x8204402C);
  const math::Vec3f motion{TitleK(0x8209A474) * f.R(4), TitleK(0x8209A474) * f.R(5),
                           math::FusedNegativeMultiplySubtract(TitleK(0x8204EFD4), f.R(6), TitleK(0x8209ACF4))};
  // The z motion moves between two fused values of draw 6, while x and y hold. The vector stored
  // as the start is reused for the rates, so the two cannot disagree.
  StoreMotion(
      rec, motion,
      {KeptRate(motion.x, inv), KeptRate(motion.y, inv),
       Rate(math::FusedNegativeMultiplySubtract(TitleK(0x8209ADBC), f.R(6), TitleK(0x8209ADC0)), motion.z, inv)});
  const float spin = math::FusedNegativeMultiplySubtract(TitleK(0x82043CC0), f.R(7), TitleK(0x820427A4));
  rec.spin_rate = spin;
  rec.spin_acceleration = FusedRate(TitleK(0x8209A474), f.R(7), spin, inv);
  rec.angle = TitleK(0x8209B134) * f.R(8);
  Finish(f, rec, 9, 0xC0000212);
}

void EffectKind46(EffectSpawnFrame& f, EffectRecord& rec) {
  const float inv = StoreLife(rec, f.sz * (TitleK(0x82043FAC) + f.R(0)));
  const float size = f.sx * FusedAdd(TitleK(0x8209A474), f.R(1), TitleK(0x8209B548));
  // The offset of the end size comes from the spawn frame, so the growth can vary with that value
  // even for identical draws.
  const float end = f.sx * FusedAdd(TitleK(0x8209AE44), f.R(1), f.g_825f9af0);
  StoreSizes(rec, {size, size, end, end}, inv);
  const float alpha = math::FusedNegativeMultiplySubtract(TitleK(0x8209AD80), f.R(2), TitleK(0x82043FAC));
  rec.colour[3] = alpha;
  rec.fade_rate = FusedRate(TitleK(0x8209A474), f.R(2), alpha, inv);
  StoreColour(rec, FusedAdd(TitleK(0x8209B23C), f.R(2), TitleK(0x8209B408)),
              FusedAdd(TitleK(0x8209B35C), f.R(2), TitleK(0x8209B24C)),
              FusedAdd(TitleK(0x8209B238), f.R(2), TitleK(0x8209B234)),
              FusedAdd(TitleK(0x8209A474), f.R(3), TitleK(0x8209A484)));
  StoreVelocity(rec,
                {LowVelocityX(f, f.R(4)), LowVelocityY(f, f.R(5)),
                 f.sy * FusedAdd(TitleK(0x8209B230), f.R(6), TitleK(0x8209B548))},
                f);
  rec.damping = TitleK(0x8209AE60);
  const math::Vec3f motion{math::FusedNegativeMultiplySubtract(TitleK(0x820427A4), f.R(4), TitleK(0x820427A4)),
                           TitleK(0x8209A474) * f.R(5),
                           math::FusedNegativeMultiplySubtract(TitleK(0x8209A468), f.R(6), TitleK(0x8209B4AC))};
  // Here x and z both move and y is kept. The x end is a rounded product, while the z end is
  // fused; both then go through the same ordinary difference.
  StoreMotion(
      rec, motion,
      {Rate(TitleK(0x8209A474) * f.R(4), motion.x, inv), KeptRate(motion.y, inv),
       Rate(math::FusedNegativeMultiplySubtract(TitleK(0x8209B12C), f.R(6), TitleK(0x8209AF58)), motion.z, inv)});
  const float spin = math::FusedNegativeMultiplySubtract(TitleK(0x82043D2C), f.R(7), TitleK(0x8209AD80));
  rec.spin_rate = spin;
  rec.spin_acceleration = FusedRate(TitleK(0x8209A474), f.R(7), spin, inv);
  rec.angle = TitleK(0x8209B134) * f.R(8);
  Finish(f, rec, 9, 0xC0000212);
}

void EffectKind47(EffectSpawnFrame& f, EffectRecord& rec) {
  const float inv = StoreLife(rec, f.sz * (TitleK(0x82043FAC) + f.R(0)));
  const float size = f.sx * FusedAdd(TitleK(0x8209A474), f.R(1), TitleK(0x82043FAC));
  const float end = f.sx * FusedAdd(TitleK(0x8204EFD4), f.R(1), TitleK(0x8209AE08));
  StoreSizes(rec, {size, size, end, end}, inv);
  // Used for alpha and its fade end, but not for the colour: StoreWarmColour makes its own rounded
  // product from the raw draw with a different factor.
  const float shared = TitleK(0x8209A474) * f.R(2);
  const float alpha = TitleK(0x82043FAC) + shared;
  rec.colour[3] = alpha;
  rec.fade_rate = Rate(shared, alpha, inv);
  StoreWarmColour(rec, f.R(2), f.R(3));
  StoreVelocity(rec, {WarmVelocityX(f, f.R(4)), WarmVelocityY(f, f.R(5)), f.sy * (TitleK(0x8209AE2C) * f.R(6))}, f);
  rec.damping = TitleK(0x8209AE60);
  // The z start and the z end below use the same constants as kind 46, but x starts from a bare
  // product and is held. A change meant for both kinds has to be made in each.
  const math::Vec3f motion{TitleK(0x8209A474) * f.R(4), TitleK(0x8209A474) * f.R(5),
                           math::FusedNegativeMultiplySubtract(TitleK(0x8209A468), f.R(6), TitleK(0x8209B4AC))};
  StoreMotion(
      rec, motion,
      {KeptRate(motion.x, inv), KeptRate(motion.y, inv),
       Rate(math::FusedNegativeMultiplySubtract(TitleK(0x8209B12C), f.R(6), TitleK(0x8209AF58)), motion.z, inv)});
  const float spin = math::FusedNegativeMultiplySubtract(TitleK(0x82043CC0), f.R(7), TitleK(0x820427A4));
  rec.spin_rate = spin;
  rec.spin_acceleration = FusedRate(TitleK(0x8209A474), f.R(7), spin, inv);
  rec.angle = TitleK(0x8209B134) * f.R(8);
  // Nine draws, 0 to 8, have been read by this point. The rates and the phase-free angle must all
  // be stored before the cursor moves.
  Finish(f, rec, 9, 0xC0000212);
}

}  // namespace tarn::render
