#include "game/math/box_distance.h"

#include "game/math/geom_constants.h"

namespace tarn::math {
namespace {

// The axis rows of the box frame: the world axes, as core start-up writes them into its axis table.
// Coordinates are taken with full dot products against them, so a non-finite component reaches
// every local coordinate as it does on the console.
constexpr float kBoxAxes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

struct BoxFrame {
  float centre[3];
  float e[3];  // half extents
};

BoxFrame MakeFrame(const Aabb& box) {
  const Vec3f lo = Load(box.min), hi = Load(box.max);
  return {{kGeomHalf * (lo.x + hi.x), kGeomHalf * (lo.y + hi.y), kGeomHalf * (lo.z + hi.z)},
          {kGeomHalf * (hi.x - lo.x), kGeomHalf * (hi.y - lo.y), kGeomHalf * (hi.z - lo.z)}};
}

float AxisDot(int k, const float v[3]) {
  return (kBoxAxes[k][0] * v[0] + kBoxAxes[k][1] * v[1]) + kBoxAxes[k][2] * v[2];
}

float Square(float x) { return x * x; }

// A coordinate along an axis on which the line does not move adds its distance from the slab.
void AddSlab(float p, float e, float& s) {
  if (p < -e) {
    s += Square(p + e);
  } else if (p > e) {
    s += Square(p - e);
  }
}

void StoreParameter(orvix::be<float>* parameter_out, float t) {
  if (parameter_out) *parameter_out = t;
}

// lenSq·param = −delta, and the squared distance of the point at param from the feature is
// |offset|² + delta·param.
float ParameterOf(float len_sq, float delta) { return (-1.0f / len_sq) * delta; }

// The line reaches the face of axis a first; b and c are the other two axes. pme = p − e.
void LineBoxFace(int a, int b, int c, const float p[3], const float d[3], const float e[3], const float pme[3],
                 orvix::be<float>* parameter_out, float& s) {
  const float ppe_b = p[b] + e[b];
  const float ppe_c = p[c] + e[c];

  // Nearest to the edge of the face that runs along axis b, or to its end.
  const auto edge_b = [&](float len_sq, float tmp) {
    float delta;
    if (tmp <= kGeomTwo * len_sq * e[b]) {
      const float u = tmp / len_sq;
      len_sq = len_sq + Square(d[b]);
      const float w = ppe_b - u;
      delta = (d[a] * pme[a] + d[b] * w) + d[c] * ppe_c;
      const float param = ParameterOf(len_sq, delta);
      s += ((Square(pme[a]) + Square(w)) + Square(ppe_c)) + delta * param;
      StoreParameter(parameter_out, param);
    } else {
      len_sq = len_sq + Square(d[b]);
      delta = (d[a] * pme[a] + d[b] * pme[b]) + d[c] * ppe_c;
      const float param = ParameterOf(len_sq, delta);
      s += ((Square(pme[a]) + Square(pme[b])) + Square(ppe_c)) + delta * param;
      StoreParameter(parameter_out, param);
    }
  };
  const auto edge_c = [&](float len_sq, float tmp) {
    float delta;
    if (tmp <= kGeomTwo * len_sq * e[c]) {
      const float u = tmp / len_sq;
      len_sq = len_sq + Square(d[c]);
      const float w = ppe_c - u;
      delta = (d[a] * pme[a] + d[b] * ppe_b) + d[c] * w;
      const float param = ParameterOf(len_sq, delta);
      s += ((Square(pme[a]) + Square(ppe_b)) + Square(w)) + delta * param;
      StoreParameter(parameter_out, param);
    } else {
      len_sq = len_sq + Square(d[c]);
      delta = (d[a] * pme[a] + d[b] * ppe_b) + d[c] * pme[c];
      const float param = ParameterOf(len_sq, delta);
      s += ((Square(pme[a]) + Square(ppe_b)) + Square(pme[c])) + delta * param;
      StoreParameter(parameter_out, param);
    }
  };
  const auto along_b = [&](float* len_sq) {
    *len_sq = Square(d[a]) + Square(d[c]);
    return *len_sq * ppe_b - d[b] * (d[a] * pme[a] + d[c] * ppe_c);
  };
  const auto along_c = [&](float* len_sq) {
    *len_sq = Square(d[a]) + Square(d[b]);
    return *len_sq * ppe_c - d[c] * (d[a] * pme[a] + d[b] * ppe_b);
  };

  const bool t1 = d[a] * ppe_b >= d[b] * pme[a];
  const bool t2 = d[a] * ppe_c >= d[c] * pme[a];
  float len_sq;
  if (t1 && t2) {  // through the face
    StoreParameter(parameter_out, -((1.0f / d[a]) * pme[a]));
    return;
  }
  if (t1) {
    const float tmp = along_b(&len_sq);
    edge_b(len_sq, tmp);
    return;
  }
  if (t2) {
    const float tmp = along_c(&len_sq);
    edge_c(len_sq, tmp);
    return;
  }
  float tmp = along_b(&len_sq);
  if (tmp >= 0.0f) {
    edge_b(len_sq, tmp);
    return;
  }
  tmp = along_c(&len_sq);
  if (tmp >= 0.0f) {
    edge_c(len_sq, tmp);
    return;
  }
  // The corner (e_a, −e_b, −e_c).
  len_sq = len_sq + Square(d[c]);
  const float delta = (d[a] * pme[a] + d[b] * ppe_b) + d[c] * ppe_c;
  const float param = ParameterOf(len_sq, delta);
  s += ((Square(pme[a]) + Square(ppe_b)) + Square(ppe_c)) + delta * param;
  StoreParameter(parameter_out, param);
}

// Every direction component positive: find the face plane p_k = e_k that the line reaches first.
void LineBoxAllPositive(const float p[3], const float d[3], const float e[3], orvix::be<float>* parameter_out,
                        float& s) {
  const float pme[3] = {p[0] - e[0], p[1] - e[1], p[2] - e[2]};
  if (d[1] * pme[0] >= d[0] * pme[1]) {
    if (d[2] * pme[0] >= d[0] * pme[2]) {
      LineBoxFace(0, 1, 2, p, d, e, pme, parameter_out, s);
    } else {
      LineBoxFace(2, 0, 1, p, d, e, pme, parameter_out, s);
    }
  } else {
    if (d[2] * pme[1] >= d[1] * pme[2]) {
      LineBoxFace(1, 2, 0, p, d, e, pme, parameter_out, s);
    } else {
      LineBoxFace(2, 0, 1, p, d, e, pme, parameter_out, s);
    }
  }
}

// d_a and d_b positive, d_z zero: a problem in the a-b plane plus the slab of z.
void LineBoxOneZero(int a, int b, int z, const float p[3], const float d[3], const float e[3],
                    orvix::be<float>* parameter_out, float& s) {
  const float pme_a = p[a] - e[a];
  const float pme_b = p[b] - e[b];
  const float prod0 = d[b] * pme_a;
  const float prod1 = d[a] * pme_b;
  float param;
  if (prod0 >= prod1) {  // the face of axis a
    const float ppe_b = p[b] + e[b];
    const float delta = prod0 - d[a] * ppe_b;
    if (delta >= 0.0f) {
      const float inv = 1.0f / (Square(d[a]) + Square(d[b]));
      s += (inv * delta) * delta;
      param = -(inv * (d[a] * pme_a + d[b] * ppe_b));
    } else {
      param = -((1.0f / d[a]) * pme_a);
    }
  } else {  // the face of axis b
    const float ppe_a = p[a] + e[a];
    const float delta = prod1 - d[b] * ppe_a;
    if (delta >= 0.0f) {
      const float inv = 1.0f / (Square(d[a]) + Square(d[b]));
      s += (inv * delta) * delta;
      param = -(inv * (d[a] * ppe_a + d[b] * pme_b));
    } else {
      param = -((1.0f / d[b]) * pme_b);
    }
  }
  StoreParameter(parameter_out, param);
  AddSlab(p[z], e[z], s);
}

// Only d_a positive: the distance is that of the other two coordinates from their slabs, and the
// parameter reported is where the line meets the plane p_a = e_a.
void LineBoxTwoZeros(int a, int b, int c, const float p[3], const float d[3], const float e[3],
                     orvix::be<float>* parameter_out, float& s) {
  StoreParameter(parameter_out, (e[a] - p[a]) / d[a]);
  AddSlab(p[b], e[b], s);
  AddSlab(p[c], e[c], s);
}

void LineBoxThreeZeros(const float p[3], const float e[3], float& s) {
  for (int k = 0; k < 3; ++k) AddSlab(p[k], e[k], s);
}

}  // namespace

float PointObbDistanceSq(const Vec3* point, const Aabb* box) {
  const BoxFrame frame = MakeFrame(*box);
  const Vec3f v = Load(*point);
  const float q[3] = {v.x - frame.centre[0], v.y - frame.centre[1], v.z - frame.centre[2]};
  float s = 0.0f;
  for (int k = 0; k < 3; ++k) AddSlab(AxisDot(k, q), frame.e[k], s);
  return s;
}

float LineBoxDistanceSq(const Vec3* a, const Vec3* b, const Aabb* box, orvix::be<float>* parameter_out) {
  const BoxFrame frame = MakeFrame(*box);
  const Vec3f va = Load(*a), vb = Load(*b);
  const float offset[3] = {va.x - frame.centre[0], va.y - frame.centre[1], va.z - frame.centre[2]};
  const float direction[3] = {vb.x - va.x, vb.y - va.y, vb.z - va.z};
  float p[3], d[3];
  for (int k = 0; k < 3; ++k) {
    p[k] = AxisDot(k, offset);
    d[k] = AxisDot(k, direction);
    // The box is symmetric about its centre: mirror the axis so that the line runs up it.
    if (d[k] < 0.0f) {
      d[k] = -d[k];
      p[k] = -p[k];
    }
  }
  const float* e = frame.e;
  float s = 0.0f;
  const bool x = d[0] > 0.0f, y = d[1] > 0.0f, z = d[2] > 0.0f;
  if (x && y && z) {
    LineBoxAllPositive(p, d, e, parameter_out, s);
  } else if (x && y) {
    LineBoxOneZero(0, 1, 2, p, d, e, parameter_out, s);
  } else if (x && z) {
    LineBoxOneZero(0, 2, 1, p, d, e, parameter_out, s);
  } else if (x) {
    LineBoxTwoZeros(0, 1, 2, p, d, e, parameter_out, s);
  } else if (y && z) {
    LineBoxOneZero(1, 2, 0, p, d, e, parameter_out, s);
  } else if (y) {
    LineBoxTwoZeros(1, 0, 2, p, d, e, parameter_out, s);
  } else if (z) {
    LineBoxTwoZeros(2, 0, 1, p, d, e, parameter_out, s);
  } else {
    LineBoxThreeZeros(p, e, s);
    StoreParameter(parameter_out, 0.0f);
  }
  return s;
}

}  // namespace tarn::math
