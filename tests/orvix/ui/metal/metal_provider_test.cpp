/*
 * Drives a Metal provider through creation, failure, teardown and the making of presenters. A case
 * first shapes the default device or makes one kind of allocation fail, then creates the provider
 * and judges it by return values, retain counts and captured log lines. Those settings are made
 * through free functions and reach past the object under test, so the fixture puts them back
 * around each case.
 */
#include "orvix/ui/metal/metal_provider.h"

#include <gtest/gtest.h>

#include "tests/orvix/ui/metal/presenter_fixture.h"

namespace orvix::ui::metal::test {
namespace {

using orvix::metal::Allocation;
using orvix::metal::AllocationRequest;
using orvix::metal::DeviceTraits;
using orvix::metal::SetAllocationFilter;
using orvix::metal::SetDefaultDeviceTraits;

class MetalProviderTest : public ::testing::Test {
 protected:
  void SetUp() override { SetDefaultDeviceTraits(DeviceTraits{}); }
  void TearDown() override {
    // The filter and the traits would otherwise carry over into the next case. The pool goes last,
    // once the case's own locals are gone.
    SetAllocationFilter(nullptr);
    SetDefaultDeviceTraits(DeviceTraits{});
    pool_->release();
  }
  static DeviceTraits WithoutDevice() {
    DeviceTraits traits;
    traits.present = false;
    return traits;
  }
  // Counts lines, not occurrences, and matches anywhere in a line, so a log prefix does no harm.
  size_t CountLogged(std::string_view text) const {
    const std::vector<std::string> lines = log_.lines();
    return size_t(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string& line) { return line.find(text) != std::string::npos; }));
  }

  NS::AutoreleasePool* pool_ = NS::AutoreleasePool::alloc()->init();
  orvix::test::LogCapture log_;
};

TEST_F(MetalProviderTest, MetalIsAvailableExactlyWhenTheMachineHasADevice) {
  EXPECT_TRUE(MetalProvider::IsMetalAPIAvailable());
  SetDefaultDeviceTraits(WithoutDevice());
  EXPECT_FALSE(MetalProvider::IsMetalAPIAvailable());
}

TEST_F(MetalProviderTest, AvailabilityTestLeavesNoReferenceToTheDevice) {
  // Adopt takes over the reference that the Create call returns, so this one holder keeps the
  // count readable before and after the test.
  auto device = Ref<MTL::Device>::Adopt(MTL::CreateSystemDefaultDevice());
  const NS::UInteger references = device->retainCount();
  EXPECT_TRUE(MetalProvider::IsMetalAPIAvailable());
  EXPECT_EQ(device->retainCount(), references);
}

TEST_F(MetalProviderTest, CreateLogsTheDeviceNameOnceAndOwnsADeviceAndAQueue) {
  DeviceTraits traits;
  traits.name = "Presenter Test Device";
  SetDefaultDeviceTraits(traits);
  std::unique_ptr<MetalProvider> provider = MetalProvider::Create();
  ASSERT_TRUE(provider);
  EXPECT_NE(provider->device(), nullptr);
  EXPECT_NE(provider->command_queue(), nullptr);
  EXPECT_EQ(provider->command_queue()->device(), provider->device());
  EXPECT_EQ(CountLogged("Metal device created: Presenter Test Device"), 1u);
}

TEST_F(MetalProviderTest, WithoutADeviceCreateEndsTheProcessWithTheFatalText) {
  // The threadsafe style runs the test binary again for the child process. The traits are changed
  // inside the statement, so the parent keeps its device.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        SetDefaultDeviceTraits(WithoutDevice());
        MetalProvider::Create();
      },
      "FATAL ERROR: Unable to Initialize Metal Graphics Subsystem\\.\n\nEnsure you have the latest OS your device "
      "supports");
}

TEST_F(MetalProviderTest, InitializeReportsAMissingDeviceOrQueue) {
  SetDefaultDeviceTraits(WithoutDevice());
  MetalProvider without_device;
  EXPECT_FALSE(without_device.Initialize());
  EXPECT_EQ(without_device.device(), nullptr);
  EXPECT_EQ(CountLogged("Failed to create Metal device"), 1u);

  SetDefaultDeviceTraits(DeviceTraits{});
  // A filter that returns true makes that allocation fail, so here the device is created and only
  // the queue is missing.
  SetAllocationFilter([](const AllocationRequest& request) { return request.kind == Allocation::kCommandQueue; });
  MetalProvider without_queue;
  EXPECT_FALSE(without_queue.Initialize());
  EXPECT_NE(without_queue.device(), nullptr) << "the device stays for the destructor to release";
  EXPECT_EQ(without_queue.command_queue(), nullptr);
  EXPECT_EQ(CountLogged("Failed to create Metal Command Queue"), 1u);
}

TEST_F(MetalProviderTest, DestroyingTheProviderReleasesItsQueueAndDevice) {
  std::unique_ptr<MetalProvider> provider = MetalProvider::Create();
  // These extra references keep both objects alive past the reset, so that their counts can still
  // be read.
  Ref<MTL::Device> device(provider->device());
  Ref<MTL::CommandQueue> queue(provider->command_queue());
  const NS::UInteger device_references = device->retainCount();
  const NS::UInteger queue_references = queue->retainCount();
  provider.reset();
  EXPECT_EQ(queue->retainCount(), queue_references - 1);
  // Only a drop is required here, not exactly one, because the queue refers to the device too.
  EXPECT_LT(device->retainCount(), device_references);
}

TEST_F(MetalProviderTest, PresenterOfADeviceWithoutSharedEventsIsRefused) {
  std::unique_ptr<MetalProvider> provider = MetalProvider::Create();
  DeviceTraits traits;
  traits.shared_events = false;
  // Changed after Create, so the provider itself is complete and only the presenter meets the
  // missing feature.
  orvix::metal::SetDeviceTraits(provider->device(), traits);
  EXPECT_EQ(provider->CreatePresenter([](bool, bool) {}), nullptr);
  EXPECT_EQ(CountLogged("Metal presenter requires MTLSharedEvent"), 1u);
  EXPECT_EQ(CountLogged("Metal presenter failed to initialize"), 1u);

  // The provider stays usable.
  orvix::metal::SetDeviceTraits(provider->device(), DeviceTraits{});
  std::unique_ptr<Presenter> presenter = provider->CreatePresenter([](bool, bool) {});
  ASSERT_NE(presenter, nullptr);
  EXPECT_EQ(presenter->GetSupportedSurfaceTypes(), 0x10u);
  EXPECT_EQ(CountLogged("Metal presenter initialized with shared command queue"), 1u);
}

TEST_F(MetalProviderTest, PresenterInitializeNeedsTheProvidersQueue) {
  SetAllocationFilter([](const AllocationRequest& request) { return request.kind == Allocation::kCommandQueue; });
  MetalProvider provider;
  // The failure is the setup: it leaves a provider without a queue. The presenter is then built
  // directly, so its own Initialize result is visible.
  ASSERT_FALSE(provider.Initialize());
  MetalPresenter presenter(&provider, [](bool, bool) {});
  EXPECT_FALSE(presenter.Initialize());
  EXPECT_EQ(CountLogged("Metal presenter failed to get command queue"), 1u);
}

}  // namespace
}  // namespace orvix::ui::metal::test
