// Command queues and their threads, command buffers and their completion, shared events, and the
// recorder that collects finished command buffers.
#include <pthread.h>

#include <chrono>

#include "src/objects.h"
#include "src/row_pool.h"
#include "src/spin_wait.h"

namespace orvix::metal {

struct CommandRecorder::Shared {
  std::mutex mutex;
  std::vector<CommandBufferRecord> records;
};

namespace {

struct RecorderSlot {
  std::mutex mutex;
  std::shared_ptr<CommandRecorder::Shared> current;
};

RecorderSlot& Recorders() {
  static RecorderSlot* slot = new RecorderSlot();  // queue threads may deliver during exit
  return *slot;
}

double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace

CommandRecorder::CommandRecorder() : shared_(std::make_shared<Shared>()) {
  std::lock_guard lock(Recorders().mutex);
  previous_ = std::exchange(Recorders().current, shared_);
}

CommandRecorder::~CommandRecorder() {
  std::lock_guard lock(Recorders().mutex);
  if (Recorders().current == shared_) Recorders().current = previous_;
}

std::vector<CommandBufferRecord> CommandRecorder::Take() {
  std::lock_guard lock(shared_->mutex);
  return std::exchange(shared_->records, {});
}

namespace detail {

bool DeliverRecord(CommandBufferRecord& record) {
  std::shared_ptr<CommandRecorder::Shared> recorder;
  {
    std::lock_guard lock(Recorders().mutex);
    recorder = Recorders().current;
  }
  if (!recorder) return false;
  std::lock_guard lock(recorder->mutex);
  recorder->records.push_back(std::move(record));
  return true;
}

// --- Shared events

uint64_t SharedEventImpl::Value() const {
  std::lock_guard lock(mutex_);
  return value_;
}

void SharedEventImpl::Signal(uint64_t value) {
  {
    std::lock_guard lock(mutex_);
    value_ = value;
  }
  changed_.notify_all();
}

bool SharedEventImpl::WaitFor(uint64_t value, std::optional<std::chrono::milliseconds> limit) {
  std::unique_lock lock(mutex_);
  auto reached = [&] { return value_ >= value; };
  if (!limit) {
    changed_.wait(lock, reached);
    return true;
  }
  return changed_.wait_for(lock, *limit, reached);
}

// --- Queues

std::shared_ptr<QueueWorker> QueueWorker::Start() {
  auto worker = std::make_shared<QueueWorker>();
  worker->thread_ = std::thread([worker] {
    pthread_setname_np(pthread_self(), "Metal queue");
    worker->Run();
  });
  worker->thread_id_ = worker->thread_.get_id();
  return worker;
}

void QueueWorker::Submit(CommandBufferImpl* command_buffer) {
  command_buffer->retain();
  {
    std::lock_guard lock(mutex_);
    pending_.push_back(command_buffer);
    ready_.store(true);
  }
  wake_.notify_one();
}

void QueueWorker::Stop() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    ready_.store(true);
  }
  wake_.notify_all();
  if (OnWorkerThread()) {
    thread_.detach();  // the queue died from one of its own command buffers; the thread ends itself
  } else if (thread_.joinable()) {
    thread_.join();
  }
}

void QueueWorker::Run() {
  for (;;) {
    // A committer that waits for each buffer sends the next one within microseconds of its wake.
    SpinUntil([this] { return ready_.load(); });
    CommandBufferImpl* command_buffer;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stop_ || !pending_.empty(); });
      if (pending_.empty()) return;
      command_buffer = pending_.front();
      pending_.pop_front();
      ready_.store(stop_ || !pending_.empty());
    }
    // Objects that the work and the handlers autorelease go with each buffer.
    NS::AutoreleasePool* pool = NS::AutoreleasePool::alloc()->init();
    command_buffer->Execute();
    command_buffer->release();
    pool->release();
  }
}

CommandQueueImpl::CommandQueueImpl(MTL::Device* device) : device(device), worker(QueueWorker::Start()) {}

CommandQueueImpl::~CommandQueueImpl() {
  worker->Stop();
  // Its owner may free what the queue's draws still use on the device once the queue is gone.
  DeviceImpl::Of(device.get())->SettleGuestDraws();
}

// --- Command buffers

CommandBufferImpl::CommandBufferImpl(CommandQueueImpl* queue) : device(queue->device), queue(queue) {}

CommandBufferImpl::~CommandBufferImpl() = default;

bool CommandBufferImpl::AddStep(CommandBufferStep step, const char* what) {
  if (committed_) {
    Report("CommandBuffer::%s after commit is ignored", what);
    return false;
  }
  if (open_encoder_) {
    Report("CommandBuffer::%s while an encoder is open is ignored", what);
    return false;
  }
  steps_.push_back(std::move(step));
  return true;
}

