// The draws a side wrote into its device's command ring, read back from the ring itself: the
// library keeps a draw's vertex or index count nowhere else, so two sides that bind, set and draw
// alike but with other counts are told apart only here. A side longer than the ring is read at
// each of its draws' entries (through the library's draw probes), before its words are written over.
#pragma once

#include <cstdint>
#include <vector>

#include "game/core/guest_ref.h"
#include "orvix/console/graphics.h"
#include "orvix/console/graphics_probes.h"
#include "orvix/graphics/pm4.h"
#include "orvix/graphics/registers.h"

namespace tarn::bench {

struct RingDraw {
  uint32_t primitive = 0;
  uint32_t count = 0;  // vertices, or indices of an indexed draw
  bool operator==(const RingDraw&) const = default;
};

// The vertices and indices the draws drew, all told.
inline uint64_t CountsSum(const std::vector<RingDraw>& draws) {
  uint64_t sum = 0;
  for (const RingDraw& d : draws) sum += d.count;
  return sum;
}

// The ring's words as the library wrote them (big-endian, at ring, words of them).
struct RingWords {
  uint32_t ring = 0;
  uint32_t words = 1;

  uint32_t At(uint32_t index) const { return core::GuestRef<orvix::be<uint32_t>>(ring + 4 * (index % words)); }
  // Calls visit(header, index of the header) for each packet from index from up to index to.
  template <typename Visit>
  void ForEachPacket(uint32_t from, uint32_t to, Visit&& visit) const {
    namespace xenos = orvix::graphics::xenos;
    for (uint32_t i = from % words; i != to % words;) {
      const uint32_t header = At(i);
      uint32_t data = 0;
      switch (xenos::PacketHeader{header}.type) {
        case xenos::PacketType::kType0: data = xenos::PacketType0Header{header}.count(); break;
        case xenos::PacketType::kType1: data = 2; break;
        case xenos::PacketType::kType2: data = 0; break;
        case xenos::PacketType::kType3: data = xenos::PacketType3Header{header}.count(); break;
      }
      visit(header, i);
      i = (i + 1 + data) % words;
    }
  }
};

// Collects the draws of the ring from a start on, reading as far as the library has written.
struct RingDrawReader {
  RingWords ring;
  uint32_t device = 0;
  uint32_t read = 0;
  std::vector<RingDraw> draws;

  RingDrawReader(RingWords words, uint32_t on_device)
      : ring(words), device(on_device), read(orvix::console::GpuRingWriteIndex(on_device)) {}

  void ReadToWriteIndex() {
    namespace xenos = orvix::graphics::xenos;
    const uint32_t write = orvix::console::GpuRingWriteIndex(device);
    ring.ForEachPacket(read, write, [this](uint32_t header, uint32_t at) {
      if (xenos::PacketHeader{header}.type != xenos::PacketType::kType3 ||
          xenos::PacketType3Header{header}.opcode != xenos::PM4_DRAW_INDX_2) {
        return;
      }
      const orvix::graphics::reg::VGT_DRAW_INITIATOR initiator{ring.At(at + 1)};
      draws.push_back({uint32_t(initiator.prim_type), initiator.num_indices});
    });
    read = write;
  }
};

namespace ring_draws_internal {
inline RingDrawReader* g_reader = nullptr;
namespace console = orvix::console;
inline void AtDraw(console::Register&, console::Register&, console::Register&, console::Register&, console::Register&) {
  g_reader->ReadToWriteIndex();
}
inline void AtUserDraw(console::Register&, console::Register&, console::Register&, console::Register&,
                       console::Register&, console::Register&, console::Register&) {
  g_reader->ReadToWriteIndex();
}
}  // namespace ring_draws_internal

// Adds to hooks a read of reader's ring at every draw's entry; reader stays current until
// StopReadingDraws.
inline void ReadDrawsAtEachDraw(orvix::console::GpuProbeHooks& hooks, RingDrawReader& reader) {
  ring_draws_internal::g_reader = &reader;
  hooks.draw_indexed = ring_draws_internal::AtDraw;
  hooks.draw_vertices = ring_draws_internal::AtDraw;
  hooks.draw_vertices_alt = ring_draws_internal::AtDraw;
  hooks.draw_user_data = ring_draws_internal::AtUserDraw;
}
// Reads what the last draw wrote and lets the reader go.
inline void StopReadingDraws(RingDrawReader& reader) {
  reader.ReadToWriteIndex();
  ring_draws_internal::g_reader = nullptr;
}

}  // namespace tarn::bench
