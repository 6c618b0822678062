// The PM4 packets every part of the library writes: register writes, type-3 headers, fences.
#pragma once

#include <cstdint>
#include <iterator>
#include <span>

#include "gpu_ring.h"
#include "orvix/graphics/pm4.h"

namespace orvix::console {

inline uint32_t Type0Header(uint32_t base_index, uint32_t count, bool one_register = false) {
  graphics::xenos::PacketType0Header header{0};
  header.base_index = base_index;
  header.one_register = one_register;
  header.count_minus_1 = count - 1;
  return header.value;
}

inline uint32_t Type3Header(uint32_t opcode, uint32_t count) {
  graphics::xenos::PacketType3Header header{0};
  header.opcode = opcode;
  header.count_minus_1 = count - 1;
  graphics::xenos::PacketHeader typed{header.value};
  typed.type = graphics::xenos::PacketType::kType3;
  return typed.value;
}

inline constexpr uint32_t kRegisterPacketWords = 2;
inline constexpr uint32_t kFencePacketWords = 4;

// Writes one packet of header and data, or nothing when the ring has no room for it. A call of
// several packets whose words are known in advance reserves them all first, so that a GPU that
// frees no room refuses the call before any of its words are written: the packets then find
// their room at once, in one piece.
inline bool PutPacket(CommandRing& ring, uint32_t header, std::span<const uint32_t> data) {
  if (!ring.Reserve(uint32_t(data.size()) + 1)) return false;
  ring.Put(header, data);
  ring.PacketWritten();
  return true;
}

inline bool PutRegister(CommandRing& ring, uint32_t index, uint32_t value) {
  const uint32_t data[] = {value};
  static_assert(std::size(data) + 1 == kRegisterPacketWords);
  return PutPacket(ring, Type0Header(index, 1), data);
}

// The GPU writes fence into the physical word once everything before it is done.
inline bool PutFence(CommandRing& ring, uint32_t fence_word, uint32_t fence) {
  constexpr uint32_t kFenceEvent = 0;  // the event only carries the memory write
  graphics::xenos::EventInitiatorWord event{0};
  event.event_type = kFenceEvent;
  graphics::xenos::MemoryAddressWord address{fence_word};
  address.endian = graphics::xenos::Endian::k8in32;
  const uint32_t data[] = {event.value, address.value, fence};
  static_assert(std::size(data) + 1 == kFencePacketWords);
  return PutPacket(ring, Type3Header(graphics::xenos::PM4_EVENT_WRITE_SHD, 3), data);
}

}  // namespace orvix::console
