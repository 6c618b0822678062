// The gamma curve and the 7e3 and 20e4 floats, emitted as compute kernels and run on the software
// Vulkan device against C++ references: every 7e3 code, every 8-bit gamma code, rounding ties and
// the clamps. Without any Vulkan device the kernels are only validated.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <glslang/SPIRV/GLSL.std.450.h>

#include "orvix/graphics/pipeline/shader/spirv_shader_translator.h"
#include "tests/support/packed_float_reference.h"
#include "tests/support/spirv_stage_modules.h"
#include "tests/support/spirv_validation.h"
#include "tests/support/vulkan_harness.h"

namespace orvix::graphics {
namespace {

using orvix::test::IsValidSpirv;
using orvix::test::Reference20e4;
using orvix::test::Reference7e3;
using orvix::test::ReferenceGammaToLinear;
using orvix::test::ReferenceLinearToGamma;
using orvix::test::StageModule;
using orvix::test::VulkanHarness;
using T = SpirvShaderTranslator;

// A kernel of one invocation per case over guest memory: case i reads input_stride words from
// i x input_stride and writes output_stride words after all the inputs.
class CaseKernel {
 public:
  CaseKernel(uint32_t case_count, uint32_t input_stride, uint32_t output_stride)
      : m_(spv::ExecutionModelGLCompute),
        case_count_(case_count),
        input_stride_(input_stride),
        output_stride_(output_stride) {
    SpirvBuilder& b = m_.b;
    glsl_ = b.import("GLSL.std.450");
    spv::Id array = b.makeRuntimeArray(m_.type_uint);
    b.addDecoration(array, spv::DecorationArrayStride, 4);
    spv::Id block = b.makeStructType({array}, "VnSharedMemory");
    b.addMemberDecoration(block, 0, spv::DecorationOffset, 0);
    b.addDecoration(block, spv::DecorationBlock);
    memory_ = m_.Variable(spv::StorageClassStorageBuffer, block, "vn_shared_memory");
    b.addDecoration(memory_, spv::DecorationDescriptorSet, 0);
    b.addDecoration(memory_, spv::DecorationBinding, 0);
    spv::Id invocation_id =
        m_.Variable(spv::StorageClassInput, b.makeVectorType(m_.type_uint, 3), "gl_GlobalInvocationID");
    b.addDecoration(invocation_id, spv::DecorationBuiltIn, spv::BuiltInGlobalInvocationId);
    case_index_ = b.createCompositeExtract(b.createLoad(invocation_id, spv::NoPrecision), m_.type_uint, 0);
  }

  SpirvBuilder& b() { return m_.b; }
  spv::Id glsl() const { return glsl_; }
  spv::Id uint_type() const { return m_.type_uint; }
  spv::Id float_type() { return b().makeFloatType(32); }

  spv::Id Input(uint32_t word) { return b().createLoad(Element(0, input_stride_, word), spv::NoPrecision); }
  spv::Id FloatInput(uint32_t word) { return b().createUnaryOp(spv::OpBitcast, float_type(), Input(word)); }
  void Output(uint32_t word, spv::Id value) {
    if (b().getTypeId(value) != uint_type()) value = b().createUnaryOp(spv::OpBitcast, uint_type(), value);
    b().createStore(value, Element(case_count_ * input_stride_, output_stride_, word));
  }

  // The output words of every case, or empty when there is no device (the module is still
  // validated; a device that cannot serve fails).
  std::vector<uint32_t> Run(const std::vector<uint32_t>& inputs) {
    EXPECT_EQ(inputs.size(), size_t(case_count_) * input_stride_);
    b().addExecutionMode(m_.main, spv::ExecutionModeLocalSize, 1, 1, 1);
    std::vector<uint8_t> module = m_.Finish();
    EXPECT_TRUE(IsValidSpirv(module));
    VulkanHarness* harness = VulkanHarness::Get();
    if (!harness) {
      if (!VulkanHarness::has_no_device()) ADD_FAILURE() << VulkanHarness::unavailable_reason();
      return {};
    }
    VulkanHarness::Resources resources;
    resources.shared_memory = inputs;
    resources.shared_memory.resize(inputs.size() + size_t(case_count_) * output_stride_, 0xDEADBEEF);
    std::string error;
    if (!harness->Dispatch(module, case_count_, resources, error)) {
      ADD_FAILURE() << error;
      return {};
    }
    return {resources.shared_memory.begin() + std::ptrdiff_t(inputs.size()), resources.shared_memory.end()};
  }

