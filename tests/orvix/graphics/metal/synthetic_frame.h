// A whole guest frame for the GPU plug-in, as a title sends it: a clear, two textured draws (one
// with automatic indices, one from a 16-bit index buffer in guest memory), a resolve into the front
// buffer and a swap of it, with its shaders written by the microcode assembler, its packets by the
// PM4 writer and its buffers and textures in guest memory. PluginGpu is the guest side that plays
// it: guest memory with a graphics system set up as the runtime sets up the loaded plug-in's, a
// primary ring and the read-pointer write-back, and the stream published through the register
// window for the command thread.
#pragma once

#include <bit>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "orvix/graphics/draw_registers.h"
#include "orvix/graphics/graphics_system.h"
#include "orvix/graphics/metal/metal_command_processor.h"
#include "orvix/graphics/pipeline/shader/vertex_fetch_constant.h"
#include "orvix/graphics/registers.h"
#include "orvix/kernel/kernel_state.h"
#include "orvix/memory/byte_order.h"
#include "orvix/memory/memory.h"
#include "orvix/ppc/conventions.h"
#include "orvix/runtime/function_dispatcher.h"
#include "orvix/runtime/function_table.h"
#include "orvix/base/wait_scale.h"
#include "tests/support/texture_fetch_builder.h"
#include "tools/microcode/microcode_builder.h"
#include "tools/pm4/pm4_writer.h"

