// A frame of guest draws on the graphics stand-in (through its Vulkan path: the attachments
// mirrored in and written back, each draw's descriptors made) against the same draws issued
// straight to Vulkan on the same kind of device from the same SPIR-V, into a target that stays on
// the device: what the stand-in's mirroring costs a frame.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Metal/Metal.hpp"
#include "orvix/console/graphics.h"
#include "orvix/console/shader_compiler.h"
#include "orvix/metal/ref.h"
#include "orvix/metal/spirv_library.h"
#include "orvix/metal/system.h"
#include "orvix/metal/vulkan_device.h"
#include "support/ratio.h"

namespace {

using orvix::metal::Ref;

constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;
constexpr uint32_t kDraws = 64;

// A small triangle at a place of the draw's own (its first vertex), coloured by it.
constexpr const char* kVertexHlsl = R"(
struct Out { float4 position : SV_Position; float4 colour : COLOR0; };
Out main(uint id : SV_VertexID) {
  uint draw = id / 3, corner = id % 3;
  float2 at = float2(float(draw % 8) * 0.25 - 1.0, float(draw / 8) * 0.25 - 1.0);
  Out o;
  o.position = float4(at + float2(corner == 1 ? 0.2 : 0.0, corner == 2 ? 0.2 : 0.0), 0.0, 1.0);
  o.colour = float4(float(draw % 8) / 8.0, float(draw / 8) / 8.0, 0.5, 1.0);
  return o;
}
)";
constexpr const char* kPixelHlsl = "float4 main(float4 colour : COLOR0) : SV_Target { return colour; }\n";

std::vector<uint32_t> Spirv(const char* text, uint32_t type) {
  orvix::console::ShaderCompileError error;
  std::vector<uint32_t> words = orvix::console::HlslToSpirv(text, "main", type, {}, error);
  if (words.empty()) std::fprintf(stderr, "glslang: %s\n", error.text.c_str());
  return words;
}

struct StandIn {
  StandIn(const std::vector<uint32_t>& vs, const std::vector<uint32_t>& fs) {
    orvix::metal::SetDefaultDeviceTraits(orvix::metal::DeviceTraits{});
    device = Ref<MTL::Device>::Adopt(MTL::CreateSystemDefaultDevice());
    queue = Ref<MTL::CommandQueue>::Adopt(device->newCommandQueue());
    auto function = [&](const char* text, const char* name, const std::vector<uint32_t>& words, MTL::FunctionType type) {
      NS::Error* error = nullptr;
      auto library = Ref<MTL::Library>::Adopt(orvix::metal::NewLibraryWithSpirv(
          device.get(), NS::String::string(text, NS::UTF8StringEncoding), nullptr,
          orvix::metal::SpirvSource{words, "main", type, {}}, &error));
      return Ref<MTL::Function>::Adopt(library->newFunction(NS::String::string(name, NS::UTF8StringEncoding)));
    };
    Ref<MTL::Function> vertex = function("vertex float4 vs(uint v [[vertex_id]]) { return 0; }\n", "vs", vs,
                                         MTL::FunctionTypeVertex);
    Ref<MTL::Function> fragment =
        function("fragment float4 fs(float4 c [[stage_in]]) { return c; }\n", "fs", fs, MTL::FunctionTypeFragment);
    MTL::RenderPipelineDescriptor* d = MTL::RenderPipelineDescriptor::alloc()->init();
    d->setVertexFunction(vertex.get());
    d->setFragmentFunction(fragment.get());
    d->colorAttachments()->object(0)->setPixelFormat(MTL::PixelFormatRGBA8Unorm);
    NS::Error* error = nullptr;
    pipeline = Ref<MTL::RenderPipelineState>::Adopt(device->newRenderPipelineState(d, &error));
    d->release();
    MTL::TextureDescriptor* t = MTL::TextureDescriptor::texture2DDescriptor(MTL::PixelFormatRGBA8Unorm, kWidth, kHeight, false);
    t->setUsage(MTL::TextureUsageRenderTarget | MTL::TextureUsageShaderRead);
    target = Ref<MTL::Texture>::Adopt(device->newTexture(t));
  }

  void Frame() {
    NS::AutoreleasePool* pool = NS::AutoreleasePool::alloc()->init();
    MTL::RenderPassDescriptor* pass = MTL::RenderPassDescriptor::renderPassDescriptor();
    pass->colorAttachments()->object(0)->setTexture(target.get());
    pass->colorAttachments()->object(0)->setLoadAction(MTL::LoadActionClear);
    MTL::CommandBuffer* cb = queue->commandBuffer();
    MTL::RenderCommandEncoder* encoder = cb->renderCommandEncoder(pass);
    encoder->setRenderPipelineState(pipeline.get());
    for (uint32_t i = 0; i < kDraws; ++i) encoder->drawPrimitives(MTL::PrimitiveTypeTriangle, NS::UInteger(i * 3), NS::UInteger(3));
    encoder->endEncoding();
    cb->commit();
    cb->waitUntilCompleted();
    pool->release();
  }

