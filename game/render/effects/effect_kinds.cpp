/*
 * Fills one particle record per call for effect kinds 1 to 9 from a shared spawn frame and its
 * draws, and holds the table that maps a kind number to its routine. Each routine reads its draws
 * from R(0) upwards and sets the life first, because the rates written later are scaled by the
 * inverse life. Kinds 4 to 9 write the velocity in the request's frame and then turn it by the
 * frame's matrix. Near its end a routine moves past the draws it read and ORs in its flags. Kinds
 * 1 and 3 also keep progress in the frame, so their records depend on call order.
 */
#include "game/render/effects/effect_spawn.h"

#include "game/math/matrix_identity.h"
#include "game/math/vec3.h"

namespace tarn::render {

// The index is the kind number, so the place of an entry matters: inserting one in the middle
// would renumber all that follow. Slot 0 holds null, which a caller has to rule out before it
// calls through the table.
const std::array<EffectKindRoutine, kEffectKindCount + 1> kEffectKindRoutines = {
    nullptr,      &EffectKind1,  &EffectKind2,  &EffectKind3,  &EffectKind4,  &EffectKind5,  &EffectKind6,
    &EffectKind7,  &EffectKind8,  &EffectKind9,  &EffectKind10, &EffectKind11, &EffectKind12, &EffectKind13,
    &EffectKind14, &EffectKind15, &EffectKind16, &EffectKind17, &EffectKind18, &EffectKind19, &EffectKind20,
    &EffectKind21, &EffectKind22, &EffectKind23, &EffectKind24, &EffectKind25, &EffectKind26, &EffectKind27,
    &EffectKind28, &EffectKind29, &EffectKind30, &EffectKind31, &EffectKind32, &EffectKind33, &EffectKind34,
    &EffectKind35, &EffectKind36, &EffectKind37, &EffectKind38, &EffectKind39, &EffectKind40, &EffectKind41,
    &EffectKind42, &EffectKind43, &EffectKind44, &EffectKind45, &EffectKind46, &EffectKind47,
};

// Works on a local copy because the rotation takes a plain vector and overwrites it. Only the
// velocity is turned, so it must be stored before this call, and any acceleration in the record
// stays in the frame it was written in.
void EffectVelocityRotate(EffectRecord& rec, const math::Matrix44& b) {
  math::Vec3 v{rec.velocity[0], rec.velocity[1], rec.velocity[2]};
  math::Vec3RotateByMatrix(&v, &b);
  rec.velocity[0] = v.x;
  rec.velocity[1] = v.y;
  rec.velocity[2] = v.z;
}

}  // namespace tarn::render