namespace orvix::graphics::metal::test::frame {

// The frame's target and its guest memory (physical addresses).
inline constexpr uint32_t kWidth = 64;
inline constexpr uint32_t kHeight = 64;
inline constexpr uint32_t kRingAddress = 0x00100000;
inline constexpr uint32_t kRingSizeLog2 = 13;  // 64 KiB
inline constexpr uint32_t kRingWords = 1u << (kRingSizeLog2 + 1);
inline constexpr uint32_t kReadPointerAddress = 0x00000F00;
inline constexpr uint32_t kResolveRectangle = 0x00200000;  // the resolves' three vertices
inline constexpr uint32_t kQuad0 = 0x00201000;             // six vertices of four floats each
inline constexpr uint32_t kQuad1 = 0x00202000;
inline constexpr uint32_t kIndices = 0x00203000;  // six 16-bit indices
inline constexpr uint32_t kTexture0 = 0x00300000;
inline constexpr uint32_t kTexture1 = 0x00310000;
inline constexpr uint32_t kClearCopy = 0x00400000;  // where the clear's copy goes
inline constexpr uint32_t kFrontBuffer = 0x00500000;
inline constexpr uint32_t kPhysicalCommitted = 0x01000000;

inline constexpr uint32_t kTextureSize = 64;      // texels per side: one 256-byte row of guest pitch
inline constexpr uint32_t kTexel0 = 0xFF0000FFu;  // R, G, B, A from the lowest byte: opaque red
inline constexpr uint32_t kTexel1 = 0xFF00FF00u;  // opaque green
// The clear colour, 8:8:8:8 with red in the lowest byte.
inline constexpr uint32_t kClearColor = 0xFF4080C0u;
inline constexpr uint32_t kQuadVertices = 6;

// Fetch constants: the swap's front buffer in texture slot 0 (whose first two words are also the
// resolves' vertex constant 0), the draws' texture in slot 1 and their vertices in vertex constant 95.
inline constexpr uint32_t kSwapTextureSlot = 0;
inline constexpr uint32_t kDrawTextureSlot = 1;
inline constexpr uint32_t kVertexConstantGroup = 31;
inline constexpr uint32_t kVertexConstantSelect = 2;
inline constexpr uint32_t kVertexFetchConstant = kVertexConstantGroup * 3 + kVertexConstantSelect;

// Register indices this frame sets that have no name of their own in the headers.
inline constexpr uint32_t kRbBlendControl0 = 0x2201;
inline constexpr uint32_t kBlendOneZero = 0x00010001;  // colour and alpha: source x 1 + destination x 0
inline constexpr uint32_t kEdramModeCopy = 6;           // RB_MODECONTROL: the draw is a resolve
inline constexpr uint32_t kCopyDestEndian8in32 = 2;     // RB_COPY_DEST_INFO bits 0-2

using namespace graphics::test;  // NOLINT: the assembler's vocabulary

// r1 = the vertex (four floats), exported as the position and as interpolator 0.
inline std::vector<uint32_t> VertexShader() {
  MicrocodeBuilder program;
  program.Exec({VertexFetch({.dest = 1,
                             .const_index = kVertexConstantGroup,
                             .const_select = kVertexConstantSelect,
                             .format = xenos::VertexFormat::k_32_32_32_32_FLOAT,
                             .stride = 4}),
                VectorAlu(AluVectorOpcode::kMax, Export(62), {Reg(1), Reg(1)}),
                VectorAlu(AluVectorOpcode::kMax, Export(0), {Reg(1), Reg(1)})},
               {.opcode = ControlFlowOpcode::kExecEnd});
  return program.Build();
}

// Colour 0 = the draw texture sampled at interpolator 0's xy.
inline std::vector<uint32_t> PixelShader() {
  TextureFetchFields fetch;
  fetch.dest = 1;
  fetch.src = 0;
  fetch.src_swizzle = "xy";
  fetch.const_index = kDrawTextureSlot;
  MicrocodeBuilder program;
  program.Exec({TextureFetch(fetch), VectorAlu(AluVectorOpcode::kMax, Export(0), {Reg(1), Reg(1)})},
               {.opcode = ControlFlowOpcode::kExecEnd});
  return program.Build();
}

inline void StoreBeWord(uint8_t* dest, uint32_t value) {
  const uint32_t be = byte_swap(value);
  std::memcpy(dest, &be, sizeof(be));
}

inline uint32_t FloatBits(float value) { return std::bit_cast<uint32_t>(value); }

// The vertex buffers, indices, textures and the resolve rectangle, big-endian as the guest writes them.
inline void WriteFrameData(memory::Memory& memory) {
  auto at = [&](uint32_t address) { return memory.TranslatePhysical(address); };
  // Two quads in clip space: the left and the right half of the target.
  auto quad = [&](uint32_t address, float left, float right) {
    const float corners[kQuadVertices][4] = {{left, -1, 0, 1}, {right, -1, 0, 1}, {left, 1, 0, 1},
                                             {right, -1, 0, 1}, {right, 1, 0, 1},  {left, 1, 0, 1}};
    for (uint32_t v = 0; v < kQuadVertices; ++v) {
      for (uint32_t c = 0; c < 4; ++c) StoreBeWord(at(address + (v * 4 + c) * 4), FloatBits(corners[v][c]));
    }
  };
  quad(kQuad0, -1.0f, 0.0f);
  quad(kQuad1, 0.0f, 1.0f);
  // 8-in-16 indices of the second draw, as its DMA size word says.
  const uint16_t indices[kQuadVertices] = {0, 1, 2, 3, 4, 5};
  for (uint32_t i = 0; i < kQuadVertices; ++i) {
    const uint16_t be = uint16_t(indices[i] << 8 | indices[i] >> 8);
    std::memcpy(at(kIndices + i * 2), &be, sizeof(be));
  }
  for (uint32_t i = 0; i < kTextureSize * kTextureSize; ++i) {
    StoreBeWord(at(kTexture0 + i * 4), kTexel0);
    StoreBeWord(at(kTexture1 + i * 4), kTexel1);
  }
  const float rectangle[6] = {0, 0, float(kWidth), 0, 0, float(kHeight)};
  for (uint32_t i = 0; i < 6; ++i) StoreBeWord(at(kResolveRectangle + i * 4), FloatBits(rectangle[i]));
}

inline std::vector<uint32_t> FetchWords(const orvix::test::TextureFetchBuilder& builder) {
  const xenos::vn_gpu_texture_fetch_t fetch = builder.Build();
  return {fetch.dword_0.value, fetch.dword_1.value, fetch.dword_2.value,
          fetch.dword_3.value, fetch.dword_4.value, fetch.dword_5.value};
}

inline orvix::test::TextureFetchBuilder DrawTexture(uint32_t address) {
  orvix::test::TextureFetchBuilder texture;
  texture.width = texture.height = kTextureSize;
  texture.base_page = address >> 12;
  texture.endianness = uint32_t(xenos::Endian::k8in32);
  return texture;
}

inline orvix::test::TextureFetchBuilder FrontBufferTexture() {
  orvix::test::TextureFetchBuilder texture;
  texture.width = kWidth;
  texture.height = kHeight;
  texture.base_page = kFrontBuffer >> 12;
  texture.tiled = true;
  texture.endianness = uint32_t(xenos::Endian::k8in32);
  return texture;
}

inline std::vector<uint32_t> VertexFetchWords(uint32_t address, uint32_t size_words) {
  xenos::vn_gpu_vertex_fetch_t fetch{};
  fetch.dword_0.type = xenos::kFetchConstantTypeVertex;
  fetch.dword_0.address = address >> 2;
  fetch.dword_1.endian = xenos::Endian::k8in32;
  fetch.dword_1.size = size_words;
  return {fetch.dword_0.value, fetch.dword_1.value};
}

inline uint32_t FetchRegister(uint32_t slot) { return reg::kFetchConstantsBase + 6 * slot; }
inline uint32_t VertexFetchRegister(uint32_t constant) { return reg::kFetchConstantsBase + 2 * constant; }

// The state every part of the frame shares: one 8:8:8:8 colour target at EDRAM tile 0 of the
// given samples, no depth test, the viewport over the whole target and blending off.
inline void TargetState(pm4::Pm4Writer& w, xenos::MsaaSamples msaa = xenos::MsaaSamples::k1X) {
  reg::SQ_PROGRAM_CNTL program{};
  program.vs_num_reg = 1;
  program.ps_num_reg = 1;
  reg::RB_SURFACE_INFO surface{};
  surface.surface_pitch = kWidth;
  surface.msaa_samples = msaa;
  reg::RB_COLOR_INFO color{};
  color.color_format = xenos::ColorRenderTargetFormat::k_8_8_8_8;
  reg::PA_CL_VTE_CNTL vte{};
  vte.vport_x_scale_ena = vte.vport_x_offset_ena = vte.vport_y_scale_ena = vte.vport_y_offset_ena = true;
  reg::PA_SU_VTX_CNTL vertex{};
  vertex.pix_center = true;
  reg::PA_SC_WINDOW_SCISSOR_BR window{};
  window.br_x = kWidth;
  window.br_y = kHeight;
  reg::PA_SC_SCREEN_SCISSOR_BR screen{};
  screen.br_x = kWidth;
  screen.br_y = kHeight;
  const float half_width = float(kWidth) / 2, half_height = float(kHeight) / 2;
  w.SetRegister(reg::SQ_PROGRAM_CNTL::kRegisterIndex, program.value)
      .SetRegister(reg::RB_SURFACE_INFO::kRegisterIndex, surface.value)
      .SetRegister(reg::RB_COLOR_INFO::kRegisterIndices[0], color.value)
      .SetRegister(reg::RB_COLOR_MASK, 0xF)
      .SetRegister(reg::RB_DEPTHCONTROL::kRegisterIndex, 0)
      .SetRegister(kRbBlendControl0, kBlendOneZero)
      .SetRegister(reg::PA_SU_SC_MODE_CNTL::kRegisterIndex, 0)
      .SetRegister(reg::PA_SU_VTX_CNTL::kRegisterIndex, vertex.value)
      .SetRegister(reg::PA_CL_VTE_CNTL::kRegisterIndex, vte.value)
      .SetRegister(reg::PA_CL_VPORT_XSCALE, FloatBits(half_width))
      .SetRegister(reg::PA_CL_VPORT_XOFFSET, FloatBits(half_width))
      .SetRegister(reg::PA_CL_VPORT_YSCALE, FloatBits(-half_height))
      .SetRegister(reg::PA_CL_VPORT_YOFFSET, FloatBits(half_height))
      .SetRegister(reg::PA_SC_WINDOW_SCISSOR_TL::kRegisterIndex, 0)
      .SetRegister(reg::PA_SC_WINDOW_SCISSOR_BR::kRegisterIndex, window.value)
      .SetRegister(reg::PA_SC_SCREEN_SCISSOR_BR::kRegisterIndex, screen.value);
}

// A resolve of the whole target into dest, clearing the colour target after it when asked: the
// guest's copy-mode rectangle draw. A multisampled target gives the samples that sample_select names.
// swap exchanges red and blue on the way, as for a destination read with red in its third channel.
inline void Resolve(pm4::Pm4Writer& w, uint32_t dest, bool clear,
                    xenos::CopySampleSelect sample_select = xenos::CopySampleSelect::k0, bool swap = false) {
  reg::RB_MODECONTROL mode{};
  mode.edram_mode = kEdramModeCopy;
  reg::RB_COPY_CONTROL control{};
  control.color_clear_enable = clear;
  control.copy_sample_select = sample_select;
  reg::RB_COPY_DEST_PITCH pitch{};
  pitch.copy_dest_pitch = kWidth;
  pitch.copy_dest_height = kHeight;
  reg::RB_COPY_DEST_INFO info{};
  info.value = kCopyDestEndian8in32;
  info.copy_dest_format = xenos::TextureFormat::k_8_8_8_8;
  info.copy_dest_swap = swap;
  w.SetRegister(reg::RB_MODECONTROL::kRegisterIndex, mode.value)
      .SetRegister(reg::RB_COPY_CONTROL::kRegisterIndex, control.value)
      .SetRegister(reg::RB_COPY_DEST_BASE, dest)
      .SetRegister(reg::RB_COPY_DEST_PITCH::kRegisterIndex, pitch.value)
      .SetRegister(reg::RB_COPY_DEST_INFO::kRegisterIndex, info.value)
      .SetRegister(reg::RB_COLOR_CLEAR, kClearColor)
      .SetRegister(reg::RB_COLOR_CLEAR_LO, kClearColor)
      .Type0(VertexFetchRegister(0), VertexFetchWords(kResolveRectangle, 6))
      .DrawAuto(xenos::PrimitiveType::kRectangleList, 3);
}

// One textured quad: its vertices and its texture, then the draw.
// signs: the fetch constant's sign codes of the texture's components.
inline void TexturedDraw(pm4::Pm4Writer& w, uint32_t vertices, uint32_t texture, bool indexed, uint32_t signs = 0) {
  orvix::test::TextureFetchBuilder fetch = DrawTexture(texture);
  fetch.signs = signs;
  w.Type0(VertexFetchRegister(kVertexFetchConstant), VertexFetchWords(vertices, kQuadVertices * 4))
      .Type0(FetchRegister(kDrawTextureSlot), FetchWords(fetch));
  if (indexed) {
    w.DrawIndexed(xenos::PrimitiveType::kTriangleList, kQuadVertices, xenos::IndexFormat::kInt16, kIndices,
                  kQuadVertices, xenos::Endian::k8in16);
  } else {
    w.DrawAuto(xenos::PrimitiveType::kTriangleList, kQuadVertices);
  }
}

inline void LoadShader(pm4::Pm4Writer& w, xenos::ShaderType type, const std::vector<uint32_t>& code) {
  std::vector<uint32_t> data{uint32_t(type), uint32_t(code.size())};
  data.insert(data.end(), code.begin(), code.end());
  w.Type3(xenos::PM4_IM_LOAD_IMMEDIATE, data);
}

// The whole frame; a longer one repeats the two draws draw_pairs times. The quads' vertices may lie
// elsewhere than WriteFrameData puts them. A multisampled target resolves its sample 0. The first
// draw's fetch constant gives its texture the sign codes texture0_signs.
inline pm4::Pm4Writer Build(uint32_t draw_pairs = 1, uint32_t quad0 = kQuad0, uint32_t quad1 = kQuad1,
                            xenos::MsaaSamples msaa = xenos::MsaaSamples::k1X, uint32_t texture0_signs = 0) {
  pm4::Pm4Writer w;
  TargetState(w, msaa);
  Resolve(w, kClearCopy, true);
  reg::RB_MODECONTROL draw_mode{};
  draw_mode.edram_mode = uint32_t(xenos::ModeControl::kColorDepth);
  w.SetRegister(reg::RB_MODECONTROL::kRegisterIndex, draw_mode.value);
  LoadShader(w, xenos::ShaderType::kVertex, VertexShader());
  LoadShader(w, xenos::ShaderType::kPixel, PixelShader());
  for (uint32_t pair = 0; pair < draw_pairs; ++pair) {
    TexturedDraw(w, quad0, kTexture0, false, texture0_signs);
    TexturedDraw(w, quad1, kTexture1, true);
  }
  Resolve(w, kFrontBuffer, false);
  w.Type0(FetchRegister(kSwapTextureSlot), FetchWords(FrontBufferTexture()))
      .Swap(kFrontBuffer, kWidth, kHeight);
  return w;
}

// The guest side of a running GPU plug-in.
class PluginGpu {
 public:
  static constexpr std::chrono::seconds kTimeout = orvix::ScaledWait(std::chrono::seconds(20));
  static constexpr uint32_t kSpinPolls = 64;
  static constexpr std::chrono::microseconds kPollInterval{50};