  Ref<MTL::Device> device;
  Ref<MTL::CommandQueue> queue;
  Ref<MTL::RenderPipelineState> pipeline;
  Ref<MTL::Texture> target;
};

// The same frame in plain Vulkan: one image, one pipeline, one command buffer recorded each frame.
struct Direct {
  Direct(const std::vector<uint32_t>& vs, const std::vector<uint32_t>& fs) {
    std::string reason;
    bool no_device = false;
    vk = orvix::metal::VulkanDevice::Create({}, &reason, &no_device);
    if (!vk) {
      std::fprintf(stderr, "no Vulkan device: %s\n", reason.c_str());
      return;
    }
    VkDevice d = vk->device;
    VkImageCreateInfo image_info{};
    image_info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    image_info.imageType = VK_IMAGE_TYPE_2D;
    image_info.format = VK_FORMAT_R8G8B8A8_UNORM;
    image_info.extent = {kWidth, kHeight, 1};
    image_info.mipLevels = image_info.arrayLayers = 1;
    image_info.samples = VK_SAMPLE_COUNT_1_BIT;
    image_info.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    vkCreateImage(d, &image_info, nullptr, &image);
    VkMemoryRequirements requirements;
    vkGetImageMemoryRequirements(d, image, &requirements);
    VkMemoryAllocateInfo allocate{};
    allocate.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    allocate.allocationSize = requirements.size;
    allocate.memoryTypeIndex = vk->FindMemoryType(requirements.memoryTypeBits, 0).value_or(0);
    vkAllocateMemory(d, &allocate, nullptr, &memory);
    vkBindImageMemory(d, image, memory, 0);
    VkImageViewCreateInfo view_info{};
    view_info.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    view_info.image = image;
    view_info.viewType = VK_IMAGE_VIEW_TYPE_2D;
    view_info.format = image_info.format;
    view_info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCreateImageView(d, &view_info, nullptr, &view);
    VkShaderModule modules[2];
    const std::vector<uint32_t>* words[2] = {&vs, &fs};
    for (int i = 0; i < 2; ++i) {
      VkShaderModuleCreateInfo info{};
      info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
      info.codeSize = words[i]->size() * 4;
      info.pCode = words[i]->data();
      vkCreateShaderModule(d, &info, nullptr, &modules[i]);
    }
    VkPipelineLayoutCreateInfo layout_info{};
    layout_info.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    vkCreatePipelineLayout(d, &layout_info, nullptr, &layout);
    VkPipelineShaderStageCreateInfo stages[2]{};
    for (int i = 0; i < 2; ++i) {
      stages[i].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
      stages[i].stage = i ? VK_SHADER_STAGE_FRAGMENT_BIT : VK_SHADER_STAGE_VERTEX_BIT;
      stages[i].module = modules[i];
      stages[i].pName = "main";
    }
    VkPipelineVertexInputStateCreateInfo input{};
    input.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    VkPipelineInputAssemblyStateCreateInfo assembly{};
    assembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
    assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    const VkViewport viewport{0, float(kHeight), float(kWidth), -float(kHeight), 0, 1};
    const VkRect2D scissor{{0, 0}, {kWidth, kHeight}};
    VkPipelineViewportStateCreateInfo viewport_state{};
    viewport_state.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
    viewport_state.viewportCount = viewport_state.scissorCount = 1;
    viewport_state.pViewports = &viewport;
    viewport_state.pScissors = &scissor;
    VkPipelineRasterizationStateCreateInfo raster{};
    raster.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
    raster.lineWidth = 1;
    VkPipelineMultisampleStateCreateInfo multisample{};
    multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
    multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    VkPipelineColorBlendAttachmentState blend_attachment{};
    blend_attachment.colorWriteMask = 0xF;
    VkPipelineColorBlendStateCreateInfo blend{};
    blend.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
    blend.attachmentCount = 1;
    blend.pAttachments = &blend_attachment;
    const VkFormat format = image_info.format;
    VkPipelineRenderingCreateInfo rendering{};
    rendering.sType = VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO;
    rendering.colorAttachmentCount = 1;
    rendering.pColorAttachmentFormats = &format;
    VkGraphicsPipelineCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
    info.pNext = &rendering;
    info.stageCount = 2;
    info.pStages = stages;
    info.pVertexInputState = &input;
    info.pInputAssemblyState = &assembly;
    info.pViewportState = &viewport_state;
    info.pRasterizationState = &raster;
    info.pMultisampleState = &multisample;
    info.pColorBlendState = &blend;
    info.layout = layout;
    vkCreateGraphicsPipelines(d, VK_NULL_HANDLE, 1, &info, nullptr, &pipeline);
    for (VkShaderModule m : modules) vkDestroyShaderModule(d, m, nullptr);
    VkCommandPoolCreateInfo pool_info{};
    pool_info.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    pool_info.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pool_info.queueFamilyIndex = vk->queue_family;
    vkCreateCommandPool(d, &pool_info, nullptr, &pool);
    VkCommandBufferAllocateInfo cb_info{};
    cb_info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    cb_info.commandPool = pool;
    cb_info.commandBufferCount = 1;
    vkAllocateCommandBuffers(d, &cb_info, &cb);
    VkFenceCreateInfo fence_info{};
    fence_info.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    vkCreateFence(d, &fence_info, nullptr, &fence);
  }
  ~Direct() {
    if (!vk) return;
    VkDevice d = vk->device;
    vkDeviceWaitIdle(d);
    vkDestroyFence(d, fence, nullptr);
    vkDestroyCommandPool(d, pool, nullptr);
    vkDestroyPipeline(d, pipeline, nullptr);
    vkDestroyPipelineLayout(d, layout, nullptr);
    vkDestroyImageView(d, view, nullptr);
    vkDestroyImage(d, image, nullptr);
    vkFreeMemory(d, memory, nullptr);
  }