 private:
  spv::Id Element(uint32_t base, uint32_t stride, uint32_t word) {
    SpirvBuilder& b = m_.b;
    spv::Id index = b.createBinOp(spv::OpIAdd, m_.type_uint,
                                  b.createBinOp(spv::OpIMul, m_.type_uint, case_index_, b.makeUintConstant(stride)),
                                  b.makeUintConstant(base + word));
    auto chain = std::make_unique<spv::Instruction>(
        b.getUniqueId(), b.makePointer(spv::StorageClassStorageBuffer, m_.type_uint), spv::OpAccessChain);
    chain->addIdOperand(memory_);
    chain->addIdOperand(b.makeIntConstant(0));
    chain->addIdOperand(index);
    spv::Id pointer = chain->getResultId();
    b.getBuildPoint()->addInstruction(std::move(chain));
    return pointer;
  }

  StageModule m_;
  uint32_t case_count_, input_stride_, output_stride_;
  spv::Id glsl_, memory_, case_index_;
};

uint32_t Bits(float value) { return std::bit_cast<uint32_t>(value); }
float Float(uint32_t bits) { return std::bit_cast<float>(bits); }

// ---------------------------------------------------------------------------------------------
// References

// The 7e3 code nearest to a value in [0, 31.875], ties to the even code. Below the smallest
// normal value the encoder keeps 16 bits under the lowest mantissa bit (units of 2^-25) and drops
// the rest before it rounds.
uint32_t ReferenceTo7e3(float value) {
  double v = value;
  if (v < 0.25) v = std::floor(std::ldexp(v, 25)) / std::ldexp(1.0, 25);
  uint32_t best = 0;
  for (uint32_t code = 1; code < 1024; ++code) {
    double distance = std::fabs(Reference7e3(code) - v), best_distance = std::fabs(Reference7e3(best) - v);
    if (distance < best_distance || (distance == best_distance && !(code & 1))) best = code;
  }
  return best;
}

// ---------------------------------------------------------------------------------------------
// 7e3

TEST(SpirvPackedFloatTest, Every7e3CodeDecodesAtABitOffsetAndEncodesBackToItself) {
  constexpr uint32_t kCodes = 1024, kOffset = 13;
  CaseKernel k(kCodes, 1, 4);
  spv::Id packed = k.Input(0);
  k.Output(0, T::Float7e3To32(k.b(), packed, kOffset, true, k.glsl()));
  spv::Id decoded = T::Float7e3To32(k.b(), packed, kOffset, false, k.glsl());
  k.Output(1, decoded);
  k.Output(2, T::PreClampedFloat32To7e3(k.b(), decoded, k.glsl()));
  k.Output(3, T::UnclampedFloat32To7e3(k.b(), decoded, k.glsl()));
  std::vector<uint32_t> inputs(kCodes);
  // The bits around the code are all set: only its own ten may be read.
  for (uint32_t code = 0; code < kCodes; ++code) inputs[code] = code << kOffset | ~(0x3FFu << kOffset);
  std::vector<uint32_t> out = k.Run(inputs);
  if (out.empty()) return;
  for (uint32_t code = 0; code < kCodes; ++code) {
    SCOPED_TRACE(code);
    EXPECT_EQ(out[code * 4], Bits(Reference7e3(code)));
    EXPECT_EQ(out[code * 4 + 1], Bits(Reference7e3(code)));
    EXPECT_EQ(out[code * 4 + 2], code);
    EXPECT_EQ(out[code * 4 + 3], code);
  }
  EXPECT_EQ(Float(out[0x3FF * 4]), 31.875f);
  EXPECT_EQ(Float(out[0x001 * 4]), std::ldexp(1.0f, -9));
}

TEST(SpirvPackedFloatTest, FloatsRoundToTheNearest7e3CodeWithTiesToEven) {
  // Between every two neighbouring codes: the midpoint and the floats just around it. Negative
  // zero is in range too, and is zero.
  std::vector<float> values = {-0.0f};
  for (uint32_t code = 0; code + 1 < 1024; ++code) {
    float mid = (Reference7e3(code) + Reference7e3(code + 1)) / 2.0f;
    values.push_back(mid);
    values.push_back(std::nextafter(mid, 0.0f));
    values.push_back(std::nextafter(mid, 32.0f));
  }
  values.push_back(0.125f);
  values.push_back(31.875f);
  CaseKernel k(uint32_t(values.size()), 1, 1);
  k.Output(0, T::PreClampedFloat32To7e3(k.b(), k.Input(0), k.glsl()));
  std::vector<uint32_t> inputs;
  for (float value : values) inputs.push_back(Bits(value));
  std::vector<uint32_t> out = k.Run(inputs);
  if (out.empty()) return;
  for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(out[i], ReferenceTo7e3(values[i])) << values[i];
  EXPECT_EQ(out[values.size() - 2], 0x040u);  // denormal, mantissa 64
}

TEST(SpirvPackedFloatTest, UnclampedFloatsAreClampedTo7e3Range) {
  const struct {
    float value;
    uint32_t code;
  } cases[] = {
      {1.0f, 0x180},
      {100.0f, 0x3FF},
      {std::numeric_limits<float>::infinity(), 0x3FF},
      {-1.0f, 0},
      {-0.0f, 0},
      {-std::numeric_limits<float>::infinity(), 0},
      {std::numeric_limits<float>::quiet_NaN(), 0},
      {std::ldexp(1.0f, -140), 0},  // a 32-bit denormal
  };
  CaseKernel k(std::size(cases), 1, 1);
  k.Output(0, T::UnclampedFloat32To7e3(k.b(), k.FloatInput(0), k.glsl()));
  std::vector<uint32_t> inputs;
  for (const auto& c : cases) inputs.push_back(Bits(c.value));
  std::vector<uint32_t> out = k.Run(inputs);
  if (out.empty()) return;
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(out[i], cases[i].code) << cases[i].value;
}

// ---------------------------------------------------------------------------------------------
// 20e4

TEST(SpirvPackedFloatTest, Depth20e4CodesDecodeInBothRangesAndEncodeBackToThemselves) {
  // Every exponent with mantissas at the edges and in between.
  std::vector<uint32_t> codes;
  for (uint32_t e = 0; e < 16; ++e) {
    for (uint32_t m : {0x00000u, 0x00001u, 0x00002u, 0x00003u, 0x7FFFFu, 0x80000u, 0xABCDEu, 0xFFFFEu, 0xFFFFFu}) {
      codes.push_back(e << 20 | m);
    }
  }
  constexpr uint32_t kOffset = 5;
  CaseKernel k(uint32_t(codes.size()), 1, 6);
  spv::Id packed = k.Input(0);
  for (bool half_range : {false, true}) {
    uint32_t base = half_range ? 3 : 0;
    spv::Id decoded = T::Depth20e4To32(k.b(), packed, kOffset, half_range, false, k.glsl());
    k.Output(base, T::Depth20e4To32(k.b(), packed, kOffset, half_range, true, k.glsl()));
    k.Output(base + 1, T::PreClampedDepthTo20e4(k.b(), decoded, false, half_range, k.glsl()));
    k.Output(base + 2, T::PreClampedDepthTo20e4(k.b(), decoded, true, half_range, k.glsl()));
  }
  std::vector<uint32_t> inputs;
  for (uint32_t code : codes) inputs.push_back(code << kOffset | 0x1F | 0xE0000000);
  std::vector<uint32_t> out = k.Run(inputs);
  if (out.empty()) return;
  for (size_t i = 0; i < codes.size(); ++i) {
    for (bool half_range : {false, true}) {
      SCOPED_TRACE(testing::Message() << std::hex << codes[i] << (half_range ? " half range" : ""));
      size_t base = i * 6 + (half_range ? 3 : 0);
      EXPECT_EQ(double(Float(out[base])), Reference20e4(codes[i], half_range));
      EXPECT_EQ(out[base + 1], codes[i]);
      EXPECT_EQ(out[base + 2], codes[i]);
    }
  }
}

TEST(SpirvPackedFloatTest, DepthEncodesTruncateOrRoundTiesToEven) {
  const struct {
    float value;
    bool half_range;
    uint32_t truncated, rounded;
  } cases[] = {
      {1.0f, false, 0xF00000, 0xF00000},
      {0.5f, true, 0xF00000, 0xF00000},
      {0.0f, false, 0, 0},
      {0.0f, true, 0, 0},
      {-0.0f, false, 0, 0},
      {-0.0f, true, 0, 0},
      // Dropped bits 100 (a tie): up only when the kept lowest bit is 1.
      {Float(0x3F000004), false, 0xE00000, 0xE00000},
      {Float(0x3F00000C), false, 0xE00001, 0xE00002},
      // Dropped bits 101 and 011: above and below the tie.
      {Float(0x3F000005), false, 0xE00000, 0xE00001},
      {Float(0x3F000003), false, 0xE00000, 0xE00000},
      // The smallest normal value, and the largest denormal below it.
      {std::ldexp(1.0f, -14), false, 0x100000, 0x100000},
      {std::ldexp(1.0f, -15), true, 0x100000, 0x100000},
      {std::ldexp(1.0f, -15), false, 0x080000, 0x080000},
      {std::ldexp(1.0f, -34), false, 0x000001, 0x000001},
  };
  CaseKernel k(std::size(cases), 2, 2);
  spv::Id value = k.FloatInput(0);
  // The range is a translation-time choice: each case runs both and keeps its own.
  spv::Id half = k.b().createBinOp(spv::OpINotEqual, k.b().makeBoolType(), k.Input(1), k.b().makeUintConstant(0));
  for (bool round_even : {false, true}) {
    spv::Id full_code = T::PreClampedDepthTo20e4(k.b(), value, round_even, false, k.glsl());
    spv::Id half_code = T::PreClampedDepthTo20e4(k.b(), value, round_even, true, k.glsl());
    k.Output(round_even ? 1 : 0, k.b().createTriOp(spv::OpSelect, k.uint_type(), half, half_code, full_code));
  }
  std::vector<uint32_t> inputs;
  for (const auto& c : cases) {
    inputs.push_back(Bits(c.value));
    inputs.push_back(c.half_range);
  }
  std::vector<uint32_t> out = k.Run(inputs);
  if (out.empty()) return;
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(testing::Message() << std::hex << Bits(cases[i].value));
    EXPECT_EQ(out[i * 2], cases[i].truncated);
    EXPECT_EQ(out[i * 2 + 1], cases[i].rounded);
  }
}

// ---------------------------------------------------------------------------------------------
// Gamma

TEST(SpirvPackedFloatTest, EveryGammaCodeConvertsToLinearAsScalarAndVector) {
  constexpr uint32_t kCodes = 256;
  // Case i: code i as a scalar, and a vector of codes i, 255 - i, (i + 64) mod 256, (i + 128) mod 256.
  CaseKernel k(kCodes, 4, 5);
  spv::Id scalar = k.FloatInput(0);
  k.Output(0, T::PWLGammaToLinear(k.b(), scalar, false, k.glsl()));
  spv::Id type_float4 = k.b().makeVectorType(k.float_type(), 4);
  spv::Id vector =
      k.b().createCompositeConstruct(type_float4, {k.FloatInput(0), k.FloatInput(1), k.FloatInput(2), k.FloatInput(3)});
  spv::Id linear = T::PWLGammaToLinear(k.b(), vector, true, k.glsl());
  for (uint32_t c = 0; c < 4; ++c) k.Output(1 + c, k.b().createCompositeExtract(linear, k.float_type(), c));
  auto vector_code = [](uint32_t i, uint32_t c) {
    const uint32_t codes[] = {i, 255 - i, (i + 64) & 255, (i + 128) & 255};
    return codes[c];
  };
  std::vector<uint32_t> inputs;
  for (uint32_t i = 0; i < kCodes; ++i) {
    for (uint32_t c = 0; c < 4; ++c) inputs.push_back(Bits(float(vector_code(i, c)) / 255.0f));
  }
  std::vector<uint32_t> out = k.Run(inputs);
  if (out.empty()) return;
  for (uint32_t i = 0; i < kCodes; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(out[i * 5], Bits(ReferenceGammaToLinear(float(i) / 255.0f)));
    for (uint32_t c = 0; c < 4; ++c) {
      EXPECT_EQ(out[i * 5 + 1 + c], Bits(ReferenceGammaToLinear(float(vector_code(i, c)) / 255.0f))) << c;
    }
  }
  // The knees of the curve, in units of 1/1023.
  const struct {
    uint32_t gamma, linear;
  } knees[] = {{0, 0}, {64, 64}, {96, 128}, {192, 516}, {255, 1023}};
  for (const auto& knee : knees) {
    EXPECT_NEAR(Float(out[knee.gamma * 5]) * 1023.0f, float(knee.linear), 0.01f) << knee.gamma;
  }
  EXPECT_EQ(Float(out[0]), 0.0f);
  EXPECT_EQ(Float(out[255 * 5]), 1.0f);
}

TEST(SpirvPackedFloatTest, LinearConvertsToGammaAndOutOfRangeValuesClamp) {
  // Every 10-bit linear value, then values outside [0, 1] that only the unsaturated form clamps.
  std::vector<float> values;
  for (uint32_t i = 0; i < 1024; ++i) values.push_back(float(i) / 1023.0f);
  const float specials[] = {2.0f, -0.5f, std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(), 0.5f};
  values.insert(values.end(), std::begin(specials), std::end(specials));
  CaseKernel k(uint32_t(values.size()), 1, 3);
  spv::Id value = k.FloatInput(0);
  k.Output(0, T::LinearToPWLGamma(k.b(), value, false, k.glsl()));
  // Both directions in a row, as a gamma target written from a gamma texture sees them.
  spv::Id gamma = T::LinearToPWLGamma(k.b(), value, false, k.glsl());
  k.Output(1, T::PWLGammaToLinear(k.b(), gamma, true, k.glsl()));
  k.Output(2, T::PWLGammaToLinear(k.b(), value, false, k.glsl()));
  std::vector<uint32_t> inputs;
  for (float v : values) inputs.push_back(Bits(v));
  std::vector<uint32_t> out = k.Run(inputs);
  if (out.empty()) return;
  for (size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(values[i]);
    EXPECT_EQ(out[i * 3], Bits(ReferenceLinearToGamma(values[i])));
    EXPECT_EQ(out[i * 3 + 1], Bits(ReferenceGammaToLinear(ReferenceLinearToGamma(values[i]))));
    EXPECT_EQ(out[i * 3 + 2], Bits(ReferenceGammaToLinear(values[i])));
  }
  size_t special = 1024;
  EXPECT_EQ(Float(out[special * 3]), ReferenceLinearToGamma(1.0f));      // 2.0 clamps to 1.0
  EXPECT_EQ(Float(out[special * 3 + 2]), 1.0f);                          // and reads as linear 1.0
  EXPECT_EQ(Float(out[(special + 1) * 3]), 0.0f);                        // -0.5
  EXPECT_EQ(Float(out[(special + 2) * 3]), 0.0f);                        // NaN
  EXPECT_NEAR(Float(out[(special + 4) * 3]) * 255.0f, 191.0f, 1e-4f);    // 127/255 + 64/255
  EXPECT_NEAR(Float(out[1023 * 3]), 1.0f, 1e-6f);
}

}  // namespace
}  // namespace orvix::graphics
