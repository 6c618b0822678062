// The Metal command processor over a Metal graphics system on the stand-in's device: construction,
// set-up from the settings and the environment, shader storage folders, shutdown, and the plug-in's
// entry points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "Metal/Metal.hpp"
#include "orvix/graphics/flags.h"
#include "orvix/graphics/metal/metal_command_processor.h"
#include "orvix/graphics/metal/metal_graphics_system.h"
#include "orvix/graphics/metal/msl_source_cache.h"
#include "orvix/metal/ref.h"
#include "orvix/metal/system.h"
#include "orvix/system/gpu_plugin.h"
#include "orvix/ui/metal/metal_provider.h"
#include "tests/orvix/graphics/metal/metal_texture_cache_fixture.h"
#include "tests/support/guest_memory_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/orvix/graphics/metal/scoped_environment.h"

// Builds a command processor on a device whose traits each test picks, runs its set-up and
// shutdown, and checks the objects, log lines and folders that result. A subclass opens the
// processor's protected state, and a fixture makes the graphics system first and the processor
// over it second. A usual test goes from MakeProcessor to SetupContext, reads state, then calls
// ShutdownContext. The ring count setting, the default device traits, the logger's level and the
// shader source cache are shared by the whole process, so teardown puts them back. The last test
// needs no fixture, since it goes through the C entry points alone.
extern "C" int orvix_gpu_abi_version();
extern "C" orvix::system::IGraphicsSystem* orvix_gpu_create(int abi_version,
                                                            const orvix::system::GpuPluginDescriptor* descriptor);

namespace orvix::graphics::metal::test {
namespace {

// What the tests read of a set-up processor.
class ProcessorUnderTest : public MetalCommandProcessor {
 public:
  using MetalCommandProcessor::MetalCommandProcessor;
  using MetalCommandProcessor::SetupContext;
  using MetalCommandProcessor::ShutdownContext;

  uint64_t uniforms_ring_pages() const { return uniforms_ring_pages_; }
  // The getters return the processor's own pointers without a retain. A test that reads an object
  // after shutdown or destruction has to retain it first.
  MTL::SharedEvent* wait_event() const { return wait_event_; }
  MTL::Texture* default_render_target() const { return default_render_target_; }
  MTL::Texture* default_depth_stencil() const { return default_depth_stencil_; }
  MTL::RenderPassDescriptor* default_render_pass() const { return default_render_pass_; }
  MTL::Buffer* null_buffer() const { return null_buffer_; }
  MTL::Texture* null_texture() const { return null_texture_; }
  MTL::SamplerState* null_sampler() const { return null_sampler_; }
  // True only while all four flags are set, so a single group of constants marked as uploaded is
  // enough to fail the check.
  bool all_constants_dirty() const {
    return float_constants_dirty_vs_ && float_constants_dirty_ps_ && bool_loop_constants_dirty_ &&
           fetch_constants_dirty_;
  }
};


// Holds one graphics system and one processor at a time, and restores the process-wide settings
// that the tests change.
class MetalCommandProcessorTest : public orvix::test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    // Read before any test body runs, so teardown restores the value the run started with and not
    // one from a table row.
    saved_ring_count_ = graphics::cvars::metal_draw_ring_count.get();
    // Tests look for exact log lines, and a stricter level would drop them before they reach the
    // capture. Without a logger the saved level keeps its initial value.
    if (spdlog::logger* logger = GetLoggerRaw(log::core())) {
      saved_level_ = logger->level();
      logger->set_level(spdlog::level::info);
    }
  }
  void TearDown() override {
    // The processor holds a raw pointer to the graphics system, so it has to go first.
    processor_.reset();
    graphics_.reset();
    graphics::cvars::metal_draw_ring_count.set(saved_ring_count_);
    // Later tests create devices from these defaults, so a device marked absent or renamed must
    // not carry over.
    orvix::metal::SetDefaultDeviceTraits(orvix::metal::DeviceTraits{});
    if (spdlog::logger* logger = GetLoggerRaw(log::core())) logger->set_level(saved_level_);
  }

