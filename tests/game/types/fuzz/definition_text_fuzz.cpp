// Definition texts through DefinitionFindField and every class's ReadFieldsText, and word buffers
// through every class's ReadFieldsBinary at every format version. The first byte chooses.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "game/core/heap.h"
#include "game/types/class_bindings.h"
#include "game/types/class_factory.h"
#include "game/types/definition_object.h"
#include "game/types/definition_text.h"
#include "orvix/console/memory_routines.h"
#include "tests/support/definition_environment.h"
#include "tests/support/guest_text_stream.h"

namespace {

using namespace tarn;
using namespace tarn::types;

constexpr size_t kMaxInput = 1 << 16;

// Returns 0 when the allocation fails, so callers test the result before use.
uint32_t NewZeroed(uint32_t size) {
  const uint32_t block = core::NewLocked(size);
  if (block) orvix::console::GuestMemset(block, 0, size);
  return block;
}

void FuzzText(std::string_view text) {
  const uint32_t stream = test::NewTextStream(text, uint32_t(text.size()) + 1);
  const uint32_t reader = NewZeroed(sizeof(DefinitionReader));
  const uint32_t value = NewZeroed(kDefinitionLineSize);
  const uint32_t name = NewZeroed(16);
  if (stream && reader && value && name) {
    core::GuestRef<DefinitionReader>(reader).stream = stream;
    // Seven bytes: six characters and the NUL.
    std::memcpy(&core::GuestRef<char>(name), "Value1", 7);
    DefinitionFindField(reader, name, value);
    for (uint32_t id = 0; id < kClassCount; ++id) {
      if (BindingOf(id).layout == FieldLayoutId::kNone) continue;
      const uint32_t object = CreateObjectByType(0, id);
      if (object == 0) continue;
      // All classes use the same reader and stream, with nothing reset between the calls.
      CallSlot<uint32_t>(object, kSlotReadFieldsText, reader);
      VirtualDelete(object);
    }
  }
  for (uint32_t block : {name, value, reader}) {
    if (block) core::HeapFreeLocked(block);
  }
  if (stream) test::DeleteTextStream(stream);
}

void FuzzWords(const uint8_t* data, size_t size) {
  // The extra 4 bytes keep the request above zero when the input holds nothing after its first
  // byte.
  const uint32_t buffer = core::NewLocked(uint32_t(size) + 4);
  const uint32_t cursor = NewZeroed(4);
  if (buffer && cursor) {
    std::memcpy(&core::GuestRef<uint8_t>(buffer), data, size);
    for (uint32_t id = 0; id < kClassCount; ++id) {
      const FieldLayoutId layout = BindingOf(id).layout;
      if (layout == FieldLayoutId::kNone) continue;
      // The range spans both sides of the change between versions 2 and 3, where texts join the
      // words.
      for (uint32_t version = 0; version <= 4; ++version) {
        // The slot gets no buffer length, so the size must be checked before the call. Five floats
        // and five texts need 20 bytes at version 2 and 660 at version 3: a 100-byte input runs
        // the first and skips the second.
        if (4 * FieldWordCount(layout, version) > size) continue;  // the caller's check
        const uint32_t object = CreateObjectByType(0, id);
        if (object == 0) continue;
        // The previous read advanced the cursor, and the size check above assumes a start at 0.
        core::GuestRef<orvix::be<uint32_t>>(cursor) = 0;
        CallSlot<uint32_t>(object, kSlotReadFieldsBinary, buffer, cursor, version);
        VirtualDelete(object);
      }
    }
  }
  if (cursor) core::HeapFreeLocked(cursor);
  if (buffer) core::HeapFreeLocked(buffer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Built once and shared by all inputs of the process, so each run has to free its blocks or the
  // heap would fill up.
  static test::DefinitionEnvironment environment;
  if (size == 0 || size > kMaxInput) return 0;
  // The lowest bit selects the target: odd means words, even means text. This byte is not passed
  // on.
  if (data[0] & 1) {
    FuzzWords(data + 1, size - 1);
  } else {
    FuzzText(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  }
  return 0;
}
