// The 4×4 product and inverse of the math library per call, against plain host-float versions of
// the same algebra: what the big-endian records, the console's order of operations and the
// vector unit's mode switch cost.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "game/math/float_util.h"
#include "game/math/matrix_inverse.h"
#include "game/math/matrix_product.h"
#include "support/ratio.h"

namespace {

using tarn::math::Mat4f;
using tarn::math::Matrix44;

constexpr int kMatrices = 256;  // enough inputs that no result is known in advance

using PlainMatrix = std::array<std::array<float, 4>, 4>;

Mat4f Sample(uint32_t n) {
  Mat4f m;
  uint32_t s = n * 2654435761u + 1;
  for (auto& row : m)
    for (float& v : row) {
      s = s * 1664525u + 1013904223u;
      v = float(int32_t(s >> 8) % 2000) / 500.0f;
    }
  for (int i = 0; i < 4; ++i) m[i][i] += 5;
  return m;
}

template <typename M, typename Convert>
std::vector<M> Inputs(Convert convert) {
  std::vector<M> inputs(kMatrices);
  for (int i = 0; i < kMatrices; ++i) convert(inputs[i], Sample(i));
  return inputs;
}
std::vector<Matrix44> GuestInputs() {
  return Inputs<Matrix44>([](Matrix44& out, const Mat4f& m) { tarn::math::Store(out, m); });
}
std::vector<PlainMatrix> PlainInputs() {
  return Inputs<PlainMatrix>([](PlainMatrix& out, const Mat4f& m) { out = m; });
}

PlainMatrix PlainMultiply(const PlainMatrix& a, const PlainMatrix& b) {
  PlainMatrix out;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) out[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j] + a[i][3] * b[3][j];
  return out;
}

// The inverse by Laplace expansion over the 2×2 minors of rows 0–1 and rows 2–3.
PlainMatrix PlainInverse(const PlainMatrix& m) {
  const float s0 = m[0][0] * m[1][1] - m[1][0] * m[0][1], s1 = m[0][0] * m[1][2] - m[1][0] * m[0][2];
  const float s2 = m[0][0] * m[1][3] - m[1][0] * m[0][3], s3 = m[0][1] * m[1][2] - m[1][1] * m[0][2];
  const float s4 = m[0][1] * m[1][3] - m[1][1] * m[0][3], s5 = m[0][2] * m[1][3] - m[1][2] * m[0][3];
  const float c5 = m[2][2] * m[3][3] - m[3][2] * m[2][3], c4 = m[2][1] * m[3][3] - m[3][1] * m[2][3];
  const float c3 = m[2][1] * m[3][2] - m[3][1] * m[2][2], c2 = m[2][0] * m[3][3] - m[3][0] * m[2][3];
  const float c1 = m[2][0] * m[3][2] - m[3][0] * m[2][2], c0 = m[2][0] * m[3][1] - m[3][0] * m[2][1];
  const float det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
  const float k = 1.0f / det;
  PlainMatrix r;
  r[0][0] = (m[1][1] * c5 - m[1][2] * c4 + m[1][3] * c3) * k;
  r[0][1] = (-m[0][1] * c5 + m[0][2] * c4 - m[0][3] * c3) * k;
  r[0][2] = (m[3][1] * s5 - m[3][2] * s4 + m[3][3] * s3) * k;
  r[0][3] = (-m[2][1] * s5 + m[2][2] * s4 - m[2][3] * s3) * k;
  r[1][0] = (-m[1][0] * c5 + m[1][2] * c2 - m[1][3] * c1) * k;
  r[1][1] = (m[0][0] * c5 - m[0][2] * c2 + m[0][3] * c1) * k;
  r[1][2] = (-m[3][0] * s5 + m[3][2] * s2 - m[3][3] * s1) * k;
  r[1][3] = (m[2][0] * s5 - m[2][2] * s2 + m[2][3] * s1) * k;
  r[2][0] = (m[1][0] * c4 - m[1][1] * c2 + m[1][3] * c0) * k;
  r[2][1] = (-m[0][0] * c4 + m[0][1] * c2 - m[0][3] * c0) * k;
  r[2][2] = (m[3][0] * s4 - m[3][1] * s2 + m[3][3] * s0) * k;
  r[2][3] = (-m[2][0] * s4 + m[2][1] * s2 - m[2][3] * s0) * k;
  r[3][0] = (-m[1][0] * c3 + m[1][1] * c1 - m[1][2] * c0) * k;
  r[3][1] = (m[0][0] * c3 - m[0][1] * c1 + m[0][2] * c0) * k;
  r[3][2] = (-m[3][0] * s3 + m[3][1] * s1 - m[3][2] * s0) * k;
  r[3][3] = (m[2][0] * s3 - m[2][1] * s1 + m[2][2] * s0) * k;
  return r;
}

void BM_Matrix44Multiply(benchmark::State& state) {
  const std::vector<Matrix44> in = GuestInputs();
  Matrix44 out;
  int i = 0;
  for (auto _ : state) {
    tarn::math::Matrix44Multiply(&out, &in[i], &in[(i + 1) % kMatrices]);
    benchmark::DoNotOptimize(out);
    i = (i + 1) % kMatrices;
  }
}
BENCHMARK(BM_Matrix44Multiply);

// The same with the vector mode already on, as inside a longer vector routine: the difference to
// the run above is the cost of switching the mode twice per call.
void BM_Matrix44MultiplyInVectorMode(benchmark::State& state) {
  tarn::math::VectorFpScope vector_mode;
  BM_Matrix44Multiply(state);
}
BENCHMARK(BM_Matrix44MultiplyInVectorMode);

