/*
 * Supplies the Metal buffers that primitive conversion writes to and draws read from. Within a
 * frame, each conversion request takes an idle pool buffer or makes one, and records it under a
 * handle that GetConvertedIndexBuffer resolves until the frame's list is cleared. Two counters
 * govern the pool: the frame number limits a buffer to one request per frame and finds idle ones,
 * and the submission number keeps the CPU from overwriting indices that the GPU may still read.
 */
#include "orvix/graphics/metal/metal_primitive_processor.h"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "orvix/graphics/metal/metal_command_processor.h"
#include "orvix/graphics/metal/metal_object_release.h"
#include "orvix/log.h"

namespace orvix::graphics::metal {

namespace {

// Shared storage, default CPU cache mode: the CPU writes the indices in place.
constexpr MTL::ResourceOptions kIndexBufferOptions = 0;
// Co-aligned requests get this much more, so that the start can move to the guest's address modulo 16.
constexpr uint64_t kCoalignmentBytes = 16;

void SetBufferLabel(MTL::Buffer* buffer, const std::string& label) {
  NS::String* text = NS::String::alloc()->init(label.c_str(), NS::UTF8StringEncoding);
  buffer->setLabel(text);
  text->release();
}

}  // namespace

MetalPrimitiveProcessor::MetalPrimitiveProcessor(MetalCommandProcessor& command_processor,
                                                 const RegisterFile& register_file, memory::Memory& memory,
                                                 SharedMemory& shared_memory)
    : PrimitiveProcessor(register_file, memory, shared_memory), command_processor_(command_processor) {}

// Drops the Metal buffers only; the common state is released by Shutdown with metal_objects_only
// false.
MetalPrimitiveProcessor::~MetalPrimitiveProcessor() { ReleaseMetalObjects(); }

bool MetalPrimitiveProcessor::Initialize() {
  // Full 32-bit indices; fans, line loops and quad lists are converted and point sprites and
  // rectangle lists expanded, so the built-in buffer has all three parts.
  if (!InitializeCommon(true, false, false, false, false, false)) {
    // Undoes whatever a partly finished start has made, so that a failed Initialize keeps no Metal
    // buffer.
    ReleaseMetalObjects();
    ShutdownCommon();
    return false;
  }
  ORVIX_LOG_INFO(log::core(), "MetalPrimitiveProcessor initialized");

  MTL::Device* device = command_processor_.GetMetalDevice();
  expansion_triangle_list_index_buffer_ =
      device ? device->newBuffer(kExpansionTriangleListBytes, kIndexBufferOptions) : nullptr;
  if (!expansion_triangle_list_index_buffer_) {
    ORVIX_LOG_ERROR(log::core(), "Failed to create Metal expansion triangle-list fallback index buffer");
    ReleaseMetalObjects();
    ShutdownCommon();
    return false;
  }
  expansion_triangle_list_index_buffer_->setLabel(MTLSTR("Vantri Expansion Triangle List Index Buffer"));
  auto* indices = static_cast<uint32_t*>(expansion_triangle_list_index_buffer_->contents());
  // Primitive 1 has b = 4 and gives 4, 5, 6 and 6, 5, 7; the swapped start of the second triangle
  // keeps the winding of the strip. The last primitive reaches vertex 65534 * 4 + 3 = 262139,
  // which is why the indices are 32-bit.
  for (uint32_t i = 0; i < kExpansionPrimitiveCount; ++i) {
    const uint32_t b = i * 4;
    // The two triangles of the 4-vertex expansion strip.
    const uint32_t triangles[6] = {b, b + 1, b + 2, b + 2, b + 1, b + 3};
    std::copy(std::begin(triangles), std::end(triangles), indices + size_t(i) * 6);
  }
  return true;
}

void MetalPrimitiveProcessor::Shutdown(bool metal_objects_only) {
  ReleaseMetalObjects();
  if (!metal_objects_only) ShutdownCommon();
}

// Can run repeatedly, as each pointer is nulled and each list emptied. The frame records only
// borrow their buffers from the pool, so they are dropped without a release.
void MetalPrimitiveProcessor::ReleaseMetalObjects() {
  for (ConvertedIndexBuffer& converted : converted_index_buffers_) ReleaseAndClear(converted.buffer);
  converted_index_buffers_.clear();
  frame_index_buffers_.clear();
  ReleaseAndClear(builtin_index_buffer_);
  ReleaseAndClear(expansion_triangle_list_index_buffer_);
}

void MetalPrimitiveProcessor::BeginFrame() {
  frame_index_buffers_.clear();
  ++frame_index_;
  // Command buffers keep their own references, so an idle buffer can go even while the GPU still reads it.
  auto idle = [this](ConvertedIndexBuffer& converted) {
    // A buffer last used in frame 5 survives the start of frames 6 and 7 and goes at the start of
    // frame 8, where the difference reaches 3.
    if (frame_index_ - converted.last_frame_used < kConvertedBufferIdleFrames) return false;
    // The pool entry has no destructor that releases its buffer, so erasing the entry alone would
    // leak it.
    ReleaseAndClear(converted.buffer);
    return true;
  };
  converted_index_buffers_.erase(
      std::remove_if(converted_index_buffers_.begin(), converted_index_buffers_.end(), idle),
      converted_index_buffers_.end());
}

void MetalPrimitiveProcessor::EndFrame() {
  // The cache and the handle list are cleared together, since a cached conversion that outlived
  // the list would name a handle that no longer exists. The pool buffers stay for later frames.
  ClearPerFrameCache();
  frame_index_buffers_.clear();
}

MTL::Buffer* MetalPrimitiveProcessor::GetConvertedIndexBuffer(size_t handle, uint64_t& offset_bytes_out) const {
  // A handle is an index into this frame's list. The check cannot tell an old handle from a
  // current one with the same number, so handles must not be kept across frames.
  if (handle >= frame_index_buffers_.size()) {
    ORVIX_LOG_ERROR(log::core(), "Converted index buffer handle {} is out of range {}", handle,
                    frame_index_buffers_.size());
    offset_bytes_out = 0;
    return nullptr;
  }
  const FrameIndexBuffer& record = frame_index_buffers_[handle];
  offset_bytes_out = record.offset_bytes;
  return record.buffer;
}

bool MetalPrimitiveProcessor::InitializeBuiltinIndexBuffer(size_t size_bytes, std::function<void(void*)> fill) {
  MTL::Device* device = command_processor_.GetMetalDevice();
  MTL::Buffer* buffer = device ? device->newBuffer(size_bytes, kIndexBufferOptions) : nullptr;
  if (!buffer) {
    ORVIX_LOG_ERROR(log::core(), "Failed to create Metal built-in index buffer");
    return false;
  }
  // The old buffer goes only after the new one exists, so a failed allocation leaves the old one
  // in place.
  ReleaseAndClear(builtin_index_buffer_);
  builtin_index_buffer_ = buffer;
  builtin_index_buffer_->setLabel(MTLSTR("Vantri Built-in Index Buffer"));
  // Shared storage gives the CPU a direct pointer, and the contents are written before the method
  // returns.
  fill(builtin_index_buffer_->contents());
  ORVIX_LOG_INFO(log::core(), "Created Metal built-in index buffer ({} bytes)", size_bytes);
  return true;
}

uint64_t MetalPrimitiveProcessor::SubmissionOfCurrentDraw() const {
  // Draws process their primitives before they open a command buffer: without an open one, the
  // draw goes into the next.
  const uint64_t current = command_processor_.GetCurrentSubmission();
  // With submission 7 current, a draw is tagged 7 if its command buffer is open and 8 if not.
  // Tagging it 7 in the second case could let the buffer be reused while the GPU still reads it
  // for submission 8.
  return command_processor_.GetCurrentCommandBuffer() ? current : current + 1;
}

void* MetalPrimitiveProcessor::RequestHostConvertedIndexBufferForCurrentFrame(xenos::IndexFormat format,
                                                                              uint32_t index_count,
                                                                              bool coalign_for_simd,
                                                                              uint32_t coalignment_original_address,
                                                                              size_t& backend_handle_out) {
  const uint64_t index_size = format == xenos::IndexFormat::kInt32 ? 4 : 2;
  // Computed in 64 bits, so that a large index count cannot wrap: 3 billion 32-bit indices need 12
  // billion bytes.
  const uint64_t needed = uint64_t(index_count) * index_size + (coalign_for_simd ? kCoalignmentBytes : 0);
  const uint64_t completed = command_processor_.GetCompletedSubmission();

  // One request per buffer and frame (the frame's cache may still hand out earlier handles), and
  // only once the GPU has finished the submission that last read it.
  auto reusable = [&](const ConvertedIndexBuffer& converted) {
    return converted.capacity_bytes >= needed && converted.last_frame_used != frame_index_ &&
           converted.last_submission_used <= completed;
  };
  // Takes the first buffer that is large enough, not the closest in size.
  auto found = std::find_if(converted_index_buffers_.begin(), converted_index_buffers_.end(), reusable);
  ConvertedIndexBuffer* converted = found != converted_index_buffers_.end() ? &*found : nullptr;
  if (!converted) {
    // Rounds up to whole steps of 4096: 5000 bytes become 8192. The maximum makes a request for
    // zero bytes still get 4096, as Metal makes no empty buffer.
    const uint64_t capacity = (std::max(needed, kConvertedBufferGranularity) + kConvertedBufferGranularity - 1) /
                              kConvertedBufferGranularity * kConvertedBufferGranularity;
    MTL::Device* device = command_processor_.GetMetalDevice();
    MTL::Buffer* buffer = device ? device->newBuffer(capacity, kIndexBufferOptions) : nullptr;
    if (!buffer) {
      ORVIX_LOG_ERROR(log::core(), "Failed to create Metal index buffer for primitive conversion");
      // Zero is also the first valid handle of a frame, so callers must tell failure by the null
      // return.
      backend_handle_out = 0;
      return nullptr;
    }
    SetBufferLabel(buffer, fmt::format("Vantri Converted Index Buffer ({} bytes)", capacity));
    converted_index_buffers_.push_back({buffer, capacity, frame_index_, 0});
    // Taken after the push, which may move the entries. The frame records hold the Metal buffer
    // itself and not its entry, so they survive such a move.
    converted = &converted_index_buffers_.back();
    ORVIX_LOG_INFO(log::core(), "Created new Metal index buffer for primitive conversion ({} bytes)", capacity);
  }

  converted->last_frame_used = frame_index_;
  converted->last_submission_used = SubmissionOfCurrentDraw();
  auto* contents = static_cast<uint8_t*>(converted->buffer->contents());
  // Moves the start forward until it equals the guest address modulo 16: for a guest address
  // ending in 8 and contents on a 16-byte boundary, the offset is 8. The unsigned subtraction may
  // wrap without harm, because 2^64 is a multiple of 16. The offset is at most 15, which the extra
  // 16 bytes requested above cover.
  const uint64_t offset =
      coalign_for_simd ? (uint64_t(coalignment_original_address) - reinterpret_cast<uintptr_t>(contents)) % kCoalignmentBytes : 0;
  // The size before the push is the index that the new record will have.
  backend_handle_out = frame_index_buffers_.size();
  frame_index_buffers_.push_back({converted->buffer, offset});
  return contents + offset;
}

}  // namespace orvix::graphics::metal
