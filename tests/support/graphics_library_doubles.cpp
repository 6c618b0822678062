/*
 * Stands in for graphics library routines: each logs its name and argument words, then answers
 * from one shared set of answers or with plain success. The definitions are weak, so a strong
 * definition of the same routine in the link replaces the one here, and its calls then don't reach
 * this log. A test resets, sets its answers, runs the code and reads the log.
 */
#include "tests/support/graphics_library_doubles.h"

#include <mutex>

#include "orvix/console/graphics.h"
#include "orvix/memory/memory.h"

namespace orvix::test {
namespace {

std::mutex g_mutex;
std::vector<GraphicsCall> g_calls;
GraphicsDoubleAnswers g_answers;

// The lock lets calls from several threads share the log; its order is the order in which they got
// the lock.
void Record(const char* routine, std::vector<uint32_t> words) {
  std::lock_guard lock(g_mutex);
  g_calls.push_back({routine, std::move(words)});
}

// Writes big-endian, as guest code reads it; address 0 means no output is wanted.
void StoreWord(uint32_t address, uint32_t value) {
  if (address != 0) *memory::Memory::active()->At<be<uint32_t>>(address) = value;
}

}  // namespace

void GraphicsDoublesReset() {
  std::lock_guard lock(g_mutex);
  g_calls.clear();
  g_answers = {};
}

// Returns a copy, so calls made afterwards don't change the list a test is checking.
std::vector<GraphicsCall> GraphicsDoubleCalls() {
  std::lock_guard lock(g_mutex);
  return g_calls;
}

GraphicsDoubleAnswers& GraphicsDoubleAnswersSet() { return g_answers; }

}  // namespace orvix::test

namespace orvix::console {

using test::g_answers;
using test::Record;
using test::StoreWord;

[[gnu::weak]] uint32_t GpuBindShaderA(uint32_t device, uint32_t shader) {
  Record("GpuBindShaderA", {device, shader});
  return kGpuOk;
}
[[gnu::weak]] uint32_t GpuBindShaderB(uint32_t device, uint32_t shader) {
  Record("GpuBindShaderB", {device, shader});
  return kGpuOk;
}
[[gnu::weak]] uint32_t GpuBindStateObject(uint32_t device, uint32_t object) {
  Record("GpuBindStateObject", {device, object});
  return kGpuOk;
}
[[gnu::weak]] uint32_t GpuSetTexture(uint32_t device, uint32_t sampler, uint32_t texture) {
  Record("GpuSetTexture", {device, sampler, texture});
  return kGpuOk;
}
[[gnu::weak]] uint32_t GpuTextureLockRect(uint32_t texture, uint32_t level, uint32_t locked_out, uint32_t rect,
                                          uint32_t flags) {
  Record("GpuTextureLockRect", {texture, level, rect, flags});
  // A failing result leaves the output untouched, though the call is already logged. On success
  // the pitch goes to +0 and the bits address to +4.
  if (g_answers.texture_lock_result == kGpuOk) {
    StoreWord(locked_out, g_answers.texture_pitch);
    StoreWord(locked_out + 4, g_answers.texture_bits);
  }
  return g_answers.texture_lock_result;
}
[[gnu::weak]] uint32_t GpuTextureUnlockRect(uint32_t texture, uint32_t level) {
  Record("GpuTextureUnlockRect", {texture, level});
  return kGpuOk;
}
[[gnu::weak]] uint32_t GpuVertexBufferLock(uint32_t buffer, uint32_t offset, uint32_t size, uint32_t flags) {
  Record("GpuVertexBufferLock", {buffer, offset, size, flags});
  // The answer is the address of the data itself, not a status.
  return g_answers.vertex_lock_address;
}
[[gnu::weak]] uint32_t GpuQueryGetData(uint32_t query, uint32_t out, uint32_t size, uint32_t flags) {
  Record("GpuQueryGetData", {query, out, size, flags});
  // The value is stored only with result 0, so any other answer leaves the caller's word as it
  // was.
  if (g_answers.query_result == 0) StoreWord(out, g_answers.query_value);
  return g_answers.query_result;
}

}  // namespace orvix::console