void BM_PlainMultiply(benchmark::State& state) {
  const std::vector<PlainMatrix> in = PlainInputs();
  int i = 0;
  for (auto _ : state) {
    PlainMatrix out = PlainMultiply(in[i], in[(i + 1) % kMatrices]);
    benchmark::DoNotOptimize(out);
    i = (i + 1) % kMatrices;
  }
}
BENCHMARK(BM_PlainMultiply);

void BM_Matrix44Inverse(benchmark::State& state) {
  const std::vector<Matrix44> in = GuestInputs();
  Matrix44 out;
  int i = 0;
  for (auto _ : state) {
    tarn::math::Matrix44Inverse(&out, &in[i]);
    benchmark::DoNotOptimize(out);
    i = (i + 1) % kMatrices;
  }
}
BENCHMARK(BM_Matrix44Inverse);

void BM_Matrix44InverseAffine(benchmark::State& state) {
  const std::vector<Matrix44> in = GuestInputs();
  Matrix44 out;
  int i = 0;
  for (auto _ : state) {
    tarn::math::Matrix44InverseAffine(&out, &in[i]);
    benchmark::DoNotOptimize(out);
    i = (i + 1) % kMatrices;
  }
}
BENCHMARK(BM_Matrix44InverseAffine);

void BM_PlainInverse(benchmark::State& state) {
  const std::vector<PlainMatrix> in = PlainInputs();
  int i = 0;
  for (auto _ : state) {
    PlainMatrix out = PlainInverse(in[i]);
    benchmark::DoNotOptimize(out);
    i = (i + 1) % kMatrices;
  }
}
BENCHMARK(BM_PlainInverse);

// Both sides' products and inverses of every input, within float roundings of each other.
void CheckSameMatrices(const std::vector<Matrix44>& guest, const std::vector<PlainMatrix>& plain) {
  double largest = 0;
  auto compare = [&largest](const Matrix44& g, const PlainMatrix& p) {
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 4; ++c) {
        const double scale = std::max(1.0, std::fabs(double(p[r][c])));
        largest = std::max(largest, std::fabs(double(g.m[r][c]) - double(p[r][c])) / scale);
      }
    }
  };
  Matrix44 out;
  for (int i = 0; i < kMatrices; ++i) {
    tarn::math::Matrix44Multiply(&out, &guest[i], &guest[(i + 1) % kMatrices]);
    compare(out, PlainMultiply(plain[i], plain[(i + 1) % kMatrices]));
    tarn::math::Matrix44Inverse(&out, &guest[i]);
    compare(out, PlainInverse(plain[i]));
  }
  orvix::bench::RequireAgreement("math bench", "the products and inverses (relative)", largest, 1e-4);
}

// Each side once over every input, so that both see the same operands. Each side's result goes to
// a slot after its inputs, not to the stack: where the stack fell against the inputs moved the
// products' time.
void Report() {
  std::vector<Matrix44> guest = GuestInputs();
  std::vector<PlainMatrix> plain = PlainInputs();
  CheckSameMatrices(guest, plain);
  guest.emplace_back();
  plain.emplace_back();
  Matrix44& out = guest.back();
  PlainMatrix& plain_out = plain.back();
  const auto multiply_all = [&] {
    for (int i = 0; i < kMatrices; ++i) {
      tarn::math::Matrix44Multiply(&out, &guest[i], &guest[(i + 1) % kMatrices]);
      benchmark::DoNotOptimize(out);
    }
  };
  const auto plain_multiply_all = [&] {
    for (int i = 0; i < kMatrices; ++i) {
      plain_out = PlainMultiply(plain[i], plain[(i + 1) % kMatrices]);
      benchmark::DoNotOptimize(plain_out);
    }
  };
  const auto inverse_all = [&] {
    for (int i = 0; i < kMatrices; ++i) {
      tarn::math::Matrix44Inverse(&out, &guest[i]);
      benchmark::DoNotOptimize(out);
    }
  };
  const auto plain_inverse_all = [&] {
    for (int i = 0; i < kMatrices; ++i) {
      plain_out = PlainInverse(plain[i]);
      benchmark::DoNotOptimize(plain_out);
    }
  };
  // Each side its own count of calls for rounds of milliseconds, and many rounds.
  const orvix::bench::PerCallMedians products =
      orvix::bench::AlternatedLongRounds(multiply_all, plain_multiply_all, 41, orvix::bench::Caches::kWarmed);
  const orvix::bench::PerCallMedians inverses =
      orvix::bench::AlternatedLongRounds(inverse_all, plain_inverse_all, 41, orvix::bench::Caches::kWarmed);
  const double multiply = products.first, plain_multiply = products.second;
  const double inverse = inverses.first, plain_inverse = inverses.second;
  // regression bound: no goal was set
  orvix::bench::ReportBound("Matrix44Multiply / plain host-float product", multiply / plain_multiply,
                            orvix::bench::Goal::kAtMost, 12.0);
  // regression bound: no goal was set
  orvix::bench::ReportBound("Matrix44Inverse / plain host-float inverse", inverse / plain_inverse,
                            orvix::bench::Goal::kAtMost, 5.4);
  orvix::bench::PrintSpreads("products", products);
  orvix::bench::PrintSpreads("inverses", inverses);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &Report); }
