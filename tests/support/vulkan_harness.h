// Runs translated shaders on the machine's software Vulkan device: a vertex and pixel shader pair
// drawn into a tiny float target, or a compute shader, with the translator's resource layout
// (guest memory in set 0, the five constant blocks in set 1), and reads the results back.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <vulkan/vulkan.h>

#include "orvix/graphics/pipeline/shader/spirv_shader_translator.h"

namespace orvix::test {

// Zero system constants but for what a draw without those tests has: the alpha test passes
// always and the colour exponent biases are 1.0.
inline graphics::SpirvShaderTranslator::SystemConstants NeutralSystemConstants() {
  using Translator = graphics::SpirvShaderTranslator;
  Translator::SystemConstants constants{};
  constexpr uint32_t kAlphaTestAlways = 7;
  constants.flags = kAlphaTestAlways << Translator::SystemFlag::alpha_test_function_shift;
  for (float& bias : constants.color_exp_bias) bias = 1.0f;
  return constants;
}

class VulkanHarness {
 public:
  struct Resources {
    graphics::SpirvShaderTranslator::SystemConstants system_constants = NeutralSystemConstants();
    std::vector<float> float_constants_vertex;  // vec4s
    std::vector<float> float_constants_pixel;
    std::vector<uint32_t> bool_loop_constants;  // 8 bool dwords, then 32 loop dwords
    std::vector<uint32_t> fetch_constants;      // 192 dwords
    // Guest memory from address 0; read back after a dispatch.
    std::vector<uint32_t> shared_memory = std::vector<uint32_t>(1024);
    // 0: every buffer of a split guest memory sees all of shared_memory; n: buffer i sees words
    // i * n to i * n + n - 1, so that a test can tell the buffers apart.
    uint32_t shared_memory_buffer_words = 0;

    // Textures and samplers of the pixel stage (its set), one mip level each.
    struct Texture {
      enum class View { k2DArray, k3D, kCube, k2D };  // k2D: one layer, for modules that declare plain 2D images
      uint32_t binding = 0;
      View view = View::k2DArray;
      uint32_t width = 1, height = 1;
      uint32_t layers = 1;  // depth of 3D, layers of 2D arrays, 6 faces of cubes
      std::vector<float> texels;  // RGBA, rows top first, layer after layer
      // A combined image sampler of its own (nearest, clamped to the edge), for modules that
      // sample a texture and sampler declared as one.
      bool combined = false;
    };
    struct Sampler {
      uint32_t binding = 0;
      bool linear = false;  // else nearest; mips nearest, addresses clamp to the edge
    };
    std::vector<Texture> pixel_textures;
    std::vector<Sampler> pixel_samplers;
  };

  struct DrawOptions {
    enum class Topology { kTriangleList, kTriangleStrip };
    Topology topology = Topology::kTriangleList;
    // Rasterisation samples; the target is resolved (averaged) to one sample for the read-back.
    uint32_t samples = 1;
    // With one sample: a 32-bit float depth target cleared to 0.0, written by every fragment
    // (the test always passes), read back into *depth, one float per pixel.
    std::vector<float>* depth = nullptr;
    // The embedded render memory of interlock pixel shaders (set 0, binding 1): its words before
    // the draw, and after it.
    std::vector<uint32_t>* edram = nullptr;
  };

  // The process's harness, or null with the reason in unavailable_reason(): either there is no
  // Vulkan device at all (tests skip), or a device exists but cannot serve (tests fail).
  static VulkanHarness* Get();
  static bool has_no_device();
  static const std::string& unavailable_reason();

  ~VulkanHarness();
  VulkanHarness(const VulkanHarness&) = delete;
  VulkanHarness& operator=(const VulkanHarness&) = delete;

  // What the device offers, as translator features: run modules translated with these.
  const graphics::SpirvShaderTranslator::Features& features() const { return features_; }
  const std::string& device_name() const { return device_name_; }
  // The Vulkan version the device works at: the lower of the instance's and the device's.
  uint32_t api_version() const { return api_version_; }
  // Bit n: the device draws colour targets with 2^n samples (the software device: 1 and 4).
  uint32_t color_sample_counts() const { return color_sample_counts_; }

  // Draws vertex_count vertices as a triangle list into a width x height RGBA32F target cleared to
  // zero; pixels receives 4 floats per pixel, rows top first. False with error on failure.
  bool Draw(const std::vector<uint8_t>& vertex_shader, const std::vector<uint8_t>& pixel_shader,
            uint32_t vertex_count, const Resources& resources, uint32_t width, uint32_t height,
            std::vector<float>& pixels, std::string& error);
  bool Draw(const std::vector<uint8_t>& vertex_shader, const std::vector<uint8_t>& pixel_shader,
            uint32_t vertex_count, const Resources& resources, uint32_t width, uint32_t height,
            const DrawOptions& options, std::vector<float>& pixels, std::string& error);
  // A scene: draws in turn into one RGBA8 unorm target cleared to clear_colour, with a 32-bit
  // float depth and 8-bit stencil target cleared to 0, each draw with its own pipeline state and
  // pixel constants. The vertex shader reads its vertices from guest memory (set 0), vertex ids
  // counting from first_vertex. Clip space's y points up, as on the console.
  struct SceneDraw {
    uint32_t first_vertex = 0;
    uint32_t vertex_count = 0;
    std::vector<float> float_constants_pixel;
    VkPipelineColorBlendAttachmentState blend{};
    VkPipelineDepthStencilStateCreateInfo depth_stencil{};  // the harness sets its sType
  };
  struct Scene {
    std::vector<uint8_t> vertex_shader;
    std::vector<uint8_t> pixel_shader;
    std::vector<uint32_t> shared_memory;
    float clear_colour[4] = {};
    uint32_t width = 1, height = 1;
    VkSampleCountFlagBits samples = VK_SAMPLE_COUNT_1_BIT;  // resolved (averaged) for the read-back
    std::vector<SceneDraw> draws;
  };
  // pixels receives 4 bytes per pixel, R first, rows top first.
  bool DrawScene(const Scene& scene, std::vector<uint8_t>& pixels, std::string& error);
  // Dispatches group_count work groups and reads guest memory back into resources.shared_memory.
  bool Dispatch(const std::vector<uint8_t>& compute_shader, uint32_t group_count, Resources& resources,
                std::string& error);

  // How long a draw or dispatch may run (30 s unless set). One that overruns fails, and so does
  // every later one: the device may still be running it.
  void set_submission_timeout(std::chrono::nanoseconds timeout);

 private:
  struct Device;
  struct Submission;
  explicit VulkanHarness(std::unique_ptr<Device> device);
  bool RefuseWhileStuck(std::string& error) const;

  std::unique_ptr<Device> device_;
  graphics::SpirvShaderTranslator::Features features_{false};
  std::string device_name_;
  uint32_t api_version_ = 0;
  uint32_t color_sample_counts_ = 1;
};

}  // namespace orvix::test

// In a test body: the harness named `harness`; skips without any Vulkan device, fails when a
// device exists but the harness cannot use it.
#define ORVIX_REQUIRE_VULKAN_HARNESS(harness)                                                    \
  ::orvix::test::VulkanHarness* harness = ::orvix::test::VulkanHarness::Get();                   \
  if (!harness && ::orvix::test::VulkanHarness::has_no_device()) {                               \
    GTEST_SKIP() << "no Vulkan device: " << ::orvix::test::VulkanHarness::unavailable_reason(); \
  }                                                                                              \
  ASSERT_NE(harness, nullptr) << ::orvix::test::VulkanHarness::unavailable_reason()