namespace tarn::render {
namespace {

using Flags = EffectFlagBits;
float K(uint32_t address) { return TitleK(address); }

// Hands back the inverse life that the callers use to turn a total change into a rate. With a
// numerator of 1 and a life of 2, inv is 0.5, so a size going from 3 to 5 gets a growth of 1.
void LifeAndInv(EffectRecord& rec, float life, float& inv) {
  rec.lifetime = life;
  inv = K(0x8209A484) / life;
}

// Scales the three channels by one common brightness and leaves alpha, colour[3], alone; each kind
// writes alpha itself. The operand order differs between red and the other two, which changes no
// numeric product.
void Colour(EffectRecord& rec, float r, float g, float b, float brightness) {
  rec.colour[0] = r * brightness;
  rec.colour[1] = brightness * g;
  rec.colour[2] = brightness * b;
}

// Stores the components as given. Callers that pass request-frame values have to follow up with
// EffectVelocityRotate; kinds 2 and 3 skip that because they scale the direction ndir itself.
void Velocity(EffectRecord& rec, float x, float y, float z) {
  rec.velocity[0] = x;
  rec.velocity[1] = y;
  rec.velocity[2] = z;
}

// Motion vector start and end, rate (end − start) × INV; x's product written the other way.
void MotionVector(EffectRecord& rec, const float (&start)[3], const float (&rate)[3]) {
  // The second array must already hold finished rates, not end values: nothing is multiplied by
  // the inverse life here.
  for (int i = 0; i < 3; ++i) {
    rec.acceleration[i] = start[i];
    rec.acceleration_change[i] = rate[i];
  }
}

// The count passed has to equal the number of draws the kind read. A smaller one would hand some
// of the same draws to the next record, a larger one would skip some. The flags are ORed so that
// bits already in the record survive.
void Finish(EffectSpawnFrame& f, EffectRecord& rec, uint32_t draws, uint32_t flags) {
  f.Advance(draws);
  rec.flags = uint32_t(rec.flags) | flags;
}

}  // namespace

// Places records in groups by a running count kept in the frame: counts 0 to 29 use the request's
// matrix as it is, and from 30 on each run of 15 leans towards another diagonal, with the last
// group open-ended. The velocity serves as scratch space for an offset and is cleared before the
// end.
void EffectKind1(EffectSpawnFrame& f, EffectRecord& rec) {
  const float r0 = f.R(0), r1 = f.R(1), r2 = f.R(2), r3 = f.R(3), r4 = f.R(4);
  const float zero = K(0x8209A474), one = K(0x8209A484);
  float inv;
  LifeAndInv(rec, FusedAdd(r0, zero, one), inv);
  const uint32_t n = f.kind1_count;
  // This overwrites the frame's own scale, so from the 31st record on each later user of the
  // frame's sy sees sz as well.
  if (n >= 30) f.sy = f.sz;
  const float s = f.sx * FusedNegSub(r1, K(0x8209A470), K(0x820427A4));
  rec.size[0] = s;
  rec.size[1] = s;
  // Start and end are the same size, so the growth is 0 for a finite size.
  rec.growth[0] = inv * (s - s);
  rec.growth[1] = (s - s) * inv;
  const float a = FusedAdd(r2, zero, one);
  rec.fade_rate = inv * (one - a);
  rec.colour[3] = a;
  const float g = FusedAdd(r3, zero, one);
  Colour(rec, a, a, a, g);
  // Only y carries a value drawn from r1, the draw that also sets the size, so size and offset
  // vary together.
  Velocity(rec, zero, f.sy * (r1 * K(0x8209AE9C)), zero);
  const math::Vec3f r1v = LoadRow3(f.m, 1);
  math::Matrix44 b;
  if (n < 30) {
    rec.position[0] = FusedAdd(r1v.x, zero, rec.position[0]);
    rec.position[1] = FusedAdd(r1v.y, zero, rec.position[1]);
    rec.position[2] = FusedAdd(r1v.z, zero, rec.position[2]);
    b = f.m;
  } else {
    // The groups from 30 on shorten the offset and start from a point moved back along the
    // matrix's row 1, before the tilted basis is built.
    rec.velocity[1] = K(0x82043FAC) * float(rec.velocity[1]);
    const float c = K(0x82043CD4);
    rec.position[0] = FusedNegSub(r1v.x, c, rec.position[0]);
    rec.position[1] = FusedNegSub(r1v.y, c, rec.position[1]);
    rec.position[2] = FusedNegSub(r1v.z, c, rec.position[2]);
    const math::Vec3f r0v = LoadRow3(f.m, 0), r2v = LoadRow3(f.m, 2);
    // Picks one of four diagonals of rows 0 and 2 by the count. For example 35 gives row0 + row2,
    // 50 gives row0 - row2, 65 gives -(row0 + row2), and 75 or more gives -(row0 - row2).
    math::Vec3f h;
    if (n < 45) h = {r0v.x + r2v.x, r0v.y + r2v.y, r0v.z + r2v.z};
    else if (n < 60) h = {r0v.x - r2v.x, r0v.y - r2v.y, r0v.z - r2v.z};
    else if (n < 75) h = {-(r0v.x + r2v.x), -(r0v.y + r2v.y), -(r0v.z + r2v.z)};
    else h = {-(r0v.x - r2v.x), -(r0v.y - r2v.y), -(r0v.z - r2v.z)};
    const float half = K(0x82043FAC);
    // u is the new main axis: the diagonal tilted towards row 1, brought to unit length before it
    // goes into the cross products.
    math::Vec3 u{r1v.x * half + h.x, r1v.y * half + h.y, r1v.z * half + h.z};
    math::Vec3NormalizeGuarded(&u, &u);
    const float ux = u.x, uy = u.y, uz = u.z;
    // v is u × row 1, at right angles to both. With an identity matrix and count 35, u is along
    // (1, half, 1), which makes v point along (-1, 0, 1).
    math::Vec3 v{std::fma(uy, r1v.z, -(r1v.y * uz)), std::fma(uz, r1v.x, -(r1v.z * ux)),
                 std::fma(r1v.y, ux, -(r1v.x * uy))};
    math::Vec3NormalizeGuarded(&v, &v);
    const float vx = v.x, vy = v.y, vz = v.z;
    // w is v × u and completes the three perpendicular axes. The operand order sets its sign, so
    // swapping the factors would flip the axis.
    math::Vec3 w{std::fma(vy, uz, -(uy * vz)), std::fma(vz, ux, -(uz * vx)), std::fma(uy, vx, -(ux * vy))};
    math::Vec3NormalizeGuarded(&w, &w);
    // The identity supplies the fourth row and column; the loop below replaces only the 3×3 part.
    // u lands in row 1, the row that carried the main axis in f.m.
    math::Matrix44SetIdentity(&b);
    const math::Vec3* rows[3] = {&w, &u, &v};
    for (int r = 0; r < 3; ++r) {
      b.m[r][0] = rows[r]->x;
      b.m[r][1] = rows[r]->y;
      b.m[r][2] = rows[r]->z;
    }
  }
  // Raised only after the group was chosen from the old value, so the first record counts as 0.
  f.kind1_count = n + 1;
  EffectVelocityRotate(rec, b);
  const float scale = K(0x8209B4F0);
  for (int i = 0; i < 3; ++i) rec.velocity[i] = float(rec.velocity[i]) * scale;
  // The turned and scaled velocity is added once as a displacement. It is then cleared, so the
  // record starts at the shifted place without a velocity of its own. Clearing it earlier would
  // lose the offset.
  for (int i = 0; i < 3; ++i) rec.position[i] = float(rec.position[i]) + float(rec.velocity[i]);
  Velocity(rec, zero, zero, zero);
  rec.angle = K(0x8209B134) * r4;
  rec.damping = zero;
  rec.frame_lifetime = 1;
  rec.flags = uint32_t(rec.flags) | 0x50000000u;
  // Five matches the draws r0 to r4 read at the top.
  f.cursor += 5;  // stored after the loop
}

// Makes a particle that flies along ndir. Its x size runs from sx to ex while its y size is kept,
// so it changes proportion over its life. One draw, r1, feeds all three size terms.
void EffectKind2(EffectSpawnFrame& f, EffectRecord& rec) {
  const float r0 = f.R(0), r1 = f.R(1), r2 = f.R(2), r3 = f.R(3), r4 = f.R(4), r5 = f.R(5), r6 = f.R(6);
  const float zero = K(0x8209A474), one = K(0x8209A484);
  float inv;
  LifeAndInv(rec, f.sz * FusedAdd(r0, zero, one), inv);
  const float sx = ((K(0x8209AE44) + zero * r1) * f.tz) * f.sx;
  const float ex = ((f.g_825f9af0 + zero * r1) * f.tz) * f.sx;
  const float sy = f.sx * ((K(0x8204402C) + zero * r1) * f.ty);
  rec.size[0] = sx;
  rec.size[1] = sy;
  rec.growth[0] = inv * (ex - sx);
  rec.growth[1] = (sy - sy) * inv;
  rec.colour[3] = K(0x82043FAC);
  rec.fade_rate = inv * zero;
  const float b = FusedAdd(r3, zero, f.g_825f9af0);
  rec.colour[0] = FusedNegSub(r2, K(0x8209B4E0), one) * b;
  rec.colour[1] = b * FusedNegSub(K(0x8209B4DC), r2, K(0x8209B4D8));
  // The same constant is base and slope, so blue falls in proportion to 1 - r2: at r2 = 0 it is
  // the full constant times b, at r2 = 1 it is zero.
  rec.colour[2] = b * FusedNegSub(K(0x8209B4D4), r2, K(0x8209B4D4));
  const float v = f.sy * FusedAdd(r4, zero, K(0x8209B4D0));
  // One speed multiplies each component of ndir, so the draw changes how fast the particle goes
  // but not where it heads. No matrix is applied.
  Velocity(rec, float(f.ndir.x) * v, v * float(f.ndir.y), v * float(f.ndir.z));
  rec.damping = zero;
  const float spin = zero * r5;
  rec.spin_rate = spin;
  rec.spin_acceleration = inv * (spin - spin);
  rec.angle = zero * r6;
  Finish(f, rec, 7, 0x08010011);
}

// Lays particles one after another along ndir. The distance covered so far lives in the frame and
// grows by a fixed step per record, until the frame is told to stop.
void EffectKind3(EffectSpawnFrame& f, EffectRecord& rec) {
  const float r0 = f.R(0), r1 = f.R(1), r2 = f.R(2), r3 = f.R(3), r4 = f.R(4), r5 = f.R(5);
  const float zero = K(0x8209A474), one = K(0x8209A484);
  float inv;
  LifeAndInv(rec, f.sz * FusedAdd(r0, zero, K(0x8209ADD0)), inv);
  const float sx = f.sx * ((K(0x8209AE08) - r1) * f.ty);
  const float ex = ((K(0x8209AF80) - r1) * f.ty) * f.sx;
  // The two negations cancel for numbers, since rounding to nearest treats both signs alike; the
  // value is the fused term times tz.
  const float sy = f.sx * -(-FusedNegSub(r1, K(0x8204402C), K(0x8209B04C)) * f.tz);
  const float ey = (FusedNegSub(r1, K(0x8209B4EC), K(0x8209B168)) * f.tz) * f.sx;
  rec.size[0] = sx;
  rec.size[1] = sy;
  rec.growth[0] = inv * (ex - sx);
  rec.growth[1] = (ey - sy) * inv;
  rec.colour[3] = one;
  rec.fade_rate = inv * FusedSub(r2, zero, one);
  const float t = FusedNegSub(r2, K(0x8209B4E8), one);
  Colour(rec, t, t, t, FusedAdd(r3, zero, one));
  const float v = f.sy * FusedNegSub(r4, K(0x82043FAC), K(0x8209ADB0));
  Velocity(rec, float(f.ndir.x) * v, float(f.ndir.y) * v, float(f.ndir.z) * v);
  rec.damping = zero;
  // Moving on this early is fine because all six draws are already in locals; r5 is still used
  // below.
  f.Advance(6);
  const float spin = zero * r5;
  rec.spin_rate = spin;
  rec.spin_acceleration = inv * (spin - spin);
  rec.angle = zero;
  // Adding the particle's own x size pushes it ahead of the distance reached, so the position
  // depends on sx, which must be computed first.
  const float e = sx + f.kind3_distance;
  rec.position[0] = std::fma(e, float(f.ndir.x), rec.position[0]);
  rec.position[1] = std::fma(e, float(f.ndir.y), rec.position[1]);
  rec.position[2] = std::fma(e, float(f.ndir.z), rec.position[2]);
  const float step = K(0x8209B4E4);
  f.kind3_distance = f.kind3_distance + step;
  // Looks one step ahead after the distance has grown. With a step of 2 and dirlen 10 the fifth
  // record raises the distance to 10, and 10 + 2 > 10 sets stop; the fourth, at 8 + 2, does not.
  // The record in hand is still finished, flags included.
  if (f.kind3_distance + step > f.dirlen) f.stop = true;
  rec.flags = uint32_t(rec.flags) | 0x08010211u;
}

namespace {

// Ten entries are the upper bound for the count given to Take.
struct Draws {
  float r[10];
};
// Copies the first n draws without moving the frame on, so the kind still has to pass the same n
// to Finish. Entries from n upwards stay 0.
Draws Take(const EffectSpawnFrame& f, uint32_t n) {
  Draws d{};
  for (uint32_t k = 0; k < n; ++k) d.r[k] = f.R(k);
  return d;
}

// For kinds whose spin end is a value of its own. Kinds 4, 5 and 9 write the fields directly,
// because there the end is fused into the difference and rounded once.
void Spin(EffectRecord& rec, float inv, float start, float end) {
  rec.spin_rate = start;
  rec.spin_acceleration = inv * (end - start);
}

}  // namespace

// Uses all ten draws, and some of them twice: R[2] sets alpha and the three channels, and R[4] to
// R[6] set both velocity and motion vector, so these vary together.
void EffectKind4(EffectSpawnFrame& f, EffectRecord& rec) {
  const Draws d = Take(f, 10);
  const float* R = d.r;
  const float zero = K(0x8209A474), one = K(0x8209A484);
  float inv;
  LifeAndInv(rec, f.sz * FusedAdd(R[0], zero, K(0x8209B180)), inv);
  const float sx = f.sx * FusedAdd(R[1], K(0x8209B53C), K(0x820446DC));
  const float sy = f.sx * FusedAdd(R[1], K(0x8204402C), f.g_8264b4d4);
  rec.size[0] = sx;
  rec.size[1] = sy;
  rec.growth[0] = inv * (sx - sx);
  rec.growth[1] = (sy - sy) * inv;
  const float a = FusedAdd(R[2], zero, one);
  rec.colour[3] = a;
  rec.fade_rate = inv * (a - a);
  Colour(rec, FusedAdd(R[2], K(0x8209B4CC), K(0x8209B4C8)), FusedAdd(R[2], K(0x8209B4C4), K(0x8209B4C0)),
         FusedAdd(R[2], K(0x8209B4BC), K(0x8209B4B8)), FusedAdd(R[3], zero, K(0x82043FAC)));
  Velocity(rec, f.sy * FusedNegSub(R[4], K(0x8209ADB0), one), FusedNegSub(R[5], K(0x8209B4B4), K(0x8204EFD4)) * f.sy,
           FusedNegSub(R[6], K(0x8209ADB0), one) * f.sy);
  // Comes before the motion vector is written; that vector is not turned and keeps its own axes.
  EffectVelocityRotate(rec, f.m);
  rec.damping = TitleK(0x8209B4B0);
  const float mx = R[4] * zero, my = R[5] * zero, mz = R[6] * zero;
  // Only z really changes over the life; x and y start and end on the same value.
  MotionVector(rec, {mx, my, mz},
               {inv * (mx - mx), (my - my) * inv, (FusedNegSub(R[6], K(0x8209AE2C), K(0x8209B4AC)) - mz) * inv});
  const float spin = FusedNegSub(R[7], K(0x820427A4), K(0x8209A470));
  rec.spin_rate = spin;
  rec.spin_acceleration = inv * FusedSub(R[7], zero, spin);
  rec.angle = K(0x8209B134) * R[8];
  rec.animation_period = zero;
  rec.frame_count = 4;
  rec.columns = 2;
  rec.rows = 2;
  // The phase is a share of the period, so it has to be computed after the period is stored.
  rec.frame_phase = float(rec.animation_period) * R[9];
  Finish(f, rec, 10, 0xC5000002);
}

void EffectKind5(EffectSpawnFrame& f, EffectRecord& rec) {
  const Draws d = Take(f, 9);
  const float* R = d.r;
  const float zero = K(0x8209A474);
  float inv;
  LifeAndInv(rec, f.sz * FusedAdd(R[0], K(0x8209B4E4), K(0x8209B180)), inv);
  const float s = f.sx * FusedAdd(R[1], K(0x8209AD80), K(0x8209B4A8));
  rec.size[0] = s;
  rec.size[1] = s;
  // Both axes start at s but run to different ends, so a particle that is square at birth does not
  // stay so.
  rec.growth[0] = inv * (f.sx * FusedAdd(R[1], K(0x8209B100), K(0x8209B4A4)) - s);
  rec.growth[1] = (f.sx * (R[1] + K(0x8209B4B4)) - s) * inv;
  const float a = FusedAdd(R[2], K(0x8209B488), K(0x8209A470));
  rec.colour[3] = a;
  rec.fade_rate = inv * FusedSub(R[2], zero, a);
  Colour(rec, FusedAdd(R[2], K(0x8209B4A0), K(0x8209B49C)), FusedAdd(R[2], K(0x8209B498), K(0x8209B494)),
         FusedAdd(R[2], K(0x8209B490), K(0x8209B48C)), FusedAdd(R[3], zero, K(0x82043FAC)));
  Velocity(rec, f.sy * FusedNegSub(R[4], K(0x8204EFD4), K(0x8209B180)),
           FusedNegSub(R[5], K(0x8209A468), K(0x8209A468)) * f.sy,
           FusedNegSub(R[6], K(0x8204EFD4), K(0x8209B180)) * f.sy);
  EffectVelocityRotate(rec, f.m);
  rec.damping = TitleK(0x820427A4);
  const float mx = FusedNegSub(R[4], K(0x82043CC8), K(0x8209B4A8)), my = R[5] * zero;
  const float mz = FusedNegSub(R[6], K(0x8209B4A8), K(0x8209B4A8));
  MotionVector(rec, {mx, my, mz},
               {inv * (R[4] * zero - mx), (my - my) * inv, ((R[6] * zero) + FusedSub(R[6], K(0x8209B4A8), K(0x8209B4A8))) * inv});
  const float spin = FusedNegSub(R[7], K(0x820427A4), K(0x8209A470));
  rec.spin_rate = spin;
  rec.spin_acceleration = inv * FusedSub(R[7], zero, spin);
  rec.angle = K(0x8209B134) * R[8];
  Finish(f, rec, 9, 0xC0000212);
}

void EffectKind6(EffectSpawnFrame& f, EffectRecord& rec) {
  const Draws d = Take(f, 9);
  const float* R = d.r;
  const float zero = K(0x8209A474), one = K(0x8209A484);
  float inv;
  // Scales with 1 + R[0], so a draw of 1 gives twice the life of a draw of 0.
  LifeAndInv(rec, K(0x8209B484) * (f.sz * (one + R[0])), inv);
  const float sx = f.sx * (K(0x8209AE90) + zero * R[1]);
  const float sy = f.sx * (K(0x82043FAC) + zero * R[1]);
  rec.size[0] = sx;
  rec.size[1] = sy;
  rec.growth[0] = inv * (f.sx * (K(0x8209B180) + R[1]) - sx);
  rec.growth[1] = (f.sx * (K(0x8209B548) * (one + R[1])) - sy) * inv;
  const float a = K(0x820427A4) * (one + R[2]);
  rec.colour[3] = a;
  rec.fade_rate = inv * FusedSub(R[2], zero, a);
  Colour(rec, FusedAdd(R[2], K(0x8209B480), K(0x8209B47C)), FusedAdd(R[2], K(0x8209B478), K(0x8209B474)),
         FusedAdd(R[2], K(0x8209B470), K(0x8209B46C)), FusedAdd(R[3], zero, K(0x82043FAC)));
  // x and z change sign where the draw passes the constant, which spreads the particles to both
  // sides of the y axis before the turn.
  Velocity(rec, f.sy * (K(0x82043FAC) - R[4]), FusedNegSub(R[5], K(0x8209B468), K(0x8209B464)) * f.sy,
           (K(0x82043FAC) - R[6]) * f.sy);
  EffectVelocityRotate(rec, f.m);
  rec.damping = TitleK(0x8209AE90);
  const float spin = zero * R[7];
  Spin(rec, inv, spin, spin);
  rec.angle = zero * R[8];
  Finish(f, rec, 9, 0x00010211);
}

void EffectKind7(EffectSpawnFrame& f, EffectRecord& rec) {
  const Draws d = Take(f, 9);
  const float* R = d.r;
  const float zero = K(0x8209A474), one = K(0x8209A484);
  float inv;
  LifeAndInv(rec, K(0x8209B484) * (f.sz * (one + R[0])), inv);
  const float sx = f.sx * FusedAdd(R[1], K(0x8209B488), K(0x8209A470));
  const float sy = f.sx * FusedAdd(R[1], K(0x8209B4F4), K(0x8209B4F8));
  rec.size[0] = sx;
  rec.size[1] = sy;
  rec.growth[0] = inv * (f.sx * FusedAdd(R[1], K(0x8209B4FC), f.g_8264b4d4) - sx);
  rec.growth[1] = (sy - sy) * inv;
  const float a = K(0x82043FAC) + zero * R[2];
  rec.colour[3] = a;
  // The end value is a separately rounded product here, not fused into the difference as in kind
  // 6.
  rec.fade_rate = inv * (zero * R[2] - a);
  Colour(rec, FusedNegSub(R[2], K(0x8209B500), one), zero * R[2] + K(0x8209B504), FusedAdd(R[2], K(0x8209B508), K(0x8209B50C)),
         FusedAdd(R[3], zero, f.g_825f9af0));
  Velocity(rec, f.sy * FusedNegSub(R[4], K(0x8209AE08), K(0x8209ADB0)),
           FusedNegSub(R[5], K(0x8209A468), K(0x8209A468)) * f.sy,
           FusedNegSub(R[6], K(0x8209AE08), K(0x8209ADB0)) * f.sy);
  EffectVelocityRotate(rec, f.m);
  rec.damping = TitleK(0x82043D2C);
  const float mx = R[4] * zero, my = R[5] * zero, mz = zero * R[6];
  MotionVector(rec, {mx, my, mz},
               {inv * (mx - mx), (my - my) * inv, (FusedNegSub(R[6], K(0x8209B180), K(0x8209ACF4)) - mz) * inv});
  const float spin = zero * R[7];
  Spin(rec, inv, spin, spin);
  rec.angle = zero * R[8];
  Finish(f, rec, 9, 0x00010212);
}

void EffectKind8(EffectSpawnFrame& f, EffectRecord& rec) {
  const Draws d = Take(f, 9);
  const float* R = d.r;
  const float zero = K(0x8209A474), one = K(0x8209A484);
  float inv;
  LifeAndInv(rec, K(0x8209AE90) * (f.sz * (one + R[0])), inv);
  const float sx = FusedNegSub(K(0x8209B4E8), R[1], K(0x82043FAC)) * f.sx;
  const float sy = FusedNegSub(K(0x8209B510), R[1], K(0x8209AE90)) * f.sx;
  rec.size[0] = sx;
  rec.size[1] = sy;
  // Start and end both follow R[1], so the draw influences how much the particle grows as well as
  // its first size.
  rec.growth[0] = inv * ((K(0x8209ADB0) - R[1]) * f.sx - sx);
  rec.growth[1] = (FusedNegSub(R[1], K(0x8209AE90), K(0x8209B548)) * f.sx - sy) * inv;
  const float a = FusedAdd(R[2], K(0x8209B510), K(0x82043D2C));
  rec.colour[3] = a;
  rec.fade_rate = inv * FusedSub(R[2], zero, a);
  Colour(rec, FusedAdd(R[2], K(0x8209B514), K(0x8209B518)), FusedAdd(R[2], K(0x8209B51C), K(0x8209B520)),
         FusedAdd(R[2], K(0x8209B524), K(0x8209B528)), FusedAdd(R[3], zero, K(0x82043FAC)));
  Velocity(rec, f.sy * (K(0x82043FAC) - R[4]), FusedNegSub(R[5], K(0x8209B52C), K(0x8209B530)) * f.sy,
           (K(0x82043FAC) - R[6]) * f.sy);
  EffectVelocityRotate(rec, f.m);
  rec.damping = TitleK(0x820427A4);
  const float spin = zero * R[7];
  // Start and end are the same, so the spin rate stays constant over the life.
  Spin(rec, inv, spin, spin);
  rec.angle = zero * R[8];
  Finish(f, rec, 9, 0x00010211);
}

void EffectKind9(EffectSpawnFrame& f, EffectRecord& rec) {
  const Draws d = Take(f, 9);
  const float* R = d.r;
  const float zero = K(0x8209A474);
  float inv;
  LifeAndInv(rec, f.sz * FusedAdd(R[0], K(0x8209B4E4), K(0x8209B180)), inv);
  const float s = f.sx * FusedNegSub(R[1], K(0x8209AD80), K(0x82043FAC));
  rec.size[0] = s;
  rec.size[1] = s;
  // The ends add the bare draw to a constant, one constant per axis, while the start is common to
  // both.
  rec.growth[0] = inv * (f.sx * (K(0x8209ADB0) + R[1]) - s);
  rec.growth[1] = (f.sx * (R[1] + K(0x8209B4B4)) - s) * inv;
  const float a = FusedNegSub(R[2], K(0x82043CD4), K(0x8209A470));
  rec.colour[3] = a;
  rec.fade_rate = inv * FusedSub(R[2], zero, a);
  Colour(rec, FusedAdd(R[2], K(0x8209B534), K(0x8209B538)), FusedAdd(R[2], K(0x82043CD0), K(0x82043CC0)),
         FusedAdd(R[2], K(0x8209B540), K(0x8209B544)), FusedAdd(R[3], zero, K(0x82043FAC)));
  Velocity(rec, f.sy * FusedNegSub(R[4], K(0x8209AE08), K(0x8209ADB0)),
           FusedNegSub(R[5], K(0x8209A468), K(0x8209A468)) * f.sy,
           FusedNegSub(R[6], K(0x8209AE08), K(0x8209ADB0)) * f.sy);
  EffectVelocityRotate(rec, f.m);
  rec.damping = TitleK(0x820427A4);
  const float mx = FusedNegSub(R[4], K(0x8209B49C), K(0x8209AE90)), my = R[5] * zero, mz = R[6] * zero;
  // x runs from its start towards R[4] * zero, while y and z are held by a zero change.
  MotionVector(rec, {mx, my, mz}, {inv * (R[4] * zero - mx), (my - my) * inv, (mz - mz) * inv});
  const float spin = FusedNegSub(R[7], K(0x820427A4), K(0x8209A470));
  rec.spin_rate = spin;
  rec.spin_acceleration = inv * FusedSub(R[7], zero, spin);
  rec.angle = K(0x8209B134) * R[8];
  Finish(f, rec, 9, 0xC0000212);
}

}  // namespace tarn::render
