/*
 * Runs a guest GPU without a real back end and lets tests watch it. A stream goes into the ring in
 * guest memory, a store to the write-pointer register hands it to the command processor, and the
 * recording overrides note under a mutex what they were asked to do. Tests wait for the batch
 * count, then read a copy of the record. Interrupts go to a process-wide list, because the guest
 * callback is a plain function with no fixture to reach. The GPU has to be shut down before the
 * kernel state and memory it uses are destroyed.
 */
#include "tests/graphics/gpu_test_fixture.h"

#include <chrono>
#include <future>
#include <thread>

#include "orvix/cvar.h"
#include "orvix/kernel/xthread.h"
#include "orvix/ppc/conventions.h"
#include "orvix/ui/immediate_drawer.h"

namespace orvix::graphics::test {
namespace {

// Bounds the waits on the command thread, so a stuck thread fails the test instead of hanging it.
constexpr std::chrono::seconds kBatchTimeout{10};
constexpr PPCImageInfo kImage{ppc::kCodeBase, ppc::kCodeSize, ppc::kImageBase, ppc::kImageSize, nullptr, 0, nullptr};

std::mutex g_interrupts_mutex;
// Allocated once and not deleted, so no static destructor frees the list while a guest thread
// might still append to it.
std::vector<GuestInterrupt>* g_interrupts = new std::vector<GuestInterrupt>;

class TestProvider : public ui::GraphicsProvider {
 public:
  explicit TestProvider(bool presenter_fails) : presenter_fails_(presenter_fails) {}
  std::unique_ptr<ui::Presenter> CreatePresenter(ui::Presenter::HostGpuLossCallback callback) override {
    // Counted before the failure check, so a refused presenter counts as an attempt too.
    ++presenters_created;
    if (presenter_fails_) return nullptr;
    return std::make_unique<TestPresenter>(std::move(callback));
  }
  std::unique_ptr<ui::ImmediateDrawer> CreateImmediateDrawer() override { return nullptr; }
  int presenters_created = 0;

