/*
 * Checks guest ranges before they are read, and follows the stack's back-chain words with those
 * checks at each link.
 */
#include "probe_memory.h"

#include <fmt/format.h>

#include <algorithm>

namespace tarn::probe {
namespace {

// The return address of a frame is saved this far below the frame's back-chain word.
constexpr uint32_t kSavedReturnOffset = 8;

}  // namespace

bool Readable(uint32_t address, uint32_t length) {
  orvix::memory::Memory* memory = orvix::memory::Memory::active();
  // The sum needs 64 bits: 0xBFFFFFF0 + 0x50000000 would wrap to 0x0FFFFFF0 and pass.
  if (!memory || !InProbedRange(address) || uint64_t(address) + length > 0x100000000ull) return false;
  return HostReadable(memory->TranslateVirtual(address), length);
}

bool Writable(uint32_t address, uint32_t length) {
  orvix::memory::Memory* memory = orvix::memory::Memory::active();
  // Readable comes first because it is false without active memory, which keeps the null pointer
  // unused.
  return Readable(address, length) && memory->IsAccessible(address, length, orvix::memory::kProtectWrite);
}

uint32_t LoadWordOr0(uint32_t address) { return Readable(address, 4) ? Load<uint32_t>(address) : 0; }

std::string CallerChain(uint32_t stack_pointer, int steps) {
  std::string chain;
  uint32_t frame = stack_pointer;
  for (int i = 0; i < steps; ++i) {
    if (!Readable(frame, 4)) break;
    const uint32_t next = Load<uint32_t>(frame);
    // Requiring ascending frames ends the walk on a loop and keeps the subtraction from wrapping.
    if (next <= frame || !Readable(next - kSavedReturnOffset, 8)) break;
    fmt::format_to(std::back_inserter(chain), " {:08X}", Load<uint32_t>(next - kSavedReturnOffset));
    frame = next;
  }
  return chain;
}

void ReturnAddresses(uint32_t stack_pointer, std::span<uint32_t> out) {
  std::fill(out.begin(), out.end(), 0);
  uint32_t frame = stack_pointer;
  for (uint32_t& address : out) {
    if (!Readable(frame, 4)) return;
    frame = Load<uint32_t>(frame);
    if (frame == 0) return;
    // An unreadable return address gives 0 for this entry only; the walk goes on.
    address = LoadWordOr0(frame - kSavedReturnOffset);
  }
}

}  // namespace tarn::probe