  // Guest memory and the runtime's objects; false when any cannot be made.
  bool CreateGuest() {
    memory_ = std::make_unique<memory::Memory>();
    if (!memory_->Initialize() || !memory_->Commit(memory::kFirstPhysicalView, kPhysicalCommitted)) return false;
    function_table_ = std::make_unique<runtime::FunctionTable>();
    const PPCImageInfo image{ppc::kCodeBase, ppc::kCodeSize, ppc::kImageBase, ppc::kImageSize, nullptr, 0, nullptr};
    if (!function_table_->Initialize(*memory_, image)) return false;
    kernel_state_ = std::make_unique<kernel::KernelState>(memory_.get());
    dispatcher_ = std::make_unique<runtime::FunctionDispatcher>(memory_.get());
    return true;
  }

  // The plug-in's order: presentation (headless), the guest GPU, then the guest's ring set-up.
  bool Start(std::unique_ptr<GraphicsSystem> graphics) {
    graphics_ = std::move(graphics);
    if (graphics_->SetupPresentation(nullptr) != 0) return false;
    if (graphics_->SetupGuestGpu(dispatcher_.get(), kernel_state_.get()) != 0) return false;
    graphics_->InitializeRingBuffer(kRingAddress, kRingSizeLog2);
    graphics_->EnableReadPointerWriteBack(kReadPointerAddress, 6);
    return processor() != nullptr;
  }

