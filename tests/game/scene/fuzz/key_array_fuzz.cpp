// Any bytes as a run of key-array streams: byte 0 gives how many arrays to read one after the other
// (1 to 8, into headers that may already hold keys), the rest is the little-endian block. Every load
// must stay inside the block, leave the cursor inside it, and every release must give back the key
// bytes counted.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/scene/particles/key_array.h"
#include "orvix/ppc/conventions.h"
#include "tests/support/guest_program.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarn;
  using core::GuestRef;
  if (size < 1 || size > (1u << 20)) return 0;
  static test::GuestProgram* program = [] {
    auto* p = new test::GuestProgram("key array fuzz");
    if (!p->memory().Commit(orvix::ppc::kImageBase, orvix::ppc::kImageSize)) p->Fail("the image's globals");
    return p;
  }();
  (void)program;
  constexpr uint32_t kArrays = 8;
  const uint32_t loads = (data[0] & 7) + 1;
  const uint32_t length = uint32_t(size - 1);
  const uint32_t block = core::NewLocked(length + 1);
  const uint32_t headers = core::NewLockedZeroed(kArrays * sizeof(scene::KeyArray) + 4);
  if (block == 0 || headers == 0) std::abort();
  for (uint32_t i = 0; i < length; ++i) GuestRef<uint8_t>(block + i) = data[i + 1];
  const uint32_t cursor = headers + kArrays * uint32_t(sizeof(scene::KeyArray));
  *scene::kKeyDataBytes = 0;
  for (uint32_t i = 0; i < loads; ++i) {
    const uint32_t array = headers + (i % kArrays) * uint32_t(sizeof(scene::KeyArray));
    const uint32_t before = GuestRef<orvix::be<uint32_t>>(cursor);
    const uint32_t ok = scene::KeyArrayLoad(array, block, cursor, length);
    const uint32_t after = GuestRef<orvix::be<uint32_t>>(cursor);
    if (after > length || (ok == 0 && after != before)) std::abort();
    const scene::KeyArray& a = GuestRef<scene::KeyArray>(array);
    if (a.keys != 0 && a.keys != scene::kDefaultKeyPair.address() && a.capacity < a.count) std::abort();
    if (ok == 0) break;
  }
  for (uint32_t i = 0; i < kArrays; ++i) scene::KeyArrayRelease(headers + i * uint32_t(sizeof(scene::KeyArray)));
  if (uint32_t(*scene::kKeyDataBytes) != 0) std::abort();
  core::HeapFreeLocked(headers);
  core::HeapFreeLocked(block);
  return 0;
}
