// A double-precision two-bone chain solve on host vectors: reach clamp, bend plane, law of
// cosines, the rows the aim turns and their scale, and the end position. Tests compare the
// controller's single-precision solve against it.
#pragma once

#include <algorithm>
#include <cmath>

namespace tarn::test {

struct RefVec {
  double x = 0, y = 0, z = 0;
};
inline RefVec operator+(RefVec a, RefVec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline RefVec operator-(RefVec a, RefVec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline RefVec operator*(RefVec a, double k) { return {a.x * k, a.y * k, a.z * k}; }
inline double RefDot(RefVec a, RefVec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline RefVec RefCross(RefVec a, RefVec b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double RefLength(RefVec a) { return std::sqrt(RefDot(a, a)); }
inline RefVec RefUnit(RefVec a) { return a * (1.0 / RefLength(a)); }

// Rows 0 to 2 of a bone (rotation and scale) and its position.
struct RefBone {
  RefVec rows[3];
  RefVec position;
};

struct RefChain {
  RefBone root, middle, end;
};

struct RefGoal {
  RefVec position;
  RefVec rows[3];  // the model-space target's rotation rows
};

struct RefClamp {
  RefVec target;
  double upper = 0, lower = 0, reach = 0;
  RefVec correction;
  bool pulled_in = false;
};

struct RefSolution {
  bool ok = false;
  RefClamp clamp;
  RefVec bend;  // unit bend direction kept for the next solve
  RefBone root, middle;
  RefVec end_position;
};

// Moves a target beyond L1 + L2 onto that sphere and one inside |L1 - L2| onto the inner sphere
// (through the root when the lower bone is the longer).
inline RefClamp ReferenceClampReach(const RefChain& c, RefVec target) {
  RefClamp r;
  const RefVec p0 = c.root.position, p1 = c.middle.position, p2 = c.end.position;
  r.upper = RefLength(p0 - p1);
  r.lower = RefLength(p2 - p1);
  const RefVec d = target - p0;
  r.reach = RefLength(d);
  r.target = target;
  const double outer = r.upper + r.lower, inner = std::fabs(r.upper - r.lower);
  if (r.reach > outer) {
    const double k = outer / r.reach;
    r.correction = d * (k - 1.0);
    r.target = p0 + d * k;
    r.reach = outer;
    r.pulled_in = true;
  } else if (r.reach < inner) {
    const double f = r.upper > r.lower ? inner / r.reach : -inner / r.reach;
    r.target = p0 + d * f;
    r.reach = inner;
  }
  return r;
}

// Turns rows so that rows[a] points along dir by the shortest rotation, then rebuilds the other
// two perpendicular; all three unit length.
inline void ReferenceAim(RefVec dir, RefVec& a, RefVec& b, RefVec& e) {
  const RefVec from = RefUnit(a), to = RefUnit(dir);
  const RefVec axis = RefCross(from, to);
  const double s = RefLength(axis), c = RefDot(from, to);
  auto rotate = [&](RefVec v) {
    if (s < 1e-15) return v;
    const RefVec k = axis * (1.0 / s);
    return v * c + RefCross(k, v) * s + k * (RefDot(k, v) * (1.0 - c));
  };
  b = rotate(b);
  e = rotate(e);
  a = to;
  b = RefUnit(RefCross(e, a));
  e = RefUnit(RefCross(a, b));
}

// The solve for aim modes 0 to 2; bend_from_pose takes the bend plane from the current middle
// joint, else from the target's rows as the mode selects. fallback is the stored bend direction.
inline RefSolution ReferenceTwoBoneSolve(const RefChain& chain, const RefGoal& goal, bool bend_from_pose,
                                         int aim_mode, RefVec fallback) {
  RefSolution out;
  out.clamp = ReferenceClampReach(chain, goal.position);
  const RefClamp& k = out.clamp;
  const RefVec p0 = chain.root.position, p1 = chain.middle.position, p2 = chain.end.position;
  const RefVec t = k.target;
  RefVec n, b;
  if (bend_from_pose) {
    const RefVec e = p2 - p0, m = p1 - p0;
    n = RefCross(e, m);
    b = RefCross(n, e);
  } else {
    const RefVec d = t - p0;
    RefVec v = aim_mode == 0 ? goal.rows[1] : aim_mode == 1 ? goal.rows[0] * -1.0 : goal.rows[0];
    n = RefCross(d, v);
    b = RefCross(n, d);
  }
  out.bend = RefLength(b) > 1e-12 ? RefUnit(b) : fallback;
  b = out.bend;
  RefVec d = t - p0;
  if (RefLength(d) < 1e-12 || RefLength(n) < 1e-12) return out;
  d = RefUnit(d);
  b = RefUnit(RefCross(n, d));
  const double l1 = k.upper, l2 = k.lower;
  double cosine = (k.reach * k.reach + l1 * l1 - l2 * l2) / (l1 * k.reach * 2.0);
  cosine = std::clamp(cosine, -1.0, 1.0);
  const double sine = std::sqrt(1.0 - cosine * cosine);
  const RefVec mid = p0 + d * (cosine * l1) + b * (sine * l1);
  out.root = chain.root;
  out.middle = chain.middle;
  out.middle.position = mid;
  RefBone& r = out.root;
  RefBone& m = out.middle;
  if (aim_mode == 0) {
    ReferenceAim(t - mid, m.rows[0], m.rows[1], m.rows[2]);
    ReferenceAim(mid - p0, r.rows[0], r.rows[1], r.rows[2]);
    out.end_position = mid + m.rows[0] * l2;
  } else {
    ReferenceAim(aim_mode == 1 ? mid - t : t - mid, m.rows[2], m.rows[0], m.rows[1]);
    ReferenceAim(mid - p0, r.rows[2], r.rows[0], r.rows[1]);
    out.end_position = aim_mode == 1 ? mid - m.rows[2] * l2 : mid + m.rows[2] * l2;
  }
  // The scale comes back on the diagonal only.
  const RefBone* before[2] = {&chain.root, &chain.middle};
  RefBone* after[2] = {&r, &m};
  for (int i = 0; i < 2; ++i) {
    after[i]->rows[0].x *= RefLength(before[i]->rows[0]);
    after[i]->rows[1].y *= RefLength(before[i]->rows[1]);
    after[i]->rows[2].z *= RefLength(before[i]->rows[2]);
  }
  out.ok = true;
  return out;
}

}  // namespace tarn::test