 private:
  bool presenter_fails_;
};

}  // namespace

// --- RecordingCommandProcessor ---

RecordingCommandProcessor::~RecordingCommandProcessor() = default;

RecordingCommandProcessor::Record RecordingCommandProcessor::record() const {
  // The copy is made under the lock, so a test can go through the vectors while the command thread
  // appends to the originals. Shader pointers in the copy stay good as long as the processor
  // lives, since shaders_ owns their targets.
  std::lock_guard lock(mutex_);
  return record_;
}

bool RecordingCommandProcessor::WaitForBatches(uint32_t batches) const {
  std::unique_lock lock(mutex_);
  // The count runs from the processor's creation and the test is >=, so a batch that ended before
  // the call is not missed: waiting for 2 when 3 have ended returns true at once. On a timeout the
  // result is the condition's last value.
  return batch_ended_.wait_for(lock, kBatchTimeout, [&] { return record_.batches >= batches; });
}

bool RecordingCommandProcessor::SetupContext() {
  std::lock_guard lock(mutex_);
  record_.context_set_up = true;
  return setup_context_;
}

void RecordingCommandProcessor::ClearCaches() {
  std::lock_guard lock(mutex_);
  ++record_.cache_clears;
}

void RecordingCommandProcessor::InvalidateGpuMemory() {
  std::lock_guard lock(mutex_);
  ++record_.memory_invalidations;
}

void RecordingCommandProcessor::IssueSwap(uint32_t address, uint32_t width, uint32_t height) {
  std::lock_guard lock(mutex_);
  record_.swaps.push_back({address, width, height});
}

void RecordingCommandProcessor::InitializeShaderStorage(const std::filesystem::path& cache_root, uint32_t title_id,
                                                        bool blocking) {
  // A host thread may have no XThread, so the pointer is tested before the name is read.
  const bool on_command_thread = kernel::XThread::GetCurrentThread() &&
                                 kernel::XThread::GetCurrentThread()->name() == "GPU Commands";
  std::lock_guard lock(mutex_);
  record_.shader_storage.push_back({cache_root, title_id, blocking, on_command_thread});
}

Shader* RecordingCommandProcessor::LoadShader(xenos::ShaderType type, uint32_t guest_address,
                                              const uint32_t* host_address, uint32_t dword_count) {
  // The words in guest memory are big-endian; the Shader is told so, and the record takes its
  // host-order copy.
  auto shader = std::make_unique<Shader>(type, guest_address, host_address, dword_count, std::endian::big);
  std::lock_guard lock(mutex_);
  // The raw pointer is taken before the move below empties the local. Growth of shaders_ moves the
  // owning pointers, not the shaders, so earlier results stay valid.
  record_.shader_loads.push_back({type, guest_address, shader->ucode_data(), shader.get()});
  shaders_.push_back(std::move(shader));
  return shaders_.back().get();
}

bool RecordingCommandProcessor::IssueDraw(xenos::PrimitiveType primitive_type, uint32_t index_count,
                                          IndexBufferInfo* index_buffer_info, bool major_mode_explicit) {
  std::lock_guard lock(mutex_);
  Draw draw{primitive_type, index_count, std::nullopt, major_mode_explicit};
  // A null pointer means a draw without an index buffer and leaves the optional empty. Otherwise
  // the struct is copied, so the record does not depend on the caller's object.
  if (index_buffer_info) draw.index_buffer = *index_buffer_info;
  if (register_file()->Get<reg::RB_MODECONTROL>().edram_mode == kEdramModeCopy) {
    // The copy as the back ends read it, while its registers are in place.
    draw.resolve.emplace();
    // resolve holds a value for a copy-mode draw even when this call fails, so a test has to look
    // at resolve_ok before it relies on the contents.
    draw.resolve_ok = draw_util::GetResolveInfo(*register_file(), *memory(), 1, 1, false, false, *draw.resolve);
  }
  record_.draws.push_back(draw);
  // Atomic, because the test thread sets it without taking the mutex.
  return draw_result_.load();
}

void RecordingCommandProcessor::OnGammaRamp256EntryTableValueWritten() {
  std::lock_guard lock(mutex_);
  ++record_.gamma_256_writes;
}

void RecordingCommandProcessor::OnGammaRampPWLValueWritten() {
  std::lock_guard lock(mutex_);
  ++record_.gamma_pwl_writes;
}

void RecordingCommandProcessor::OnPrimaryBufferEnd() {
  {
    // The inner scope releases the mutex before the notification, so a woken waiter does not run
    // straight into a held lock.
    std::lock_guard lock(mutex_);
    ++record_.batches;
  }
  batch_ended_.notify_all();
}

// --- TestGraphicsSystem ---

TestGraphicsSystem::~TestGraphicsSystem() = default;

int TestGraphicsSystem::presenters_created() const {
  // The cast holds because CreateProvider makes no other kind of provider. Without a provider the
  // count reads 0.
  return provider() ? static_cast<TestProvider*>(provider())->presenters_created : 0;
}

void TestGraphicsSystem::CreateProvider(bool) {
  // Counts failed attempts as well. The argument is ignored, so the same kind of provider is made
  // with or without presentation.
  ++providers_created_;
  if (options_.provider_fails) {
    provider_.reset();
    return;
  }
  provider_ = std::make_unique<TestProvider>(options_.presenter_fails);
}

std::unique_ptr<CommandProcessor> TestGraphicsSystem::CreateCommandProcessor() {
  return std::make_unique<RecordingCommandProcessor>(this, kernel_state(), options_.setup_context);
}

// --- GpuRuntimeTest ---

namespace {

// The guest's interrupt callback: (source, data).
void RecordInterrupt(PPCContext& ctx, uint8_t*) {
  // The callback's two arguments arrive in r3 and r4. A caller without an XThread is recorded as
  // CPU 0xFF with an empty name.
  kernel::XThread* thread = kernel::XThread::GetCurrentThread();
  std::lock_guard lock(g_interrupts_mutex);
  g_interrupts->push_back({ctx.r3.u32, ctx.r4.u32, thread ? thread->active_cpu() : uint8_t(0xFF),
                           thread ? thread->name() : std::string()});
}

}  // namespace

void GpuRuntimeTest::SetUp() {
  memory_ = std::make_unique<memory::Memory>();
  ASSERT_TRUE(memory_->Initialize());
  // 16 MiB from physical address 0, which covers the read-pointer word at 0xF00, the ring at
  // 0x100000 and the data area at 0x200000.
  ASSERT_TRUE(memory_->Commit(memory::kFirstPhysicalView, kPhysicalCommitted));
  function_table_ = std::make_unique<runtime::FunctionTable>();
  ASSERT_TRUE(function_table_->Initialize(*memory_, kImage));
  // Puts the recorder in the call table at the address tests pass to SetInterruptCallback.
  function_table_->RegisterFunction(kInterruptCallback, &RecordInterrupt);
  kernel_state_ = std::make_unique<kernel::KernelState>(memory_.get());
  dispatcher_ = std::make_unique<runtime::FunctionDispatcher>(memory_.get());
  // The list outlives a fixture, so interrupts from an earlier test are dropped here.
  ClearInterrupts();
}

void GpuRuntimeTest::TearDown() {
  // The kernel state goes first and the memory last, since the kernel state and dispatcher were
  // built on a raw pointer to that memory.
  kernel_state_.reset();
  dispatcher_.reset();
  function_table_.reset();
  memory_.reset();
}

std::vector<GuestInterrupt> GpuRuntimeTest::interrupts() {
  std::lock_guard lock(g_interrupts_mutex);
  return *g_interrupts;
}

void GpuRuntimeTest::ClearInterrupts() {
  std::lock_guard lock(g_interrupts_mutex);
  g_interrupts->clear();
}

// --- GpuTest ---

void GpuTest::SetUp() {
  GpuRuntimeTest::SetUp();
  // A fatal assertion returns from the base SetUp but not from this one, so the failure has to be
  // checked before its objects are used.
  if (HasFatalFailure()) return;
  graphics_ = std::make_unique<TestGraphicsSystem>();
  ASSERT_EQ(graphics_->SetupGuestGpu(dispatcher_.get(), kernel_state_.get()), 0u);
  graphics_->InitializeRingBuffer(kRingAddress, kRingSizeLog2);
  graphics_->EnableReadPointerWriteBack(kReadPointerAddress, 6);
}

void GpuTest::TearDown() {
  // Stops the GPU's threads while the kernel state still exists. The pointer is null when the base
  // set-up failed.
  if (graphics_) graphics_->Shutdown();
  graphics_.reset();
  GpuRuntimeTest::TearDown();
}

void GpuTest::Place(const pm4::Pm4Writer& stream) {
  uint32_t index = write_index_;
  for (uint32_t word : stream.words()) {
    // Indices wrap at the ring's 0x2000 words: index 0x1FFF is stored at offset 0x7FFC and the
    // next word goes to offset 0. write_index_ itself is left unchanged.
    StoreBe(kRingAddress + (index % kRingWords) * 4, word);
    ++index;
  }
}

void GpuTest::PublishAndWait(uint32_t write_index) {
  write_index_ = write_index;
  StoreRegisterWindow(reg::CP_RB_WPTR, write_index);
  // Expects one batch per published write pointer, which keeps batches_ in step with the
  // processor's count. A test that publishes by hand must raise batches_ itself.
  ASSERT_TRUE(processor().WaitForBatches(++batches_)) << "the batch did not end";
  // The read pointer moves on (and is written back) just after the batch.
  const auto deadline = std::chrono::steady_clock::now() + kBatchTimeout;
  // The command thread writes this word in guest byte order, hence the shared load and the swap.
  while (byte_swap(load_shared<uint32_t>(Physical(kReadPointerAddress))) != write_index) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the read pointer was not written back";
    std::this_thread::yield();
  }
}