  void Stop() {
    if (graphics_) graphics_->Shutdown();
    graphics_.reset();
    dispatcher_.reset();
    kernel_state_.reset();
    function_table_.reset();
    memory_.reset();
  }
  ~PluginGpu() { Stop(); }

  // Writes the stream at the write pointer, publishes it through the register window and waits
  // until the command thread has read it all and finished its last packet. False on a timeout.
  bool Play(const pm4::Pm4Writer& stream) {
    for (uint32_t word : stream.words()) {
      StoreBeWord(memory_->TranslatePhysical(kRingAddress + (write_index_ % kRingWords) * 4), word);
      ++write_index_;
    }
    const uint32_t published = write_index_ % kRingWords;
    graphics_->WriteRegister(GraphicsSystem::kRegisterWindowBase + reg::CP_RB_WPTR * 4, published);
    const auto deadline = std::chrono::steady_clock::now() + kTimeout;
    for (uint32_t polls = 0; ReadPointer() != published; ++polls) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      // A short spin catches a frame that is done at once; then sleeps, which leave the cores to
      // the command thread and the device's own threads.
      if (polls < kSpinPolls) {
        std::this_thread::yield();
      } else {
        std::this_thread::sleep_for(kPollInterval);
      }
    }
    return InCommandThread([] {});
  }

