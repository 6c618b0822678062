// The shader library's buffer objects: compiled code, error messages and listings.
#include <algorithm>
#include <cstring>

#include "console_log.h"
#include "console_state.h"
#include "orvix/console/guest_range.h"
#include "orvix/console/heaps.h"
#include "orvix/console/shader_library.h"
#include "orvix/memory/memory.h"
#include "orvix/registration/guest_function.h"

namespace orvix::console {
namespace {

// The buffer at address, or null (logged) when it is not a live one.
ShaderBuffer* BufferAt(uint32_t buffer, const char* call) {
  memory::Memory* memory = memory::Memory::active();
  // The whole header must be accessible before its fields are read.
  if (memory && buffer != 0 && GuestRangeOk(*memory, buffer, sizeof(ShaderBuffer), memory::kProtectReadWrite)) {
    ShaderBuffer* b = memory->At<ShaderBuffer>(buffer);
    // Both marks must hold: the magic, and a class_table that points at the slots of this very
    // buffer. A header copied to another address still points at the old one and fails.
    if (b->magic == kShaderBufferMagic && b->class_table == buffer + offsetof(ShaderBuffer, slots)) return b;
  }
  ORVIX_LOG_WARN(LogCategory(), "{}: {:#010x} is not a shader library buffer", call, buffer);
  return nullptr;
}

}  // namespace

// The guest's interface query offers no other interface: it clears the output when that is
// writable, adds no reference and returns the same refusal for any request.
uint32_t ShaderBufferQuery(uint32_t, uint32_t, uint32_t object_out) {
  memory::Memory* memory = memory::Memory::active();
  if (memory && object_out != 0 && GuestRangeOk(*memory, object_out, 4, memory::kProtectReadWrite)) {
    *memory->At<be<uint32_t>>(object_out) = 0u;
  }
  return kShaderLibNoInterface;
}
TARN_GUEST_FUNCTION(ShaderBufferQuery);

// Returns the new count, or 0 for a refused buffer. Each added reference needs its own
// ShaderBufferRelease.
uint32_t ShaderBufferAddRef(uint32_t buffer) {
  ShaderBuffer* b = BufferAt(buffer, "ShaderBufferAddRef");
  if (!b) return 0;
  b->references = b->references + 1u;
  return b->references;
}
TARN_GUEST_FUNCTION(ShaderBufferAddRef);

uint32_t ShaderBufferRelease(uint32_t buffer) {
  ShaderBuffer* b = BufferAt(buffer, "ShaderBufferRelease");
  if (!b) return 0;
  // A new buffer has one reference, so without an AddRef the first release takes it to 0 and frees
  // it.
  const uint32_t left = b->references - 1u;
  b->references = left;
  if (left == 0) {
    b->magic = 0u;  // a second release is refused, not a second free
    // The block came from GuestMalloc and goes back to the same heap; b may not be used after
    // this.
    GuestFree(buffer);
  }
  return left;
}
TARN_GUEST_FUNCTION(ShaderBufferRelease);

// The contents start right behind the header in the same block; ShaderBufferBytesFrom takes the
// same step backwards.
uint32_t ShaderBufferData(uint32_t buffer) {
  return BufferAt(buffer, "ShaderBufferData") ? buffer + uint32_t(sizeof(ShaderBuffer)) : 0;
}
TARN_GUEST_FUNCTION(ShaderBufferData);

uint32_t ShaderBufferSize(uint32_t buffer) {
  // The size of the contents without the header; 0 stands for an empty buffer as well as a refused
  // one.
  const ShaderBuffer* b = BufferAt(buffer, "ShaderBufferSize");
  return b ? uint32_t(b->size) : 0;
}
TARN_GUEST_FUNCTION(ShaderBufferSize);

// Makes one runtime heap block of header and contents, with one reference that belongs to the
// caller. The data is a host pointer, read only when size is not 0. Returns 0 when the size is
// past the bound or the heap has no room.
uint32_t ShaderBufferCreate(const void* data, uint32_t size) {
  memory::Memory* memory = memory::Memory::active();
  if (!memory || size > kShaderTextBound * 4) return 0;
  const uint32_t buffer = GuestMalloc(uint32_t(sizeof(ShaderBuffer)) + size);
  if (buffer == 0) {
    ORVIX_LOG_ERROR(LogCategory(), "ShaderBufferCreate: no room for {} bytes", size);
    return 0;
  }
  ShaderBuffer* b = memory->At<ShaderBuffer>(buffer);
  *b = ShaderBuffer{};
  // The guest calls through this pointer to the slots, and BufferAt compares it with the buffer's
  // own address.
  b->class_table = buffer + uint32_t(offsetof(ShaderBuffer, slots));
  b->magic = kShaderBufferMagic;
  b->references = 1u;
  b->size = size;
  // The slots hold guest addresses, since guest code cannot call a host pointer.
  b->slots[kShaderBufferSlotQuery] = TARN_GUEST_ADDRESS(ShaderBufferQuery);
  b->slots[kShaderBufferSlotAddRef] = TARN_GUEST_ADDRESS(ShaderBufferAddRef);
  b->slots[kShaderBufferSlotRelease] = TARN_GUEST_ADDRESS(ShaderBufferRelease);
  b->slots[kShaderBufferSlotData] = TARN_GUEST_ADDRESS(ShaderBufferData);
  b->slots[kShaderBufferSlotSize] = TARN_GUEST_ADDRESS(ShaderBufferSize);
  if (size != 0) std::memcpy(memory->At<uint8_t>(buffer + uint32_t(sizeof(ShaderBuffer))), data, size);
  return buffer;
}

// Tells how many bytes may be read from data when it is the start of a library buffer's contents.
// For other addresses, one in the middle of a buffer included, it answers kShaderBytesUnbounded:
// no limit is known.
uint32_t ShaderBufferBytesFrom(uint32_t data) {
  ConsoleState* state = ConsoleState::Get();
  constexpr uint32_t kHeader = sizeof(ShaderBuffer);
  // An address below the header's size would wrap in the subtraction that follows.
  if (!state || data < kHeader) return kShaderBytesUnbounded;
  // Only a live block of the heap is read: the bytes before data may be anyone's.
  const uint32_t buffer = data - kHeader;
  // BlockSize is 0 for an address that is not a live block, so the one comparison below refuses
  // those and blocks too small for a header.
  const uint32_t block = state->runtime_heap().BlockSize(buffer);
  if (block < kHeader) return kShaderBytesUnbounded;
  const ShaderBuffer& b = *state->memory().At<ShaderBuffer>(buffer);
  if (b.magic != kShaderBufferMagic || b.class_table != buffer + offsetof(ShaderBuffer, slots)) return kShaderBytesUnbounded;
  // The header's size lies in guest memory and may have been changed, so the block's real room
  // caps it: with 0x60 bytes behind the header, a stated 0x1000 gives 0x60.
  return std::min<uint32_t>(b.size, block - kHeader);
}

}  // namespace orvix::console