  // A processor over a graphics system whose provider has a device of these traits.
  ProcessorUnderTest& MakeProcessor(const orvix::metal::DeviceTraits& traits = orvix::metal::DeviceTraits{},
                                    bool with_provider = true) {
    // Assigning graphics_ first would destroy the old graphics system while the old processor
    // still points at it.
    processor_.reset();
    graphics_.reset();
    // Has to come before CreateProvider, because the provider's device takes its traits from these
    // defaults.
    orvix::metal::SetDefaultDeviceTraits(traits);
    graphics_ = std::make_unique<TestMetalGraphicsSystem>(&memory());
    if (with_provider) graphics_->CreateProvider(false);
    processor_ = std::make_unique<ProcessorUnderTest>(graphics_.get(), nullptr);
    return *processor_;
  }

  // Matches any part of a line, so a caller can leave out a tail that varies. It searches
  // everything captured since the fixture was built, including lines from an earlier processor in
  // the same test.
  bool Logged(std::string_view text) const {
    for (const std::string& line : log_.lines()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

  std::unique_ptr<TestMetalGraphicsSystem> graphics_;
  // Declared after graphics_ so that it is destroyed before it, even if teardown has not reset
  // either.
  std::unique_ptr<ProcessorUnderTest> processor_;
  orvix::test::LogCapture log_;
  int32_t saved_ring_count_ = 0;
  spdlog::level::level_enum saved_level_ = spdlog::level::info;
};

TEST_F(MetalCommandProcessorTest, AConstructedProcessorHasNoMetalObjectsAndSubmissionOne) {
  ProcessorUnderTest& processor = MakeProcessor();
  // The provider already exists here, yet the device stays null: the processor takes it in
  // SetupContext, not in its constructor.
  EXPECT_EQ(processor.GetMetalDevice(), nullptr);
  EXPECT_EQ(processor.GetCurrentCommandBuffer(), nullptr);
  EXPECT_EQ(processor.GetSharedMemory(), nullptr);
  EXPECT_EQ(processor.GetTextureCache(), nullptr);
  EXPECT_EQ(processor.GetRenderTargetCache(), nullptr);
  // Counting starts at 1, so a completed value of 0 means that no submission has finished.
  EXPECT_EQ(processor.GetCurrentSubmission(), 1u);
  EXPECT_EQ(processor.GetCompletedSubmission(), 0u);
  EXPECT_TRUE(processor.all_constants_dirty());
  EXPECT_NE(processor.GetMetalProvider(), nullptr);
}

TEST_F(MetalCommandProcessorTest, UniformPagesComeFromTheRingCountClampedByTheEnvironmentSwitch) {
  // A count of 128 is cut to 8, or to 64 when the variable is exactly "64"; "640", "64 " and an
  // empty string do not count as the switch. Counts below 1 become 1, so -3 gives 1 even with the
  // switch on.
  const struct Case {
    const char* name;
    int32_t ring_count;
    const char* environment;  // null: unset
    uint64_t pages;
    // Set only where the count is lowered to the limit. Raising 0 or -3 to 1 happens without a
    // warning.
    bool clamped;
  } cases[] = {
      {"switch at 64", 128, "64", 64, true},
      {"no switch", 128, nullptr, 8, true},
      {"a longer number", 128, "640", 8, true},
      {"64 followed by more", 128, "64 ", 8, true},
      {"an empty switch", 128, "", 8, true},
      {"within the limit", 4, nullptr, 4, false},
      {"at the limit", 8, nullptr, 8, false},
      {"zero", 0, nullptr, 1, false},
      {"negative", -3, "64", 1, false},
  };
  for (const Case& c : cases) {
    // The variable and the setting are both in place before the processor is made, and the
    // variable's scope lasts through this row's set-up and shutdown.
    ScopedEnvironment environment(kUniformPagesVariable, c.environment);
    graphics::cvars::metal_draw_ring_count.set(c.ring_count);
    ProcessorUnderTest& processor = MakeProcessor();
    // A new capture for each row. Four rows expect the same "from 128 to 8" text, so the fixture's
    // capture would let an earlier row's warning satisfy a later one.
    orvix::test::LogCapture log;
    processor.SetupContext();
    EXPECT_EQ(processor.uniforms_ring_pages(), c.pages) << c.name;
    bool warned = false;
    for (const std::string& line : log.lines()) {
      // The text is built from the row's own numbers, so a clamp to the wrong limit fails here
      // too. For a row within the limit it looks for "from 4 to 4", which must not appear.
      warned |= line.find(fmt::format("SPIRV-Cross: clamping per-command-buffer ring pages from {} to {} "
                                      "for correctness",
                                      c.ring_count, c.pages)) != std::string::npos;
    }
    EXPECT_EQ(warned, c.clamped) << c.name;
    processor.ShutdownContext();
  }
}

TEST_F(MetalCommandProcessorTest, SetUpMakesTheDefaultTargetsAndNullResources) {
  ProcessorUnderTest& processor = MakeProcessor();
  // An assertion and not an expectation, because the lines below dereference what set-up makes.
  ASSERT_TRUE(processor.SetupContext());
  EXPECT_NE(processor.GetMetalDevice(), nullptr);
  EXPECT_NE(processor.wait_event(), nullptr);
  EXPECT_NE(processor.GetSharedMemory(), nullptr);
  EXPECT_NE(processor.GetSharedMemoryBuffer(), nullptr);
  EXPECT_NE(processor.GetTextureCache(), nullptr);
  EXPECT_NE(processor.GetRenderTargetCache(), nullptr);

  MTL::Texture* target = processor.default_render_target();
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(target->width(), 1280u);
  EXPECT_EQ(target->height(), 720u);
  EXPECT_EQ(target->pixelFormat(), MTL::PixelFormatBGRA8Unorm);
  ASSERT_NE(processor.default_depth_stencil(), nullptr);
  EXPECT_EQ(processor.default_depth_stencil()->pixelFormat(), MTL::PixelFormatDepth32Float_Stencil8);
  MTL::RenderPassDescriptor* pass = processor.default_render_pass();
  ASSERT_NE(pass, nullptr);
  // The pass must point at the very textures checked above, not at others of the same format.
  EXPECT_EQ(pass->colorAttachments()->object(0)->texture(), target);
  EXPECT_EQ(pass->colorAttachments()->object(0)->loadAction(), MTL::LoadActionClear);
  EXPECT_EQ(pass->depthAttachment()->texture(), processor.default_depth_stencil());
  EXPECT_EQ(pass->depthAttachment()->clearDepth(), 1.0);
  // Depth and stencil share one texture, which is why its format combines both.
  EXPECT_EQ(pass->stencilAttachment()->texture(), processor.default_depth_stencil());

  ASSERT_NE(processor.null_buffer(), nullptr);
  EXPECT_EQ(processor.null_buffer()->length(), 4096u);
  const auto* bytes = static_cast<const uint8_t*>(processor.null_buffer()->contents());
  // Counts the zero bytes, so one stray non-zero byte gives 4095 and fails.
  EXPECT_EQ(std::count(bytes, bytes + 4096, 0), 4096);
  MTL::Texture* null_texture = processor.null_texture();
  ASSERT_NE(null_texture, nullptr);
  EXPECT_EQ(null_texture->textureType(), MTL::TextureType2DArray);
  // Starts at zero so that a read that copies nothing fails. Four bytes of 0xFF read the same in
  // any channel order, so the check does not depend on it.
  uint32_t texel = 0;
  null_texture->getBytes(&texel, 4, MTL::Region::Make2D(0, 0, 1, 1), 0);
  EXPECT_EQ(texel, 0xFFFFFFFFu);
  EXPECT_NE(processor.null_sampler(), nullptr);
  EXPECT_TRUE(processor.all_constants_dirty());

  // The render-target cache, the default targets and the null resources outlive the context.
  processor.ShutdownContext();
  EXPECT_EQ(processor.GetSharedMemory(), nullptr);
  EXPECT_EQ(processor.GetSharedMemoryBuffer(), nullptr);
  EXPECT_EQ(processor.GetTextureCache(), nullptr);
  EXPECT_NE(processor.GetRenderTargetCache(), nullptr);
  EXPECT_NE(processor.default_render_target(), nullptr);
  EXPECT_NE(processor.null_texture(), nullptr);
}

TEST_F(MetalCommandProcessorTest, ADeviceWithoutSharedEventsStillSetsUp) {
  orvix::metal::DeviceTraits traits;
  traits.shared_events = false;
  ProcessorUnderTest& processor = MakeProcessor(traits);
  EXPECT_TRUE(processor.SetupContext());
  // A missing event is a supported state and not a set-up failure, so code that uses wait_event_
  // has to handle null.
  EXPECT_EQ(processor.wait_event(), nullptr);
  EXPECT_TRUE(Logged("MetalCommandProcessor: SharedEvent unavailable; falling back to waitUntilCompleted"));
  processor.ShutdownContext();
}

TEST_F(MetalCommandProcessorTest, SetUpFailsWithoutADeviceBeforeMakingAnything) {
  ProcessorUnderTest& processor = MakeProcessor(orvix::metal::DeviceTraits{}, false);
  EXPECT_EQ(processor.GetMetalProvider(), nullptr);
  EXPECT_FALSE(processor.SetupContext());
  EXPECT_TRUE(Logged("MetalCommandProcessor: No Metal device or command queue available"));
  EXPECT_EQ(processor.GetSharedMemory(), nullptr);
  EXPECT_EQ(processor.GetRenderTargetCache(), nullptr);
  // Shutdown has to accept a processor whose set-up stopped early, with no shared memory, caches
  // or command buffer.
  processor.ShutdownContext();
}

TEST_F(MetalCommandProcessorTest, MetalIsAvailableWhenTheSystemHasADevice) {
  for (bool present : {true, false}) {
    orvix::metal::DeviceTraits traits;
    traits.present = present;
    orvix::metal::SetDefaultDeviceTraits(traits);
    EXPECT_EQ(MetalGraphicsSystem::IsAvailable(), present);
  }
  // The loop ends with the device absent, so this also shows that a graphics system can be
  // constructed and named without one.
  EXPECT_EQ(MetalGraphicsSystem().name(), "MetalGraphicsSystem");
}

TEST_F(MetalCommandProcessorTest, ShaderStorageFoldersNameTheDeviceAndTheTitle) {
  // Each byte that is not an ASCII letter or digit becomes one underscore, and runs are not
  // merged: " (" gives two, and so does the two-byte letter in the fourth row. An empty name falls
  // back to "unknown". That row's literal is split because the hex escape would otherwise take in
  // the "f" after it.
  const struct Case {
    const char* device_name;
    const char* folder_name;
  } cases[] = {
      {"Apple M1 Pro", "Apple_M1_Pro"},
      {"Orvix CPU Device", "Orvix_CPU_Device"},
      {"GPU (v2.1)/x", "GPU__v2_1__x"},
      {"Gr\xC3\xA4" "fik", "Gr__fik"},
      {"", "unknown"},
  };
  auto device = Ref<MTL::Device>::Adopt(MTL::CreateSystemDefaultDevice());
  for (const Case& c : cases) {
    orvix::metal::DeviceTraits traits;
    traits.name = c.device_name;
    // Changes the traits of the live device, so one device serves every row and the name must be
    // read on each call.
    orvix::metal::SetDeviceTraits(device.get(), traits);
    EXPECT_EQ(ShaderStorageDeviceName(device.get()), c.folder_name) << c.device_name;
  }
  EXPECT_EQ(ShaderStorageDeviceName(nullptr), "unknown");
  // Puts the default name back, which the folder expected below contains.
  orvix::metal::SetDeviceTraits(device.get(), orvix::metal::DeviceTraits{});
  // The title is written as eight upper-case hex digits padded with zeros, so 0xABCD becomes
  // 0000ABCD, while 0x4D5307E6 already fills all eight.
  EXPECT_EQ(ShaderStorageFolder("/cache", device.get(), 0xABCD),
            std::filesystem::path("/cache/shaders/metal/local/Orvix_CPU_Device/0000ABCD"));
  EXPECT_EQ(ShaderStorageFolder("/cache", device.get(), 0x4D5307E6).filename(), "4D5307E6");
}

// Adds a temporary root folder of its own for each test, so folders made by one cannot satisfy
// another.
class ShaderStorageTest : public MetalCommandProcessorTest {
 protected:
  void SetUp() override {
    MetalCommandProcessorTest::SetUp();
    std::string pattern = (std::filesystem::temp_directory_path() / "orvix-shader-storage-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so the path is copied to root_ only after the
    // call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    // The source cache outlives the processor, so it has to let go of its folder before that
    // folder is deleted.
    ClearMslShaderSourceCacheDirectory();
    // With an error code, remove_all reports a file system failure there instead of throwing out
    // of teardown.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
    MetalCommandProcessorTest::TearDown();
  }

  std::filesystem::path root_;
};

TEST_F(ShaderStorageTest, StorageMakesTheTitlesFolderWithTheLibraryAndSourceCaches) {
  orvix::metal::DeviceTraits traits;
  traits.name = "Apple M1 Pro";
  ProcessorUnderTest& processor = MakeProcessor(traits);
  ASSERT_TRUE(processor.SetupContext());
  processor.InitializeShaderStorage(root_, 0xABCD, true);
  const std::filesystem::path folder = root_ / "shaders" / "metal" / "local" / "Apple_M1_Pro" / "0000ABCD";
  EXPECT_TRUE(std::filesystem::is_directory(folder / "metallib"));
  EXPECT_TRUE(std::filesystem::is_directory(folder / "msl_source"));
  // The cache is reached through a global function, so this shows that the processor set the
  // shared one.
  EXPECT_EQ(GetMslSourceCache().directory(), folder / "msl_source");
  // Shutdown forgets the source cache's folder.
  processor.ShutdownContext();
  EXPECT_EQ(GetMslSourceCache().directory(), std::filesystem::path());
}

TEST_F(ShaderStorageTest, StorageIsSkippedWithoutADeviceAndWhenItsFolderCannotBeMade) {
  ProcessorUnderTest& processor = MakeProcessor();
  // Called before SetupContext, when the processor has no device even though its provider exists.
  processor.InitializeShaderStorage(root_, 1, false);
  EXPECT_TRUE(Logged("Metal shader storage init skipped (no device)"));
  EXPECT_FALSE(std::filesystem::exists(root_ / "shaders"));

  ASSERT_TRUE(processor.SetupContext());
  // A regular file stands where the root folder should be, so no folder can be created below it.
  const std::filesystem::path file = root_ / "a file";
  { std::ofstream(file) << "x"; }
  processor.InitializeShaderStorage(file, 1, false);
  // The match stops after the colon because the system's error text follows and differs between
  // platforms.
  EXPECT_TRUE(Logged("Metal shader storage: Failed to create " +
                     ShaderStorageFolder(file, processor.GetMetalDevice(), 1).string() + ": "));
  EXPECT_EQ(GetMslSourceCache().directory(), std::filesystem::path());
  processor.ShutdownContext();
}

TEST_F(MetalCommandProcessorTest, ShutdownWithoutAnOpenCommandBufferStillDrainsTheQueue) {
  ProcessorUnderTest& processor = MakeProcessor();
  ASSERT_TRUE(processor.SetupContext());
  ASSERT_EQ(processor.GetCurrentCommandBuffer(), nullptr);
  MTL::SharedEvent* event = processor.wait_event();
  ASSERT_NE(event, nullptr);
  // Keeps the event readable after shutdown, whatever the processor does with its own reference.
  event->retain();
  // Taken after set-up, so the check measures only what shutdown adds and does not assume a
  // starting value.
  const uint64_t before = event->signaledValue();
  processor.ShutdownContext();
  // The empty command buffer signalled the event and was waited for.
  EXPECT_EQ(event->signaledValue(), before + 1);
  event->release();
}

TEST_F(MetalCommandProcessorTest, DestroyingAProcessorWithAnOpenCommandBufferCommitsIt) {
  ProcessorUnderTest& processor = MakeProcessor();
  ASSERT_TRUE(processor.SetupContext());
  MTL::CommandBuffer* open = processor.EnsureCommandBuffer();
  ASSERT_NE(open, nullptr);
  // The processor is destroyed before the status is read, so the test needs a reference of its
  // own.
  open->retain();
  processor_.reset();  // without ShutdownContext
  // Completed, and not merely committed, means that the work had finished by the time the
  // destructor returned.
  EXPECT_EQ(open->status(), MTL::CommandBufferStatusCompleted);
  EXPECT_FALSE(Logged("timed out waiting for"));
  open->release();
}

TEST(GpuPluginExportsTest, CreateServesMetalAndAnyAndRefusesEverythingElse) {
  EXPECT_EQ(orvix_gpu_abi_version(), 2);
  // Creation needs ABI version 2 exactly, a descriptor, a size of at least 16, and a backend that
  // is null, "any" or "metal" in that exact spelling. Size is a lower bound compared as unsigned:
  // 15 is refused, while 64 and 0xFFFFFFFF pass.
  const struct Case {
    const char* name;
    int abi_version;
    bool has_descriptor;
    uint32_t size;
    const char* backend;
    bool created;
  } cases[] = {
      {"any", 2, true, 16, "any", true},
      {"metal", 2, true, 16, "metal", true},
      {"no name", 2, true, 16, nullptr, true},
      {"a larger record", 2, true, 64, "metal", true},
      {"capitals", 2, true, 16, "Metal", false},
      {"a trailing blank", 2, true, 16, "metal ", false},
      {"a longer word", 2, true, 16, "metalx", false},
      {"another backend", 2, true, 16, "vulkan", false},
      {"an empty name", 2, true, 16, "", false},
      {"a short record", 2, true, 15, "metal", false},
      {"a size that is negative as a signed word", 2, true, 0xFFFFFFFF, "metal", true},
      {"no record", 2, false, 16, "metal", false},
      {"ABI 1, without the device's counts", 1, true, 16, "metal", false},
      {"ABI 3", 3, true, 16, "metal", false},
      {"ABI 0", 0, true, 16, "any", false},
  };
  for (const Case& c : cases) {
    // The size is just the number the caller claims; the object itself is the same in every row.
    const system::GpuPluginDescriptor descriptor{c.size, 0, c.backend};
    // The caller owns what the entry point returns, so the unique_ptr deletes it at the end of
    // each row. A refusal comes back as null.
    std::unique_ptr<system::IGraphicsSystem> graphics(
        orvix_gpu_create(c.abi_version, c.has_descriptor ? &descriptor : nullptr));
    EXPECT_EQ(graphics != nullptr, c.created) << c.name;
    if (graphics) {
      EXPECT_EQ(graphics->name(), "MetalGraphicsSystem") << c.name;
    }
  }
}

}  // namespace
}  // namespace orvix::graphics::metal::test