  void Frame() {
    if (!vk) return;
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    vkBeginCommandBuffer(cb, &begin);
    VkImageMemoryBarrier barrier{};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    barrier.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    barrier.newLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, 0, 0,
                         nullptr, 0, nullptr, 1, &barrier);
    VkRenderingAttachmentInfo attachment{};
    attachment.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
    attachment.imageView = view;
    attachment.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    attachment.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    VkRenderingInfo rendering{};
    rendering.sType = VK_STRUCTURE_TYPE_RENDERING_INFO;
    rendering.renderArea = {{0, 0}, {kWidth, kHeight}};
    rendering.layerCount = 1;
    rendering.colorAttachmentCount = 1;
    rendering.pColorAttachments = &attachment;
    vkCmdBeginRendering(cb, &rendering);
    vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    for (uint32_t i = 0; i < kDraws; ++i) vkCmdDraw(cb, 3, 1, i * 3, 0);
    vkCmdEndRendering(cb);
    vkEndCommandBuffer(cb);
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &cb;
    vkQueueSubmit(vk->queue, 1, &submit, fence);
    constexpr uint64_t kFenceTimeoutNs = 10'000'000'000ull;
    vkWaitForFences(vk->device, 1, &fence, VK_TRUE, kFenceTimeoutNs);
    vkResetFences(vk->device, 1, &fence);
  }

  std::unique_ptr<orvix::metal::VulkanDevice> vk;
  VkImage image = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  VkImageView view = VK_NULL_HANDLE;
  VkPipelineLayout layout = VK_NULL_HANDLE;
  VkPipeline pipeline = VK_NULL_HANDLE;
  VkCommandPool pool = VK_NULL_HANDLE;
  VkCommandBuffer cb = VK_NULL_HANDLE;
  VkFence fence = VK_NULL_HANDLE;
};

struct Setup {
  Setup()
      : vs(Spirv(kVertexHlsl, orvix::console::kGpuShaderTypeVertex)),
        fs(Spirv(kPixelHlsl, orvix::console::kGpuShaderTypePixel)),
        stand_in(vs, fs),
        direct(vs, fs) {}
  std::vector<uint32_t> vs, fs;
  StandIn stand_in;
  Direct direct;
};

Setup& setup() { return orvix::bench::SharedSetup<Setup>(); }

void BM_StandInFrame(benchmark::State& state) {
  for (auto _ : state) setup().stand_in.Frame();
  state.SetItemsProcessed(int64_t(state.iterations()) * kDraws);
}
void BM_DirectVulkanFrame(benchmark::State& state) {
  for (auto _ : state) setup().direct.Frame();
  state.SetItemsProcessed(int64_t(state.iterations()) * kDraws);
}
BENCHMARK(BM_StandInFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DirectVulkanFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void ReportRatio() {
  const orvix::metal::GuestDrawCounts counts = orvix::metal::GuestDrawCountsOf(setup().stand_in.device.get());
  if (!counts.vulkan || !setup().direct.vk) {
    std::printf("\nguest draws: no Vulkan device, nothing to compare\n");
    return;
  }
  if (counts.refused != 0) {
    std::printf("\nguest draws: the stand-in refused %lu draws, the comparison would be void\n",
                static_cast<unsigned long>(counts.refused));
    return;
  }
  const orvix::bench::AlternatedTiming t =
      orvix::bench::TimeAlternated([] { setup().stand_in.Frame(); }, [] { setup().direct.Frame(); }, 21);
  std::printf("\na frame of %u guest draws into %ux%u: stand-in %.3f ms, straight to Vulkan %.3f ms, ratio %.2f\n",
              kDraws, kWidth, kHeight, t.first_median * 1e3, t.second_median * 1e3, t.first_median / t.second_median);
  // Mirroring a 1280x720 target in and out is the stand-in's price: held to ten frames' worth.
  orvix::bench::ReportGoal("guest draws, stand-in frame / straight Vulkan frame", t.first_median / t.second_median,
                           orvix::bench::Goal::kAtMost, 10.0);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, ReportRatio); }