bool CommandBufferImpl::BeginEncoder(EncoderState* encoder, const char* what) {
  if (committed_) {
    Report("CommandBuffer::%s after commit", what);
    return false;
  }
  if (open_encoder_) {
    Report("CommandBuffer::%s while another encoder is open", what);
    return false;
  }
  open_encoder_ = encoder;
  return true;
}

void CommandBufferImpl::EndEncoder(EncoderState* encoder, EncoderRecord record) {
  if (open_encoder_ != encoder) return;
  open_encoder_ = nullptr;
  steps_.push_back(std::move(record));
}

void CommandBufferImpl::WithholdHandlers() {
  static std::atomic<uint64_t> withheld{0};
  if (withheld++ == 0) {
    Report("a command buffer's work on the Vulkan device did not end within the settle bound: it fails and its "
           "completion handlers are withheld (logged once)");
  }
  handlers_.clear();
}

void CommandBufferImpl::Execute() {
  status_.store(MTL::CommandBufferStatusScheduled);
  gpu_start_.store(SteadySeconds());
  const bool faulted = Faulted(this);
  std::vector<MetalDrawableImpl*> presents;
  // An encoder's work on the Vulkan device, a submission past its fence bound included, ends before
  // the steps after it run and before the buffer completes: its owners reuse what it read (a uniform
  // ring's buffer, a pool's upload buffers) once an event or the completion tells them. Late work
  // that does not end even then is a device that stopped answering: the buffer fails, and its
  // handlers never run, so that nothing it used is handed on.
  bool settled = true;
  DeviceImpl* owner = DeviceImpl::Of(device.get());
  for (const CommandBufferStep& step : steps_) {
    if (faulted) break;  // a failed buffer does none of its work
    std::visit(Overloaded{
                   [&](const EncoderRecord& e) {
                     ExecuteEncoder(e);
                     settled = owner->SettleGuestDraws() && settled;
                   },
                   [](const step::SignalEvent& s) { SharedEventImpl::Of(s.event.get())->Signal(s.value); },
                   [](const step::WaitForEvent& w) { SharedEventImpl::Of(w.event.get())->WaitFor(w.value, std::nullopt); },
                   [&](const step::PresentDrawable& p) { presents.push_back(MetalDrawableImpl::Of(p.drawable.get())); },
                   [](const step::SpatialScale& s) { ExecuteSpatialScale(s); },
                   [](const step::PushDebugGroup&) {},
                   [](const step::PopDebugGroup&) {},
               },
               step);
  }
  if (!settled) WithholdHandlers();
  gpu_end_.store(SteadySeconds());
  for (MetalDrawableImpl* drawable : presents) drawable->Present();
  status_.store(faulted || !settled ? MTL::CommandBufferStatusError : MTL::CommandBufferStatusCompleted);
  // Yet it signals its events, once its status tells of the failure: what waits for them (a later
  // buffer on this queue among others) goes on instead of waiting for ever.
  if (faulted) {
    for (const CommandBufferStep& step : steps_) {
      if (const auto* signal = std::get_if<step::SignalEvent>(&step)) {
        SharedEventImpl::Of(signal->event.get())->Signal(signal->value);
      }
    }
  }
  // The record goes before the handlers run, so that what a handler lets a test see has its
  // buffer's record; what the buffer referenced lives until the handlers are done.
  CommandBufferRecord record{label() ? label()->utf8String() : "", status_.load(), std::move(steps_)};
  steps_.clear();
  DeliverRecord(record);
  for (const MTL::HandlerFunction& handler : handlers_) handler(this);
  handlers_.clear();
  record = CommandBufferRecord{};  // lets go of everything the buffer referenced, unless recorded
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
  }
  finished_changed_.notify_all();
}

}  // namespace detail
}  // namespace orvix::metal