void GpuTest::Submit(const pm4::Pm4Writer& stream) {
  Place(stream);
  // Place leaves write_index_ at the stream's start, so the sum is its end: a two-word packet at
  // index 0 publishes 2.
  PublishAndWait(write_index_ + stream.size_dwords());
}

void GpuTest::SyncWithCommandThread() {
  for (int round = 0; round < 2; ++round) {
    // Shared with the posted call, so the promise survives if the wait below times out and this
    // function returns before the call has run.
    auto ran = std::make_shared<std::promise<void>>();
    std::future<void> fence = ran->get_future();
    processor().CallInThread([ran] { ran->set_value(); });
    ASSERT_EQ(fence.wait_for(kBatchTimeout), std::future_status::ready);
  }
}

void GpuTest::StoreRegisterWindow(uint32_t index, uint32_t value) {
  // Registers are four bytes apart, so index 0x2000 lies at base + 0x8000.
  ppc::MmioStore(GraphicsSystem::kRegisterWindowBase + index * 4, value);
}

uint32_t GpuTest::LoadRegisterWindow(uint32_t index) {
  return ppc::MmioLoad(GraphicsSystem::kRegisterWindowBase + index * 4);
}

// --- logging ---

TraceLogging::TraceLogging() {
  // Registered before the flag changes, so that the change reaches the logging.
  RegisterLogLevelCallback();
  cvar::SetFlagByName("log_level", "trace");
}

TraceLogging::~TraceLogging() { cvar::SetFlagByName("log_level", "info"); }

bool Logged(const orvix::test::LogCapture& log, std::string_view text) {
  for (const std::string& line : log.lines()) {
    // The text has to lie within one captured line; a message split over two lines is not found.
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

}  // namespace orvix::graphics::test