  // Runs fn on the command thread and waits for it; false on a timeout.
  template <class Fn>
  bool InCommandThread(Fn fn) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> ran = done->get_future();
    processor()->CallInThread([done, fn] {
      fn();
      done->set_value();
    });
    return ran.wait_for(kTimeout) == std::future_status::ready;
  }

  // Every submission of the command thread has completed on the GPU.
  bool WaitForGpuIdle() {
    return InCommandThread([this] { processor()->SubmitAndWaitForIdle(); });
  }

  // The command thread stores it while this thread polls it.
  uint32_t ReadPointer() const {
    return byte_swap(load_shared<uint32_t>(memory_->TranslatePhysical(kReadPointerAddress)));
  }

  MetalCommandProcessor* processor() const {
    return graphics_ ? static_cast<MetalCommandProcessor*>(graphics_->command_processor()) : nullptr;
  }
  GraphicsSystem& graphics() { return *graphics_; }
  memory::Memory& memory() { return *memory_; }

 private:
  std::unique_ptr<memory::Memory> memory_;
  std::unique_ptr<runtime::FunctionTable> function_table_;
  std::unique_ptr<kernel::KernelState> kernel_state_;
  std::unique_ptr<runtime::FunctionDispatcher> dispatcher_;
  std::unique_ptr<GraphicsSystem> graphics_;
  uint32_t write_index_ = 0;
};

}  // namespace orvix::graphics::metal::test::frame