namespace MTL {

using orvix::metal::Allocation;
using orvix::metal::Ref;
using orvix::metal::detail::CommandBufferImpl;
using orvix::metal::detail::CommandQueueImpl;
using orvix::metal::detail::DeviceImpl;
using orvix::metal::detail::Refused;
using orvix::metal::detail::Report;
using orvix::metal::detail::SharedEventImpl;
namespace step = orvix::metal::step;

CommandQueue* Device::newCommandQueue() {
  if (Refused(Allocation::kCommandQueue)) return nullptr;
  return new CommandQueueImpl(this);
}

Device* CommandQueue::device() const { return CommandQueueImpl::Of(this)->device.get(); }

CommandBuffer* CommandQueue::commandBuffer() {
  if (Refused(Allocation::kCommandBuffer)) return nullptr;
  return (new CommandBufferImpl(CommandQueueImpl::Of(this)))->autorelease();
}

Device* CommandBuffer::device() const { return CommandBufferImpl::Of(this)->device.get(); }
CommandQueue* CommandBuffer::commandQueue() const { return CommandBufferImpl::Of(this)->queue.get(); }
CommandBufferStatus CommandBuffer::status() const { return CommandBufferImpl::Of(this)->status_.load(); }
double CommandBuffer::GPUStartTime() const { return CommandBufferImpl::Of(this)->gpu_start_.load(); }
double CommandBuffer::GPUEndTime() const { return CommandBufferImpl::Of(this)->gpu_end_.load(); }

void CommandBuffer::encodeSignalEvent(const Event* event, uint64_t value) {
  if (!event) {
    Report("CommandBuffer::encodeSignalEvent: no event");
    return;
  }
  CommandBufferImpl::Of(this)->AddStep(step::SignalEvent{Ref<Event>(event), value}, "encodeSignalEvent");
}

void CommandBuffer::encodeWait(const Event* event, uint64_t value) {
  if (!event) {
    Report("CommandBuffer::encodeWait: no event");
    return;
  }
  CommandBufferImpl::Of(this)->AddStep(step::WaitForEvent{Ref<Event>(event), value}, "encodeWait");
}

void CommandBuffer::presentDrawable(const Drawable* drawable) {
  if (!drawable) {
    Report("CommandBuffer::presentDrawable: no drawable");
    return;
  }
  CommandBufferImpl::Of(this)->AddStep(step::PresentDrawable{Ref<Drawable>(drawable)}, "presentDrawable");
}

void CommandBuffer::pushDebugGroup(const NS::String* name) {
  CommandBufferImpl::Of(this)->AddStep(step::PushDebugGroup{name ? name->utf8String() : ""}, "pushDebugGroup");
}

void CommandBuffer::popDebugGroup() { CommandBufferImpl::Of(this)->AddStep(step::PopDebugGroup{}, "popDebugGroup"); }

void CommandBuffer::addCompletedHandler(const HandlerFunction& handler) {
  CommandBufferImpl* self = CommandBufferImpl::Of(this);
  if (self->committed_) {
    Report("CommandBuffer::addCompletedHandler after commit is ignored");
    return;
  }
  if (handler) self->handlers_.push_back(handler);
}

void CommandBuffer::commit() {
  CommandBufferImpl* self = CommandBufferImpl::Of(this);
  if (self->committed_) {
    Report("CommandBuffer::commit: committed twice");
    return;
  }
  if (self->open_encoder_) {
    Report("CommandBuffer::commit with an encoder still open; it is ended here");
    self->open_encoder_->End();
  }
  self->committed_ = true;
  self->status_.store(CommandBufferStatusCommitted);
  CommandQueueImpl::Of(self->queue.get())->worker->Submit(self);
}

void CommandBuffer::waitUntilCompleted() {
  CommandBufferImpl* self = CommandBufferImpl::Of(this);
  if (!self->committed_) {
    Report("CommandBuffer::waitUntilCompleted on a buffer that was not committed");
    return;
  }
  if (CommandQueueImpl::Of(self->queue.get())->worker->OnWorkerThread() &&
      self->status_.load() >= CommandBufferStatusCompleted) {
    return;  // called from one of its own handlers
  }
  auto finished = [self] { return self->finished_.load(); };
  // The device's kernels split their rows with this thread while it waits: it is awake when the
  // buffer completes, and sleeps only once no kernel has started for a while.
  if (DeviceImpl::Of(self->device.get())->Rows().HelpUntil(finished)) return;
  std::unique_lock lock(self->mutex_);
  self->finished_changed_.wait(lock, finished);
}

// --- Events

Device* Event::device() const { return SharedEventImpl::Of(this)->device.get(); }

uint64_t SharedEvent::signaledValue() const { return SharedEventImpl::Of(this)->Value(); }

void SharedEvent::setSignaledValue(uint64_t value) { SharedEventImpl::Of(this)->Signal(value); }

bool SharedEvent::waitUntilSignaledValue(uint64_t value, uint64_t milliseconds) {
  // Past about 30 years the wait is as good as unlimited, and the clock arithmetic stays in range.
  constexpr uint64_t kUnlimited = uint64_t(1) << 40;
  std::optional<std::chrono::milliseconds> limit;
  if (milliseconds < kUnlimited) limit = std::chrono::milliseconds(milliseconds);
  return SharedEventImpl::Of(this)->WaitFor(value, limit);
}

}  // namespace MTL
