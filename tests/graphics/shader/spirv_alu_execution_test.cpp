// Every vector and scalar ALU operation, translated and run on the software Vulkan device, against
// a C++ reference of the guest's arithmetic: signed zeros, infinities and NaN included, and the
// guest's rule that zero times anything is +0.0. Pixel i of a draw evaluates case i: the guest
// registers receive the pixel's position, a0 takes it, and the operands are float constants
// addressed relative to a0.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "orvix/graphics/pipeline/shader/spirv_shader_translator.h"
#include "tests/support/spirv_stage_modules.h"
#include "tests/support/spirv_validation.h"
#include "tests/support/vulkan_harness.h"
#include "tools/microcode/microcode_builder.h"

namespace orvix::graphics {
namespace {

using namespace test;  // NOLINT: the assembler's vocabulary
using orvix::test::IsValidSpirv;
using orvix::test::VulkanHarness;
using Vec = std::array<float, 4>;
using Modification = SpirvShaderTranslator::Modification;

// Builds small guest pixel shaders around one ALU operation each, draws them, and compares the
// colours with results computed in C++. The edge case tables first test the reference itself
// against hand-written values, then join a grid of special values as input for the device.
// VectorBody and ScalarBody produce the instructions, RunCases loads operands and splits the cases
// into draws, and Matches judges each component. Predicates and kills leave no number of their
// own, so a further export makes them visible in a colour component. The constant bases, the draw
// size and the operand layout are shared by all these steps and must change together.
constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Float constants of a case draw: operands a, b and c of case i at these bases plus i; c255 is
// (1, 1, 1, 1), which predicated instructions write to show the predicate.
constexpr uint32_t kOperandA = 0;
// The bases lie 64 apart, the same as kMaxCasesPerDraw: a takes c0 to c63, b c64 to c127 and c
// c128 to c191. A larger draw would let one operand's cases run into the next operand's range.
constexpr uint32_t kOperandB = 64;
constexpr uint32_t kOperandC = 128;
// The last of the 256 constants, clear of all three operand ranges, so loading cases never
// overwrites it.
constexpr uint32_t kConstantOne = 255;
constexpr uint32_t kMaxCasesPerDraw = 64;

// Guest registers: r0 receives the pixel position (generated parameters), r1 is scratch.
constexpr uint32_t kPositionRegister = 0;
// Also named as the destination of instructions with an empty write mask, which run only for their
// side effects. ScalarBody is the one user that really stores something in it.
constexpr uint32_t kScratchRegister = 1;

// Special values that every binary operation meets in every pairing.
const float kValues[] = {0.0f, -0.0f, 1.5f, -2.0f, kInf, -kInf, kNaN, 0.25f};
// Must equal the length of kValues. The grid also needs its square to be a multiple of 4, since
// GridCases packs four pairings into a case: 64 / 4 = 16 cases.
constexpr uint32_t kValueCount = 8;

// ---------------------------------------------------------------------------------------------
// The reference

float NMin(float x, float y) {
  // A number wins over NaN, and only two NaNs give NaN. GuestMul depends on this: for NaN times 0
  // the smaller magnitude is 0, so the product becomes +0.0, whereas NaN times NaN stays NaN.
  if (std::isnan(x)) return y;
  if (std::isnan(y)) return x;
  return y < x ? y : x;
}

float NMax(float x, float y) {
  if (std::isnan(x)) return y;
  if (std::isnan(y)) return x;
  // Equal values return x, which decides the sign when the two are zeros of opposite sign.
  return y > x ? y : x;
}

// Zero times anything, infinity and NaN included, is +0.0.
float GuestMul(float x, float y) { return NMin(std::fabs(x), std::fabs(y)) == 0.0f ? 0.0f : x * y; }

// a0 from a rounded value: NaN becomes the lowest.
int32_t AddressRegister(float rounded) {
  if (std::isnan(rounded)) return -256;
  // Clamping comes before the conversion because casting an infinity or an out-of-range float to
  // int32_t is undefined. Infinity thus ends as 255 and minus infinity as -256.
  return int32_t(std::fmin(std::fmax(rounded, -256.0f), 255.0f));
}

struct VectorResult {
  Vec value;
  // Stays false for every operation other than the setp ones.
  bool predicate = false;
  int32_t address_register = 0;
};

// same_operands: b is the same operand as a, so x times x never meets the zero rule.
VectorResult ReferenceVector(AluVectorOpcode op, const Vec& a, const Vec& b_operand, const Vec& c,
                             bool same_operands) {
  // With same_operands the passed b is ignored, which is why such rows in the edge case table can
  // leave it empty.
  const Vec& b = same_operands ? a : b_operand;
  VectorResult r{};
  auto each = [&](auto f) {
    for (uint32_t i = 0; i < 4; ++i) r.value[i] = f(a[i], b[i], c[i]);
  };
  // For x times x the plain product needs no zero rule: -0.0 times itself is already +0.0, and
  // infinity times itself is infinity.
  auto mul = [&](float x, float y) { return same_operands ? x * y : GuestMul(x, y); };
  auto smear = [&](float v) { r.value = {v, v, v, v}; };
  switch (op) {
    case AluVectorOpcode::kAdd:
      each([](float x, float y, float) { return x + y; });
      break;
    case AluVectorOpcode::kMul:
      each([&](float x, float y, float) { return mul(x, y); });
      break;
    case AluVectorOpcode::kMax:
    case AluVectorOpcode::kMaxA:
      // Not std::fmax: a comparison with NaN is false and selects y, so max(NaN, 1) is 1 but
      // max(1, NaN) is NaN. A tie selects x, so max(0.0, -0.0) is 0.0. An operand compared with
      // itself passes through unchanged, NaN included.
      each([&](float x, float y, float) { return same_operands || x >= y ? x : y; });
      // a0 comes from the first operand's w, rounded to nearest with halves going up: 1.5 gives 2
      // and -1.5 gives -1.
      r.address_register = AddressRegister(std::floor(a[3] + 0.5f));
      break;
    case AluVectorOpcode::kMin:
      // The comparison is strict, so a tie selects y, the opposite of max: min(-0.0, 0.0) is 0.0.
      // NaN in either operand selects y as well.
      each([&](float x, float y, float) { return same_operands || x < y ? x : y; });
      break;
    case AluVectorOpcode::kSeq:
      each([](float x, float y, float) { return x == y ? 1.0f : 0.0f; });
      break;
    case AluVectorOpcode::kSgt:
      each([](float x, float y, float) { return x > y ? 1.0f : 0.0f; });
      break;
    case AluVectorOpcode::kSge:
      each([](float x, float y, float) { return x >= y ? 1.0f : 0.0f; });
      break;
    case AluVectorOpcode::kSne:
      // Written as the negation of equality, so NaN counts as different even from NaN and gives 1.
      each([](float x, float y, float) { return x == y ? 0.0f : 1.0f; });
      break;
    case AluVectorOpcode::kFrc:
      // An infinity gives infinity minus infinity, which is NaN, and -0.0 gives +0.0.
      each([](float x, float, float) { return x - std::floor(x); });
      break;
    case AluVectorOpcode::kTrunc:
      each([](float x, float, float) { return std::trunc(x); });
      break;
    case AluVectorOpcode::kFloor:
      each([](float x, float, float) { return std::floor(x); });
      break;
    case AluVectorOpcode::kMad:
      // The product is rounded to float before z is added. The "mad without fusion" row holds the
      // reference to this as well as the device.
      each([&](float x, float y, float z) { return mul(x, y) + z; });
      break;
    case AluVectorOpcode::kCndEq:
      // NaN in x fails this comparison and the two below it, so it selects z in all three.
      each([](float x, float y, float z) { return x == 0.0f ? y : z; });
      break;
    case AluVectorOpcode::kCndGe:
      each([](float x, float y, float z) { return x >= 0.0f ? y : z; });
      break;
    case AluVectorOpcode::kCndGt:
      each([](float x, float y, float z) { return x > 0.0f ? y : z; });
      break;
    case AluVectorOpcode::kDp4:
    case AluVectorOpcode::kDp3:
    case AluVectorOpcode::kDp2Add: {
      uint32_t n = op == AluVectorOpcode::kDp4 ? 4 : op == AluVectorOpcode::kDp3 ? 3 : 2;
      float sum = mul(a[0], b[0]);
      // Terms are added from x onwards. Float addition is not associative and the results are
      // compared bit for bit, so the order is part of the expected value.
      for (uint32_t i = 1; i < n; ++i) sum = sum + mul(a[i], b[i]);
      // Only c's x takes part, and it is added after both products.
      if (op == AluVectorOpcode::kDp2Add) sum = sum + c[0];
      smear(sum);
      break;
    }
    case AluVectorOpcode::kCube: {
      // The coordinates are read here in plain xyz order; the swizzle the instruction needs is
      // applied in VectorBody, not to the case's data.
      float x = a[0], y = a[1], z = a[2];
      // On equal magnitudes z is preferred to y, and y to x. NaN fails the comparisons, so a NaN
      // in x falls through to the x-major branch.
      if (std::fabs(z) >= std::fabs(x) && std::fabs(z) >= std::fabs(y)) {
        r.value = {-y, z < 0.0f ? -x : x, 2.0f * z, z < 0.0f ? 5.0f : 4.0f};
      } else if (std::fabs(y) >= std::fabs(x)) {
        // Traced for (0.5, -1, 0.25): y has the largest magnitude and is negative, so the result
        // is (-0.25, 0.5, -2, 3). Positive faces have even numbers and negative ones the odd
        // number after it.
        r.value = {y < 0.0f ? -z : z, x, 2.0f * y, y < 0.0f ? 3.0f : 2.0f};
      } else {
        r.value = {-y, x < 0.0f ? z : -z, 2.0f * x, x < 0.0f ? 1.0f : 0.0f};
      }
      break;
    }
    case AluVectorOpcode::kMax4:
      // NaN components are skipped: (NaN, -1, 3, NaN) gives 3 everywhere. Four NaNs still give
      // NaN.
      smear(NMax(NMax(NMax(a[0], a[1]), a[2]), a[3]));
      break;
    case AluVectorOpcode::kSetpEqPush:
    case AluVectorOpcode::kSetpNePush:
    case AluVectorOpcode::kSetpGtPush:
    case AluVectorOpcode::kSetpGePush: {
      auto compare = [op](float x) {
        switch (op) {
          case AluVectorOpcode::kSetpEqPush:
            return x == 0.0f;
          case AluVectorOpcode::kSetpNePush:
            // Negated equality again, so a NaN operand counts as not equal to zero and sets the
            // predicate.
            return !(x == 0.0f);
          case AluVectorOpcode::kSetpGtPush:
            return x > 0.0f;
          default:
            return x >= 0.0f;
        }
      };
      // The predicate is decided by the w components and the value by the x components, so the two
      // can disagree. With a = (4, 0, 0, 0) and b = (2, 0, 0, 3), setp_gt_push sets the predicate,
      // because a.w is 0 and 3 > 0, yet returns 4 + 1 = 5.
      r.predicate = a[3] == 0.0f && compare(b[3]);
      smear(a[0] == 0.0f && compare(b[0]) ? 0.0f : a[0] + 1.0f);
      break;
    }
    case AluVectorOpcode::kDst:
      // x is the constant 1 and never reads an operand, so NaN in a.x or b.x does not spread. Only
      // y multiplies, and there the zero rule applies.
      r.value = {1.0f, mul(a[1], b[1]), a[2], b[3]};
      break;
    default:
      // An opcode without a reference fails the test instead of being compared with the zeros of
      // the empty result.
      ADD_FAILURE() << "no reference for vector opcode " << uint32_t(op);
      break;
  }
  return r;
}

struct ScalarResult {
  float value;
  bool predicate = false;
  int32_t address_register = 0;
};

// x and y: the operand's two selected components (the constant and the register of mulsc, addsc
// and subsc); same_component: they are one component of one operand.
ScalarResult ReferenceScalar(AluScalarOpcode op, float x, float y, float ps, bool same_component) {
  // NaN equals nothing and so passes through every replacement unchanged.
  auto replace = [](float v, float what, float with) { return v == what ? with : v; };
  auto rcp = [](float v) { return 1.0f / v; };
  // The square root of -0.0 is -0.0, so its reciprocal is minus infinity; a negative number gives
  // NaN.
  auto rsq = [](float v) { return 1.0f / std::sqrt(v); };
  ScalarResult r{};
  switch (op) {
    case AluScalarOpcode::kAdds:
    case AluScalarOpcode::kAddsc0:
      r.value = x + y;
      break;
    case AluScalarOpcode::kAddsPrev:
      r.value = x + ps;
      break;
    case AluScalarOpcode::kMuls:
    case AluScalarOpcode::kMulsc0:
      // The two selected components follow the same rule as a vector multiply: zero absorbs
      // infinity and NaN, unless both are the very same component.
      r.value = same_component ? x * y : GuestMul(x, y);
      break;
    case AluScalarOpcode::kMulsPrev:
      r.value = GuestMul(x, ps);
      break;
    case AluScalarOpcode::kMulsPrev2:
      // y serves only as a gate: it has to be finite and positive, and ps finite and not -FLT_MAX.
      // The product is then x times ps, so x = 3, y = 2, ps = 2 gives 6. A failed condition, NaN
      // included, gives -FLT_MAX.
      r.value = !(ps == -FLT_MAX) && std::isfinite(ps) && std::isfinite(y) && y > 0.0f
                    ? GuestMul(same_component ? y : x, ps)
                    : -FLT_MAX;
      break;
    case AluScalarOpcode::kMaxs:
      r.value = same_component || x >= y ? x : y;
      break;
    case AluScalarOpcode::kMins:
      r.value = same_component || x < y ? x : y;
      break;
    case AluScalarOpcode::kMaxAs:
    case AluScalarOpcode::kMaxAsf:
      r.value = same_component || x >= y ? x : y;
      // kMaxAs rounds to nearest and kMaxAsf rounds down, so 1.5 becomes 2 or 1. The address comes
      // from x even when y is the larger value.
      r.address_register = AddressRegister(std::floor(op == AluScalarOpcode::kMaxAs ? x + 0.5f : x));
      break;
    case AluScalarOpcode::kSeqs:
      r.value = x == 0.0f ? 1.0f : 0.0f;
      break;
    case AluScalarOpcode::kSgts:
      r.value = x > 0.0f ? 1.0f : 0.0f;
      break;
    case AluScalarOpcode::kSges:
      r.value = x >= 0.0f ? 1.0f : 0.0f;
      break;
    case AluScalarOpcode::kSnes:
      r.value = x == 0.0f ? 0.0f : 1.0f;
      break;
    case AluScalarOpcode::kFrcs:
      r.value = x - std::floor(x);
      break;
    case AluScalarOpcode::kTruncs:
      r.value = std::trunc(x);
      break;
    case AluScalarOpcode::kFloors:
      r.value = std::floor(x);
      break;
    case AluScalarOpcode::kExp:
      r.value = std::exp2(x);
      break;
    case AluScalarOpcode::kLogc:
      // Only minus infinity, the logarithm of zero, is clamped. Negative input stays NaN and
      // infinite input stays infinite.
      r.value = replace(std::log2(x), -kInf, -FLT_MAX);
      break;
    case AluScalarOpcode::kLog:
      r.value = std::log2(x);
      break;
    case AluScalarOpcode::kRcpc:
      // Both infinities are clamped to the largest finite value of their own sign: 0 gives FLT_MAX
      // and -0.0 gives -FLT_MAX.
      r.value = replace(replace(rcp(x), -kInf, -FLT_MAX), kInf, FLT_MAX);
      break;
    case AluScalarOpcode::kRcpf:
      // Here an infinity becomes a zero that keeps its sign, so the reciprocal of -0.0 is -0.0.
      // Matches tells the two zeros apart.
      r.value = replace(replace(rcp(x), kInf, 0.0f), -kInf, -0.0f);
      break;
    case AluScalarOpcode::kRcp:
      r.value = rcp(x);
      break;
    case AluScalarOpcode::kRsqc:
      r.value = replace(replace(rsq(x), -kInf, -FLT_MAX), kInf, FLT_MAX);
      break;
    case AluScalarOpcode::kRsqf:
      r.value = replace(replace(rsq(x), kInf, 0.0f), -kInf, -0.0f);
      break;
    case AluScalarOpcode::kRsq:
      r.value = rsq(x);
      break;
    case AluScalarOpcode::kSubs:
    case AluScalarOpcode::kSubsc0:
      r.value = x - y;
      break;
    case AluScalarOpcode::kSubsPrev:
      r.value = x - ps;
      break;
    case AluScalarOpcode::kSetpEq:
      r.predicate = x == 0.0f;
      // The scalar setp operations return 0 when the predicate is set; what they return otherwise
      // differs from one to the next.
      r.value = r.predicate ? 0.0f : 1.0f;
      break;
    case AluScalarOpcode::kSetpNe:
      r.predicate = !(x == 0.0f);
      r.value = r.predicate ? 0.0f : 1.0f;
      break;
    case AluScalarOpcode::kSetpGt:
      r.predicate = x > 0.0f;
      r.value = r.predicate ? 0.0f : 1.0f;
      break;
    case AluScalarOpcode::kSetpGe:
      r.predicate = x >= 0.0f;
      r.value = r.predicate ? 0.0f : 1.0f;
      break;
    case AluScalarOpcode::kSetpInv:
      r.predicate = x == 1.0f;
      // Three outcomes: 1 sets the predicate and gives 0, 0 gives 1, and everything else comes
      // back unchanged, so 5 stays 5 and NaN stays NaN.
      r.value = r.predicate ? 0.0f : (x == 0.0f ? 1.0f : x);
      break;
    case AluScalarOpcode::kSetpPop:
      // Counts down by one and sets the predicate on reaching zero or below: 1 gives 0 with the
      // predicate set, 3 gives 2 without. NaN fails the comparison and is returned as NaN.
      r.predicate = x - 1.0f <= 0.0f;
      r.value = r.predicate ? 0.0f : x - 1.0f;
      break;
    case AluScalarOpcode::kSetpClr:
      // The predicate keeps its initial false, whatever the operand is.
      r.value = FLT_MAX;
      break;
    case AluScalarOpcode::kSetpRstr:
      r.predicate = x == 0.0f;
      // Unlike setp_pop, a non-zero count is returned without being lowered.
      r.value = r.predicate ? 0.0f : x;
      break;
    case AluScalarOpcode::kSqrt:
      r.value = std::sqrt(x);
      break;
    case AluScalarOpcode::kSin:
      r.value = std::sin(x);
      break;
    case AluScalarOpcode::kCos:
      r.value = std::cos(x);
      break;
    case AluScalarOpcode::kRetainPrev:
      r.value = ps;
      break;
    default:
      ADD_FAILURE() << "no reference for scalar opcode " << uint32_t(op);
      break;
  }
  return r;
}

// ---------------------------------------------------------------------------------------------
// Running cases

// Results of approximated functions may differ from the host library's in the last bits.
bool IsApproximated(AluScalarOpcode op) {
  // Only scalar operations get a tolerance; ExpectVectorResults demands exact results throughout.
  switch (op) {
    case AluScalarOpcode::kExp:
    case AluScalarOpcode::kLogc:
    case AluScalarOpcode::kLog:
    case AluScalarOpcode::kRcpc:
    case AluScalarOpcode::kRcpf:
    case AluScalarOpcode::kRcp:
    case AluScalarOpcode::kRsqc:
    case AluScalarOpcode::kRsqf:
    case AluScalarOpcode::kRsq:
    case AluScalarOpcode::kSqrt:
    case AluScalarOpcode::kSin:
    case AluScalarOpcode::kCos:
      return true;
    default:
      return false;
  }
}

// Exact bits, any NaN for a NaN; approximated finite values within a relative 2^-20.
::testing::AssertionResult Matches(float actual, float expected, bool approximated) {
  // NaN payloads and signs are not compared, since arithmetic does not promise a particular bit
  // pattern.
  if (std::isnan(expected) && std::isnan(actual)) return ::testing::AssertionSuccess();
  // Comparing bits rather than values keeps 0.0 and -0.0 apart, which == would treat as equal.
  if (std::bit_cast<uint32_t>(actual) == std::bit_cast<uint32_t>(expected)) return ::testing::AssertionSuccess();
  // The tolerance needs a finite, non-zero expected value and a matching sign, so zeros and
  // infinities must be exact even for approximated functions. For an expected 8 the permitted
  // error is 8 / 2^20, about 0.0000076.
  if (approximated && std::isfinite(expected) && expected != 0.0f && std::signbit(actual) == std::signbit(expected) &&
      std::fabs(actual - expected) <= std::fabs(expected) * 0x1p-20f) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << fmt::format("got {} ({:#010x}), expected {} ({:#010x})", actual,
                                                   std::bit_cast<uint32_t>(actual), expected,
                                                   std::bit_cast<uint32_t>(expected));
}

struct CaseOperands {
  // Operands that a case leaves out are zero.
  Vec a{}, b{}, c{};
};

// The pixel shader of a case draw: the prelude sets a0 to the pixel's x, then `body` runs, then the
// exec ends. Pixel i's colour output is what `body` exported for case i.
std::vector<uint32_t> CaseProgram(const std::vector<Slot>& body) {
  // The empty write mask means that no register changes; the instruction is there for its side
  // effect on a0. Taking the maximum of the position's x with itself leaves the value as it is.
  std::vector<Slot> slots = {ScalarAlu(AluScalarOpcode::kMaxAs, RegDest(kScratchRegister, 0),
                                       Reg(kPositionRegister, "xx"))};
  // The body has to follow the prelude because its relative constants are addressed through a0.
  slots.insert(slots.end(), body.begin(), body.end());
  MicrocodeBuilder program;
  program.Exec(slots, {.opcode = ControlFlowOpcode::kExecEnd});
  return program.Build();
}

uint64_t CaseModification() {
  Modification modification;
  modification.pixel.param_gen_enable = true;
  // The same constant names the register that the prelude in CaseProgram reads, so the two cannot
  // drift apart.
  modification.pixel.param_gen_interpolator = kPositionRegister;
  return modification.value;
}

// Runs `body` once per case with the operands in the float constants; one row per draw.
std::vector<Vec> RunCases(const std::vector<Slot>& body, const std::vector<CaseOperands>& cases) {
  std::vector<Vec> results;
  // Each draw takes at most 63 cases. The 64 grid cases of a scalar operation therefore need two
  // draws, 63 and then 1, and any edge cases join the second. Rows are appended in order, so
  // results[i] belongs to cases[i].
  for (size_t first = 0; first < cases.size(); first += kMaxCasesPerDraw - 1) {
    size_t count = std::min<size_t>(kMaxCasesPerDraw - 1, cases.size() - first);
    VulkanHarness::Resources resources;
    // The buffer is rebuilt and zeroed for each draw, so a short last draw holds no operands from
    // the one before. It has 256 constants of four floats.
    resources.float_constants_pixel.assign(256 * 4, 0.0f);
    auto set = [&](uint32_t index, const Vec& value) {
      for (uint32_t k = 0; k < 4; ++k) resources.float_constants_pixel[index * 4 + k] = value[k];
    };
    for (size_t i = 0; i < count; ++i) {
      set(kOperandA + uint32_t(i), cases[first + i].a);
      set(kOperandB + uint32_t(i), cases[first + i].b);
      set(kOperandC + uint32_t(i), cases[first + i].c);
    }
    set(kConstantOne, {1.0f, 1.0f, 1.0f, 1.0f});
    std::string error;
    std::vector<Vec> row = orvix::test::DrawTranslatedPixelShaderRow(
        CaseProgram(body), CaseModification(), VulkanHarness::Get()->features(), resources, uint32_t(count), error);
    // A failed draw is reported with the harness's error text but does not stop the run.
    EXPECT_EQ(row.size(), count) << error;
    // Pads a short row with zero vectors, so the rows that follow stay aligned with their cases.
    row.resize(count);
    results.insert(results.end(), row.begin(), row.end());
  }
  return results;
}

// Writes 1.0 to the colour's component `mask` where the predicate holds.
ucode::AluInstruction ShowPredicate(uint32_t mask) {
  // The maximum of 1 with itself is 1, and the predicate limits the export to pixels where it is
  // set. Elsewhere the component keeps what it had, so callers must append this after the
  // operation under test.
  return Predicated(VectorAlu(AluVectorOpcode::kMax, Export(0, mask), {Const(kConstantOne), Const(kConstantOne)}),
                    true);
}

AluSource RelativeConstant(uint32_t base, std::string_view swizzle = "xyzw") { return Const(base, swizzle).Rel(); }

std::string Describe(const Vec& v) {
  std::string text = "(";
  for (uint32_t i = 0; i < 4; ++i) text += std::to_string(v[i]) + (i < 3 ? ", " : ")");
  return text;
}

// ---------------------------------------------------------------------------------------------
// Vector operations

// Cases where the guest's rules show: each also states its expected result, which the reference
// must give too.
struct VectorEdgeCase {
  const char* name;
  AluVectorOpcode op;
  Vec a, b, c;
  // Decides which pass of the test takes the row. When true, b is not used.
  bool same_operands;
  // The operation's own result; the 1.0 that ShowPredicate writes into y is not included.
  Vec expected;
  // Left empty, the predicate is not checked for this row. A stated value is compared with the
  // reference only; the device's predicate is seen through the y component.
  std::optional<bool> predicate = std::nullopt;
};

// A row reaches the device only if its opcode is in kVectorOpcodes, and a row with same_operands
// only if ComparesOperands also accepts the opcode. Otherwise it tests nothing but the reference.
const VectorEdgeCase kVectorEdgeCases[] = {
    {"0 times infinity", AluVectorOpcode::kMul, {0, 0, -0.0f, kNaN}, {kInf, -kInf, 5, 0}, {}, false, {0, 0, 0, 0}},
    {"x times x", AluVectorOpcode::kMul, {kInf, 0, -0.0f, 3}, {}, {}, true, {kInf, 0, 0, 9}},
    {"max with NaN", AluVectorOpcode::kMax, {kNaN, 1, 2, 0}, {1, kNaN, 1, -0.0f}, {}, false, {1, kNaN, 2, 0}},
    {"max of itself", AluVectorOpcode::kMax, {kNaN, -0.0f, 1, 2}, {}, {}, true, {kNaN, -0.0f, 1, 2}},
    {"min with NaN", AluVectorOpcode::kMin, {kNaN, 1, 2, -0.0f}, {1, kNaN, 1, 0}, {}, false, {1, kNaN, 1, 0}},
    {"sne of NaN", AluVectorOpcode::kSne, {kNaN, 1, 0, -0.0f}, {kNaN, 1, -0.0f, 0}, {}, false, {1, 0, 0, 0}},
    {"seq of NaN", AluVectorOpcode::kSeq, {kNaN, 1, 0, -0.0f}, {kNaN, 1, -0.0f, 0}, {}, false, {0, 1, 1, 1}},
    {"dp3 skips 0 times infinity", AluVectorOpcode::kDp3, {0, 1, 1, kNaN}, {kInf, 2, 3, kNaN}, {}, false,
     {5, 5, 5, 5}},
    // The product rounds to 1 + 2^-11 first; a fused multiply-add would give 2^-24.
    {"mad without fusion", AluVectorOpcode::kMad, {1.0f + 0x1p-12f, 0, 0, 0}, {1.0f + 0x1p-12f, kInf, 1, 1},
     {-(1.0f + 0x1p-11f), 2, -0.0f, 0}, false, {0, 2, 0, 0}},
    {"cube, y major", AluVectorOpcode::kCube, {0.5f, -1, 0.25f, 0}, {}, {}, false, {-0.25f, 0.5f, -2, 3}},
    {"cube, z major", AluVectorOpcode::kCube, {0.5f, 0.25f, -1, 0}, {}, {}, false, {-0.25f, -0.5f, -2, 5}},
    {"cube, x major", AluVectorOpcode::kCube, {-2, 0.5f, 1, 0}, {}, {}, false, {-0.5f, 1, -4, 1}},
    {"max4 ignores NaN", AluVectorOpcode::kMax4, {kNaN, -1, 3, kNaN}, {}, {}, false, {3, 3, 3, 3}},
    {"setp_gt_push sets", AluVectorOpcode::kSetpGtPush, {0, 0, 0, 0}, {2, 0, 0, 3}, {}, false, {0, 0, 0, 0}, true},
    {"setp_gt_push counts", AluVectorOpcode::kSetpGtPush, {4, 0, 0, 0}, {2, 0, 0, 3}, {}, false, {5, 5, 5, 5},
     true},
    {"setp_ne_push of NaN", AluVectorOpcode::kSetpNePush, {0, 0, 0, 0}, {kNaN, 0, 0, kNaN}, {}, false,
     {0, 0, 0, 0}, true},
    {"dst", AluVectorOpcode::kDst, {kNaN, 0, 3, kNaN}, {kNaN, kInf, kNaN, 4}, {}, false, {1, 0, 3, 4}},
};

// Opcodes checked over the whole grid of special values.
const AluVectorOpcode kVectorOpcodes[] = {
    AluVectorOpcode::kAdd,        AluVectorOpcode::kMul,        AluVectorOpcode::kMax,        AluVectorOpcode::kMin,
    AluVectorOpcode::kSeq,        AluVectorOpcode::kSgt,        AluVectorOpcode::kSge,        AluVectorOpcode::kSne,
    AluVectorOpcode::kFrc,        AluVectorOpcode::kTrunc,      AluVectorOpcode::kFloor,      AluVectorOpcode::kMad,
    AluVectorOpcode::kCndEq,      AluVectorOpcode::kCndGe,      AluVectorOpcode::kCndGt,      AluVectorOpcode::kDp4,
    AluVectorOpcode::kDp3,        AluVectorOpcode::kDp2Add,     AluVectorOpcode::kCube,       AluVectorOpcode::kMax4,
    AluVectorOpcode::kSetpEqPush, AluVectorOpcode::kSetpNePush, AluVectorOpcode::kSetpGtPush, AluVectorOpcode::kSetpGePush,
    AluVectorOpcode::kDst,        AluVectorOpcode::kMaxA,
};

// Operations whose result depends on whether their operands are one and the same.
bool ComparesOperands(AluVectorOpcode op) {
  // Lists the opcodes that are run a second time with b identical to a. Leaving one out drops that
  // second pass along with its same_operands edge cases.
  switch (op) {
    case AluVectorOpcode::kMul:
    case AluVectorOpcode::kMax:
    case AluVectorOpcode::kMin:
    case AluVectorOpcode::kMad:
    case AluVectorOpcode::kDp4:
    case AluVectorOpcode::kDp3:
    case AluVectorOpcode::kDp2Add:
    case AluVectorOpcode::kDst:
    case AluVectorOpcode::kMaxA:
      return true;
    default:
      return false;
  }
}

bool SetsPredicate(AluVectorOpcode op) {
  // Relies on the four push opcodes having consecutive values.
  return op >= AluVectorOpcode::kSetpEqPush && op <= AluVectorOpcode::kSetpGePush;
}

// Every pairing of two special values, across components and cases.
std::vector<CaseOperands> GridCases() {
  std::vector<CaseOperands> cases(kValueCount * kValueCount / 4);
  for (uint32_t n = 0; n < kValueCount * kValueCount; ++n) {
    CaseOperands& c = cases[n / 4];
    // For n = 10 the pairing lands in case 2, component z: a is kValues[1], -0.0, and b is
    // kValues[2], 1.5. Spreading four pairings over the components keeps the grid at 16 cases.
    c.a[n % 4] = kValues[n / kValueCount];
    c.b[n % 4] = kValues[n % kValueCount];
    // 3 shares no factor with 8, so c also takes every special value. For n = 10 it is kValues[31
    // % 8], which is 0.25.
    c.c[n % 4] = kValues[(n * 3 + 1) % kValueCount];
  }
  return cases;
}

std::vector<Slot> VectorBody(AluVectorOpcode op, bool same_operands) {
  // The microcode states cube's operand as .zzxy.
  std::string_view swizzle = op == AluVectorOpcode::kCube ? "zzxy" : "xyzw";
  AluSource a = RelativeConstant(kOperandA, swizzle);
  // Reusing the source makes both operands the same constant with the same swizzle, not merely
  // equal in value, which is what same_operands means to the reference.
  AluSource b = same_operands ? a : RelativeConstant(kOperandB);
  // Relative addressing is requested twice: .Rel() marks the operand, and ConstantsRelativeToA0
  // applies to the instruction. The result goes straight to colour 0, so no register copy lies
  // between the operation and the check.
  std::vector<Slot> body = {ConstantsRelativeToA0(VectorAlu(op, Export(0), {a, b, RelativeConstant(kOperandC)}))};
  // Overwrites y with 1.0 where the predicate is set; ExpectVectorResults makes the same change to
  // its expected value. The smeared result can still be read from x, z and w.
  if (SetsPredicate(op)) body.push_back(ShowPredicate(0b0010));
  return body;
}

void ExpectVectorResults(AluVectorOpcode op, bool same_operands, const std::vector<CaseOperands>& cases,
                         const std::vector<std::string>& names) {
  std::vector<Vec> results = RunCases(VectorBody(op, same_operands), cases);
  // Stops here on a size mismatch, because the loop indexes both lists.
  ASSERT_EQ(results.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    VectorResult expected = ReferenceVector(op, cases[i].a, cases[i].b, cases[i].c, same_operands);
    // Mirrors the extra export in VectorBody. Where the predicate is clear, y must still show the
    // operation's own result.
    if (SetsPredicate(op) && expected.predicate) expected.value[1] = 1.0f;
    for (uint32_t k = 0; k < 4; ++k) {
      EXPECT_TRUE(Matches(results[i][k], expected.value[k], false))
          << ucode::GetAluVectorOpcodeInfo(op).name << " " << names[i] << " a=" << Describe(cases[i].a)
          << " b=" << Describe(same_operands ? cases[i].a : cases[i].b) << " c=" << Describe(cases[i].c)
          << " component " << k;
    }
  }
}

TEST(SpirvAluExecutionTest, VectorOperationsMatchTheReference) {
  ORVIX_REQUIRE_VULKAN_HARNESS(harness);
  for (const VectorEdgeCase& c : kVectorEdgeCases) {
    // The reference is held to the hand-written values before it judges the device, so a mistake
    // in it is reported under the row's name.
    VectorResult reference = ReferenceVector(c.op, c.a, c.b, c.c, c.same_operands);
    for (uint32_t k = 0; k < 4; ++k) {
      EXPECT_TRUE(Matches(reference.value[k], c.expected[k], false)) << c.name;
    }
    if (c.predicate) {
      EXPECT_EQ(reference.predicate, *c.predicate) << c.name;
    }
  }
  for (AluVectorOpcode op : kVectorOpcodes) {
    for (bool same_operands : {false, true}) {
      // The second pass would add nothing for operations that treat identical operands like any
      // others.
      if (same_operands && !ComparesOperands(op)) continue;
      std::vector<CaseOperands> cases = GridCases();
      // Runs parallel to `cases`: every added case needs a name at the same index.
      std::vector<std::string> names(cases.size(), "grid");
      for (const VectorEdgeCase& c : kVectorEdgeCases) {
        if (c.op != op || c.same_operands != same_operands) continue;
        cases.push_back({c.a, c.b, c.c});
        names.push_back(c.name);
      }
      ExpectVectorResults(op, same_operands, cases, names);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Scalar operations

struct ScalarEdgeCase {
  const char* name;
  AluScalarOpcode op;
  // x and y are the two selected components of the operand; ps is the previous scalar result,
  // which ScalarBody has to produce first.
  float x, y, ps;
  // When true, x and y must be equal, because ScalarBody then reads component x for both.
  bool same_component;
  float expected;
  std::optional<bool> predicate = std::nullopt;
};

const float kMaxFloat = FLT_MAX;

// The rows test the reference first and reach the device only for opcodes in kScalarOpcodes. In
// "muls_prev2 of a.y = 0" the product 3 times 2 would be 6, but y fails the y > 0 gate and the
// result is -FLT_MAX.
const ScalarEdgeCase kScalarEdgeCases[] = {
    {"rcpc of 0", AluScalarOpcode::kRcpc, 0, 0, 0, false, kMaxFloat},
    {"rcpc of -0", AluScalarOpcode::kRcpc, -0.0f, 0, 0, false, -kMaxFloat},
    {"rcpf of 0", AluScalarOpcode::kRcpf, 0, 0, 0, false, 0},
    {"rcpf of -0", AluScalarOpcode::kRcpf, -0.0f, 0, 0, false, -0.0f},
    {"rcp of 0", AluScalarOpcode::kRcp, 0, 0, 0, false, kInf},
    {"logc of 0", AluScalarOpcode::kLogc, 0, 0, 0, false, -kMaxFloat},
    {"log of 0", AluScalarOpcode::kLog, 0, 0, 0, false, -kInf},
    {"muls of a component by itself", AluScalarOpcode::kMuls, kInf, kInf, 0, true, kInf},
    {"muls of 0 by infinity", AluScalarOpcode::kMuls, 0, kInf, 0, false, 0},
    {"muls_prev of NaN by 0", AluScalarOpcode::kMulsPrev, kNaN, 0, 0, false, 0},
    {"muls_prev2", AluScalarOpcode::kMulsPrev2, 3, 2, 2, false, 6},
    {"muls_prev2 of the lowest ps", AluScalarOpcode::kMulsPrev2, 3, 2, -kMaxFloat, false, -kMaxFloat},
    {"muls_prev2 of an infinite ps", AluScalarOpcode::kMulsPrev2, 3, 2, kInf, false, -kMaxFloat},
    {"muls_prev2 of a.y = 0", AluScalarOpcode::kMulsPrev2, 3, 0, 2, false, -kMaxFloat},
    {"muls_prev2 of NaN ps", AluScalarOpcode::kMulsPrev2, 3, 2, kNaN, false, -kMaxFloat},
    {"setp_pop of 1", AluScalarOpcode::kSetpPop, 1, 0, 0, false, 0, true},
    {"setp_pop of 3", AluScalarOpcode::kSetpPop, 3, 0, 0, false, 2, false},
    {"setp_inv of 0", AluScalarOpcode::kSetpInv, 0, 0, 0, false, 1, false},
    {"setp_inv of 1", AluScalarOpcode::kSetpInv, 1, 0, 0, false, 0, true},
    {"setp_inv of 5", AluScalarOpcode::kSetpInv, 5, 0, 0, false, 5, false},
    {"setp_inv of NaN", AluScalarOpcode::kSetpInv, kNaN, 0, 0, false, kNaN, false},
    {"setp_clr", AluScalarOpcode::kSetpClr, 0, 0, 0, false, kMaxFloat, false},
    {"retain_prev", AluScalarOpcode::kRetainPrev, 1, 2, 7.5f, false, 7.5f},
    {"mulsc of NaN by 0", AluScalarOpcode::kMulsc0, kNaN, 0, 0, false, 0},
};

// An opcode listed here needs a branch in ReferenceScalar, and one in IsApproximated if its result
// is not exact.
const AluScalarOpcode kScalarOpcodes[] = {
    AluScalarOpcode::kAdds,     AluScalarOpcode::kAddsPrev, AluScalarOpcode::kMuls,     AluScalarOpcode::kMulsPrev,
    AluScalarOpcode::kMulsPrev2, AluScalarOpcode::kMaxs,    AluScalarOpcode::kMins,     AluScalarOpcode::kSeqs,
    AluScalarOpcode::kSgts,     AluScalarOpcode::kSges,     AluScalarOpcode::kSnes,     AluScalarOpcode::kFrcs,
    AluScalarOpcode::kTruncs,   AluScalarOpcode::kFloors,   AluScalarOpcode::kExp,      AluScalarOpcode::kLogc,
    AluScalarOpcode::kLog,      AluScalarOpcode::kRcpc,     AluScalarOpcode::kRcpf,     AluScalarOpcode::kRcp,
    AluScalarOpcode::kRsqc,     AluScalarOpcode::kRsqf,     AluScalarOpcode::kRsq,      AluScalarOpcode::kMaxAs,
    AluScalarOpcode::kMaxAsf,   AluScalarOpcode::kSubs,     AluScalarOpcode::kSubsPrev, AluScalarOpcode::kSetpEq,
    AluScalarOpcode::kSetpNe,   AluScalarOpcode::kSetpGt,   AluScalarOpcode::kSetpGe,   AluScalarOpcode::kSetpInv,
    AluScalarOpcode::kSetpPop,  AluScalarOpcode::kSetpClr,  AluScalarOpcode::kSetpRstr, AluScalarOpcode::kSqrt,
    AluScalarOpcode::kMulsc0,   AluScalarOpcode::kAddsc0,   AluScalarOpcode::kSubsc0,   AluScalarOpcode::kSin,
    AluScalarOpcode::kCos,      AluScalarOpcode::kRetainPrev,
};

// Depends on the setp opcodes being consecutive. setp_clr lies inside the range, so its cleared
// predicate is checked too.
bool SetsPredicate(AluScalarOpcode op) { return op >= AluScalarOpcode::kSetpEq && op <= AluScalarOpcode::kSetpRstr; }

bool IsConstantRegisterForm(AluScalarOpcode op) {
  // These operations take one input from a constant and the other from a register, so ScalarBody
  // encodes them differently.
  return op >= AluScalarOpcode::kMulsc0 && op <= AluScalarOpcode::kSubsc1;
}

// x in component x of operand a, y in its y (the register of the constant-and-register forms),
// ps in component x of operand b.
std::vector<Slot> ScalarBody(AluScalarOpcode op, bool same_component) {
  // Both setup instructions take the maximum of a component with itself, which moves it unchanged,
  // NaN and -0.0 included. They come first because the tested operation may read ps or the scratch
  // register, and ps has to survive the second one.
  std::vector<Slot> body = {
      // ps := b.x, and the scratch register := (y, _, _, _) for the constant-and-register forms.
      ConstantsRelativeToA0(ScalarAlu(AluScalarOpcode::kMaxs, RegDest(kScratchRegister, 0),
                                      RelativeConstant(kOperandB, "xx"))),
      ConstantsRelativeToA0(
          VectorAlu(AluVectorOpcode::kMax, RegDest(kScratchRegister), {RelativeConstant(kOperandA, "yyyy"),
                                                                       RelativeConstant(kOperandA, "yyyy")})),
  };
  if (IsConstantRegisterForm(op)) {
    // The constant supplies x from component x of operand a; the register supplies y, which the
    // setup copied into every component of the scratch register.
    ucode::AluInstruction alu = ScalarConstRegAlu(op, Export(0, 0b0001), kOperandA, 'x', kScratchRegister, 'x');
    // This operand is given as a plain index, so the relative flag is set by hand. Without it
    // every pixel would read c0, the operands of the first case.
    alu.w1.const_0_relative = true;
    body.push_back(ConstantsRelativeToA0(alu));
  } else {
    // Selecting "xx" makes both inputs the same component, the situation same_component describes;
    // "xy" keeps them separate.
    body.push_back(
        ConstantsRelativeToA0(ScalarAlu(op, Export(0, 0b0001), RelativeConstant(kOperandA, same_component ? "xx" : "xy"))));
  }
  // The result occupies only x, so the predicate can use y without covering it.
  if (SetsPredicate(op)) body.push_back(ShowPredicate(0b0010));
  return body;
}

TEST(SpirvAluExecutionTest, ScalarOperationsMatchTheReference) {
  ORVIX_REQUIRE_VULKAN_HARNESS(harness);
  for (const ScalarEdgeCase& c : kScalarEdgeCases) {
    ScalarResult reference = ReferenceScalar(c.op, c.x, c.y, c.ps, c.same_component);
    EXPECT_TRUE(Matches(reference.value, c.expected, false)) << c.name;
    if (c.predicate) {
      EXPECT_EQ(reference.predicate, *c.predicate) << c.name;
    }
  }
  for (AluScalarOpcode op : kScalarOpcodes) {
    for (bool same_component : {false, true}) {
      // The opcode table tells which operations read two components of their operand; only for
      // those can the components coincide.
      if (same_component && !ucode::GetAluScalarOpcodeInfo(op).single_operand_is_two_component) continue;
      struct Case {
        float x, y, ps;
        std::string name;
      };
      std::vector<Case> cases;
      for (uint32_t n = 0; n < kValueCount * kValueCount; ++n) {
        float x = kValues[n / kValueCount];
        // Steps of 5 visit all eight ps values for each x: n = 0 takes kValues[3], -2.0, and n = 1
        // takes kValues[0]. With same_component each x appears eight times, once with every ps.
        cases.push_back({x, same_component ? x : kValues[n % kValueCount], kValues[(n * 5 + 3) % kValueCount], "grid"});
      }
      for (const ScalarEdgeCase& c : kScalarEdgeCases) {
        if (c.op == op && c.same_component == same_component) cases.push_back({c.x, c.y, c.ps, c.name});
      }
      std::vector<CaseOperands> operands;
      // This layout has to agree with ScalarBody: x and y in the first two components of a, ps in
      // the first component of b. Operand c is not read.
      for (const Case& c : cases) operands.push_back({{c.x, c.y, 0, 0}, {c.ps, 0, 0, 0}, {}});
      std::vector<Vec> results = RunCases(ScalarBody(op, same_component), operands);
      ASSERT_EQ(results.size(), cases.size());
      for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        ScalarResult expected = ReferenceScalar(op, c.x, c.y, c.ps, same_component);
        std::string where = std::string(ucode::GetAluScalarOpcodeInfo(op).name) + " " + c.name +
                            " x=" + std::to_string(c.x) + " y=" + std::to_string(c.y) +
                            " ps=" + std::to_string(c.ps);
        EXPECT_TRUE(Matches(results[i][0], expected.value, IsApproximated(op))) << where;
        if (SetsPredicate(op)) {
          // The predicate component is compared exactly: 1 where the predicated export ran, 0
          // where it did not.
          EXPECT_EQ(results[i][1], expected.predicate ? 1.0f : 0.0f) << where << " predicate";
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Pixel kill

bool KillsPixel(AluVectorOpcode op, const Vec& a, const Vec& b) {
  bool kill = false;
  // A single matching component is enough to kill the whole pixel.
  for (uint32_t k = 0; k < 4; ++k) {
    switch (op) {
      case AluVectorOpcode::kKillEq:
        kill |= a[k] == b[k];
        break;
      case AluVectorOpcode::kKillGt:
        kill |= a[k] > b[k];
        break;
      case AluVectorOpcode::kKillGe:
        kill |= a[k] >= b[k];
        break;
      default:
        // Handles kKillNe. Being a negated equality it kills on NaN, while the three comparisons
        // above never do.
        kill |= !(a[k] == b[k]);
        break;
    }
  }
  return kill;
}

bool KillsPixel(AluScalarOpcode op, float x) {
  switch (op) {
    case AluScalarOpcode::kKillsEq:
      return x == 0.0f;
    case AluScalarOpcode::kKillsGt:
      return x > 0.0f;
    case AluScalarOpcode::kKillsGe:
      return x >= 0.0f;
    case AluScalarOpcode::kKillsNe:
      return !(x == 0.0f);
    default:
      // Handles kKillsOne, the only one of these that does not compare with zero.
      return x == 1.0f;
  }
}

// A killed pixel keeps the cleared target: the w that a later instruction exports is not written.
// The kills write no result, which must not keep them from killing.
TEST(SpirvAluExecutionTest, KillsMatchTheReference) {
  ORVIX_REQUIRE_VULKAN_HARNESS(harness);
  // Without this device feature a kill cannot be observed as the test expects, so the test is
  // skipped rather than failed.
  if (!harness->features().demote_to_helper) GTEST_SKIP() << "the device cannot demote invocations to helpers";
  // Writes 1.0 to w only, and runs after the kill, so w alone tells whether the pixel survived.
  ucode::AluInstruction show_alive =
      VectorAlu(AluVectorOpcode::kMax, Export(0, 0b1000), {Const(kConstantOne), Const(kConstantOne)});
  auto expect_kills = [&](const char* name, const std::vector<Slot>& kill, const std::vector<CaseOperands>& cases,
                          auto reference) {
    std::vector<Slot> body = kill;
    body.push_back(show_alive);
    std::vector<Vec> results = RunCases(body, cases);
    ASSERT_EQ(results.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
      // 0 is the cleared target's value, left in place by a killed pixel.
      EXPECT_EQ(results[i][3], reference(cases[i]) ? 0.0f : 1.0f)
          << name << " a=" << Describe(cases[i].a) << " b=" << Describe(cases[i].b);
    }
  };
  for (AluVectorOpcode op : {AluVectorOpcode::kKillEq, AluVectorOpcode::kKillGt, AluVectorOpcode::kKillGe,
                             AluVectorOpcode::kKillNe}) {
    std::vector<CaseOperands> cases = GridCases();
    // One case that no component kills, for each opcode.
    cases.push_back({{1, 1, 1, 1}, {1, 1, 1, 1}, {}});
    // Between them the two cases leave a survivor for every opcode: equal operands survive gt and
    // ne, and 0 against 1 survives eq, gt and ge. Grid cases mix four pairings, any one of which
    // may kill.
    cases.push_back({{0, 0, 0, 0}, {1, 1, 1, 1}, {}});
    expect_kills(ucode::GetAluVectorOpcodeInfo(op).name,
                 {ConstantsRelativeToA0(VectorAlu(op, RegDest(kScratchRegister, 0),
                                                  {RelativeConstant(kOperandA), RelativeConstant(kOperandB)}))},
                 cases, [op](const CaseOperands& c) { return KillsPixel(op, c.a, c.b); });
  }
  for (AluScalarOpcode op : {AluScalarOpcode::kKillsEq, AluScalarOpcode::kKillsGt, AluScalarOpcode::kKillsGe,
                             AluScalarOpcode::kKillsNe, AluScalarOpcode::kKillsOne}) {
    std::vector<CaseOperands> cases;
    for (float x : kValues) cases.push_back({{x, 0, 0, 0}, {}, {}});
    // kValues holds no 1.0, so without this case kills_one would never be seen to kill.
    cases.push_back({{1, 0, 0, 0}, {}, {}});
    expect_kills(ucode::GetAluScalarOpcodeInfo(op).name,
                 {ConstantsRelativeToA0(
                     ScalarAlu(op, RegDest(kScratchRegister, 0), RelativeConstant(kOperandA, "x")))},
                 cases, [op](const CaseOperands& c) { return KillsPixel(op, c.a[0]); });
  }
}

}  // namespace
}  // namespace orvix::graphics
