// Execution of the PM4 packets on the "GPU Commands" thread. Every read is bounded by the packet's
// own count and by the buffer that holds it; every memory access goes through the physical-access
// check, and a packet whose memory is not accessible is skipped. A packet too short for its opcode
// is logged and skipped whole.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "orvix/base/byte_swap_copy.h"
#include "orvix/graphics/command_processor.h"
#include "orvix/graphics/flags.h"
#include "orvix/graphics/graphics_system.h"
#include "orvix/graphics/pm4.h"
#include "orvix/graphics/register_file.h"
#include "orvix/graphics/registers.h"
#include "orvix/log.h"
#include "orvix/memory/byte_order.h"
#include "orvix/memory/memory.h"

namespace orvix::graphics {
namespace {

using namespace xenos;

constexpr uint32_t kWordSize = sizeof(uint32_t);
// The words of a draw packet read: the initiator, and for indices from memory their base and size.
constexpr uint32_t kDrawWordsRead = 3;

// The occlusion-query block at RB_SAMPLE_COUNT_ADDR: eight words; the guest marks a finished query
// with a marker in one of words 2 to 5 and reads the sample counts from words 0 and 4.
constexpr uint32_t kSampleCountRecordWords = 8;
// Compared with words loaded as big-endian, so this is the value as the guest sees it.
constexpr uint32_t kSampleCountMarker = 0xFFFFFEED;
constexpr uint32_t kSampleCountMarkerFirstWord = 2;
constexpr uint32_t kSampleCountMarkerLastWord = 5;
constexpr uint32_t kSampleCountWords[] = {0, 4};

// What PM4_EVENT_WRITE_EXT stores: the screen extent as the guest reads it back.
constexpr uint16_t kEventWriteExtents[] = {0, 0x0400, 0, 0x0400, 0, 1};

// The bytes of a type-0 or type-3 packet, header included, from its header's count field rather
// than from its count: the next header's offset, on which the packet loop waits, is then one step
// fewer after this header's load.
inline size_t PacketBytes(uint32_t count_minus_1) { return size_t(count_minus_1) * kWordSize + 2 * kWordSize; }

// The next word of a packet, inline before the ring's end: the words of every draw are read so.
inline uint32_t NextWord(RingBuffer* ring) {
  const size_t offset = ring->read_offset();
  // The inline path never wraps, so the last word before the end must go through the ring. With a
  // capacity of 64, offset 56 is read inline and leaves 60; a read at 60 inline would leave the
  // offset at 64, outside the buffer.
  if (ring->capacity() - offset <= kWordSize) return ring->ReadAndSwap<uint32_t>();
  ring->AdvanceRead(kWordSize);
  return load_be<uint32_t>(ring->buffer() + offset);
}

}  // namespace

// Inline in the loop: each header is looked at once, with no call between packets but a draw's.
[[gnu::always_inline]] inline CommandProcessor::CommonPackets CommandProcessor::ExecuteCommonPackets(
    const uint8_t* packets, size_t available) {
  // A type-0 header to consecutive registers has its type and one-register fields clear; an
  // unpredicated type-3 header has its type, its opcode and the predicate clear.
  constexpr uint32_t kRegisterBlockFields =
      decltype(PacketHeader::type)::kMask | decltype(PacketType0Header::one_register)::kMask;
  // The register-block test compares the masked header with zero, which finds type-0 packets only
  // as long as their type value is 0.
  static_assert(uint32_t(PacketType::kType0) == 0);
  // Because the predicate bit is in the mask, a predicated packet matches no command here and
  // leaves this loop for ExecutePacketType3, which tests the bins.
  constexpr uint32_t kCommandFields = decltype(PacketHeader::type)::kMask |
                                      decltype(PacketType3Header::opcode)::kMask |
                                      decltype(PacketType3Header::predicate)::kMask;
  constexpr auto command = [](uint32_t opcode) {
    return uint32_t(PacketType::kType3) << decltype(PacketHeader::type)::kStartBit |
           opcode << decltype(PacketType3Header::opcode)::kStartBit;
  };
  // Lets the loop take the length from the type-0 view of the header before it knows which type it
  // has.
  static_assert(decltype(PacketType0Header::count_minus_1)::kMask == decltype(PacketType3Header::count_minus_1)::kMask);
  RegisterFile::BlockRun run(*register_file_);
  const uint8_t* packet = packets;
  const uint8_t* const packets_end = packets + available;
  while (size_t(packets_end - packet) >= kWordSize) {
    const uint32_t header_word = load_be<uint32_t>(packet);
    // The count field lies in the same bits of both headers.
    const uint32_t count = PacketType0Header{header_word}.count();
    const size_t bytes = PacketBytes(PacketType0Header{header_word}.count_minus_1);
    // A packet that does not end inside this piece is left unread. It may go on at the start of
    // the ring or be cut short, and the per-packet path tells the two apart by the ring's read
    // count.
    if (bytes > size_t(packets_end - packet)) break;
    uint32_t first_index;
    uint32_t value_count;
    const uint8_t* values;
    // A NOP word is a whole packet by itself, with no data words after it, so it must not be taken
    // for a register block; ExecutePacket handles it.
    if (header_word != kPacketNop && (header_word & kRegisterBlockFields) == 0) {
      first_index = PacketType0Header{header_word}.base_index;
      value_count = count;
      values = packet + kWordSize;
    } else if ((header_word & kCommandFields) == command(PM4_SET_CONSTANT)) {
      // A constant packet's first word names the registers of the words after it.
      const SetConstantWord info{load_be<uint32_t>(packet + kWordSize)};
      uint32_t base;
      value_count = count - 1;
      // A count of 1 holds only the register word and no values. Both that case and an unknown
      // constant type are left to the per-packet path, which passes over the packet; base is not
      // used unless the lookup succeeded.
      if (value_count == 0 || !GetConstantTypeBase(info.type, &base)) break;
      first_index = base + info.offset;
      values = packet + 2 * kWordSize;
    } else if ((header_word & kCommandFields) == command(PM4_DRAW_INDX_2)) {
      const uint8_t* data = packet + kWordSize;
      // Words the packet does not have stay zero, while the true count is passed on, so
      // ExecuteDraw still detects a short packet.
      uint32_t words[kDrawWordsRead] = {};
      if (count >= kDrawWordsRead) {  // the common case, without a loop
        for (uint32_t i = 0; i < kDrawWordsRead; ++i) words[i] = load_be<uint32_t>(data + i * kWordSize);
      } else {
        for (uint32_t i = 0; i < count; ++i) words[i] = load_be<uint32_t>(data + i * kWordSize);
      }
      if (!ExecuteDraw(words, count, "PM4_DRAW_INDX_2")) return {size_t(packet - packets), true};
      run.Resume();  // the back end's draw may have stored blocks of its own
      packet += bytes;
      continue;
    } else {
      break;
    }
    const uint32_t end_index = first_index + value_count;
    // end_index is exclusive: four values from 0x2000 give 0x2004. A block is stored in one piece
    // only if no register in it has a handler, since the store would bypass that handler.
    // Otherwise the packet is left unread and the per-packet path carries it out.
    if (end_index > kExtendedRegistersBase || NextRegisterWithHandler(first_index, end_index) != end_index) break;
    run.Store(first_index, reinterpret_cast<const uint32_t*>(values), value_count);
    packet += bytes;
  }
  // The byte count covers the packets completed here, so the caller finds at that offset the
  // header that stopped the loop, or the end of the piece.
  return {size_t(packet - packets), false};
}

// The log level is looked at once per buffer rather than per register written. The read offset is
// kept here between packets, not in the ring: the next header's load then waits on no store.
bool CommandProcessor::ExecutePackets(RingBuffer* ring) {
  log_unknown_register_writes_ = detail::LoggerFor(log::gpu(), spdlog::level::debug) != nullptr;
  // A local: the member is loaded again after every store of registers, which may alias it.
  const bool logged = log_unknown_register_writes_;
  const uint8_t* const buffer = ring->buffer();
  const size_t capacity = ring->capacity();
  // Taken once, so the loop runs to this offset even if the ring's write offset is moved while
  // packets execute.
  const size_t end = ring->write_offset();
  // The loop's body runs before its first comparison, so the ring must hold at least one word on
  // entry. Equal offsets would be taken as data reaching up to the ring's end.
  size_t offset = ring->read_offset();
  do {
    // Buffers and offsets are of whole words, so a header lies before the ring's end; read across
    // the end only otherwise.
    const size_t before_wrap = capacity - offset;
    if (before_wrap >= kWordSize) {
      // The bytes from the header on that packets may take in one piece.
      const size_t available = end > offset ? end - offset : before_wrap;
      // The common path does not report writes to unknown registers, so with that logging on each
      // packet takes the slower path.
      if (!logged) {
        const CommonPackets common = ExecuteCommonPackets(buffer + offset, available);
        // The ring's own read offset is not brought up to date on this exit, so after a failure it
        // does not tell where the draw was.
        if (common.draw_failed) return false;
        offset += common.bytes;
        // The whole piece was consumed. The continue goes to the loop's condition, not to its top,
        // so the offset must be wrapped first for the comparison with the end to hold.
        if (common.bytes == available) {
          if (offset == capacity) offset = 0;
          continue;
        }
      }
      const uint32_t packet = load_be<uint32_t>(buffer + offset);
      // The handlers read their data through the ring, so its offset must stand just behind the
      // header before the packet is dispatched. After this one packet the loop tries the common
      // path again.
      ring->set_read_offset(offset + kWordSize);
      if (!ExecutePacket(ring, packet)) return false;
    } else {
      ring->set_read_offset(offset);
      if (!ExecutePacket(ring, ring->ReadAndSwap<uint32_t>())) return false;
    }
    // ExecutePacket moved the ring, not the local offset, so the local one is taken afresh.
    offset = ring->read_offset();
  } while (offset != end);
  ring->set_read_offset(offset);
  return true;
}

// Expects the header to be consumed already and the ring to stand at the first data word. True
// means go on with the next packet, which includes packets that were skipped; false makes
// ExecutePackets stop at once.
bool CommandProcessor::ExecutePacket(RingBuffer* ring, uint32_t packet) {
  if (packet == kPacketNop) return true;
  switch (PacketHeader{packet}.type) {
    case PacketType::kType0:
      return ExecutePacketType0(ring, packet);
    case PacketType::kType1:
      return ExecutePacketType1(ring, packet);
    case PacketType::kType2:
      return ExecutePacketType2(ring, packet);
    case PacketType::kType3:
      // The uninitialized pattern is a type-3 header: checked here, off the register writes' path.
      if (packet == kPacketUninitialized) {
        ORVIX_LOG_WARN(log::gpu(), "GPU packet is CDCDCDCD - probably read uninitialized memory!");
      }
      return ExecutePacketType3(ring, packet);
  }
  return false;
}

bool CommandProcessor::ExecutePacketType0(RingBuffer* ring, uint32_t packet) {
  const PacketType0Header header{packet};
  const uint32_t count = header.count();
  // The header is already consumed, so only the data words are compared. If they are not all
  // there, the place of the next header is unknown and the stream cannot go on.
  if (ring->read_count() < size_t(count) * kWordSize) {
    ORVIX_LOG_ERROR(log::gpu(), "ExecutePacketType0 overflow (read count {:08X}, packet count {:08X})",
                    ring->read_count(), count * kWordSize);
    return false;
  }
  if (!header.one_register) {
    // Straight to the block writer: no virtual call per packet.
    WriteRegisterBlockFromRing(ring, header.base_index, count);
    return true;
  }
  // Every value goes to the same register in packet order: a count of 3 makes three writes to
  // base_index. The block writer would spread them over consecutive registers instead.
  for (uint32_t i = 0; i < count; ++i) WritePacketRegister(header.base_index, ring->ReadAndSwap<uint32_t>());
  return true;
}

bool CommandProcessor::ExecutePacketType1(RingBuffer* ring, uint32_t packet) {
  constexpr uint32_t kCount = 2;
  if (ring->read_count() < kCount * kWordSize) {
    ORVIX_LOG_ERROR(log::gpu(), "ExecutePacketType1 overflow (read count {:08X}, packet count {:08X})",
                    ring->read_count(), kCount * kWordSize);
    return false;
  }
  const PacketType1Header header{packet};
  // Each read is a statement of its own, which fixes the order: the first value belongs to
  // register_index_0 and the second to register_index_1.
  const uint32_t value_0 = ring->ReadAndSwap<uint32_t>();
  const uint32_t value_1 = ring->ReadAndSwap<uint32_t>();
  WritePacketRegister(header.register_index_0, value_0);
  WritePacketRegister(header.register_index_1, value_1);
  return true;
}

// There is no data to consume, so the ring already stands at the next header.
bool CommandProcessor::ExecutePacketType2(RingBuffer*, uint32_t) { return true; }

bool CommandProcessor::ExecutePacketType3(RingBuffer* ring, uint32_t packet) {
  const PacketType3Header header{packet};
  const uint32_t count = header.count();
  const uint32_t opcode = header.opcode;
  const size_t packet_bytes = size_t(count) * kWordSize;
  if (ring->read_count() < packet_bytes) {
    ORVIX_LOG_ERROR(log::gpu(), "ExecutePacketType3 overflow (read count {:08X}, packet count {:08X})",
                    ring->read_count(), packet_bytes);
    return false;
  }
  // The handler reads from a view that ends with the packet; the ring moves past it whatever the
  // handler consumed.
  // Built field by field: a copy of the whole reader would load the read offset, just stored by the
  // header's read, in a wider load than the store, which waits for the store to retire.
  RingBuffer data(ring->buffer(), ring->capacity());
  data.set_read_offset(ring->read_offset());
  data.set_write_offset(ring->read_offset() + packet_bytes);
  ring->AdvanceRead(packet_bytes);

  // Must come after the ring has moved past the packet, or the skipped data would be read as
  // headers. With bin_select_ 0x1, a mask of 0x6 shares no bit and the packet is skipped, while a
  // mask of 0x3 lets it run. A predicated swap is skipped whatever the bins hold.
  if (header.predicate && (opcode == PM4_VN_SWAP || (bin_select_ & bin_mask_) == 0)) return true;

  switch (opcode) {
    case PM4_NOP:
      return ExecutePacketType3_NOP(&data, packet, count);
    case PM4_REG_RMW:
      return ExecutePacketType3_REG_RMW(&data, packet, count);
    case PM4_DRAW_INDX:
      data.AdvanceRead(kWordSize);  // the visibility-query token
      // The count is at least 1, so the subtraction cannot wrap. A packet with nothing but the
      // token arrives as a draw of zero words, which ExecuteDraw rejects.
      return ExecutePacketType3Draw(&data, packet, "PM4_DRAW_INDX", count - 1);
    case PM4_VIZ_QUERY:
      return ExecutePacketType3_VIZ_QUERY(&data, packet, count);
    case PM4_WAIT_FOR_IDLE:
      return ExecutePacketType3_WAIT_FOR_IDLE(&data, packet, count);
    case PM4_IM_LOAD:
      return ExecutePacketType3_IM_LOAD(&data, packet, count);
    case PM4_IM_LOAD_IMMEDIATE:
      return ExecutePacketType3_IM_LOAD_IMMEDIATE(&data, packet, count);
    case PM4_SET_CONSTANT:
      return ExecutePacketType3_SET_CONSTANT(&data, packet, count);
    case PM4_LOAD_ALU_CONSTANT:
      return ExecutePacketType3_LOAD_ALU_CONSTANT(&data, packet, count);
    case PM4_DRAW_INDX_2:
      return ExecutePacketType3Draw(&data, packet, "PM4_DRAW_INDX_2", count);
    case PM4_INDIRECT_BUFFER_PFD:
    case PM4_INDIRECT_BUFFER:
      return ExecutePacketType3_INDIRECT_BUFFER(&data, packet, count);
    case PM4_INVALIDATE_STATE:
      return ExecutePacketType3_INVALIDATE_STATE(&data, packet, count);
    case PM4_WAIT_REG_MEM:
      return ExecutePacketType3_WAIT_REG_MEM(&data, packet, count);
    case PM4_MEM_WRITE:
      return ExecutePacketType3_MEM_WRITE(&data, packet, count);
    case PM4_REG_TO_MEM:
      return ExecutePacketType3_REG_TO_MEM(&data, packet, count);
    case PM4_COND_WRITE:
      return ExecutePacketType3_COND_WRITE(&data, packet, count);
    case PM4_EVENT_WRITE:
      return ExecutePacketType3_EVENT_WRITE(&data, packet, count);
    case PM4_ME_INIT:
      return ExecutePacketType3_ME_INIT(&data, packet, count);
    case PM4_TYPE3_0x50:
      return ExecutePacketType3_TYPE3_0x50(&data, packet, count);
    case PM4_TYPE3_0x51:
      return ExecutePacketType3_TYPE3_0x51(&data, packet, count);
    case PM4_INTERRUPT:
      return ExecutePacketType3_INTERRUPT(&data, packet, count);
    case PM4_SET_CONSTANT2:
      return ExecutePacketType3_SET_CONSTANT2(&data, packet, count);
    case PM4_SET_SHADER_CONSTANTS:
      return ExecutePacketType3_SET_SHADER_CONSTANTS(&data, packet, count);
    case PM4_EVENT_WRITE_SHD:
      return ExecutePacketType3_EVENT_WRITE_SHD(&data, packet, count);
    case PM4_EVENT_WRITE_EXT:
      return ExecutePacketType3_EVENT_WRITE_EXT(&data, packet, count);
    case PM4_EVENT_WRITE_ZPD:
      return ExecutePacketType3_EVENT_WRITE_ZPD(&data, packet, count);
    case PM4_CONTEXT_UPDATE:
      return ExecutePacketType3_CONTEXT_UPDATE(&data, packet, count);
    case PM4_SET_BIN_MASK_LO:
      return ExecutePacketType3_SET_BIN_MASK_LO(&data, packet, count);
    case PM4_SET_BIN_MASK_HI:
      return ExecutePacketType3_SET_BIN_MASK_HI(&data, packet, count);
    case PM4_SET_BIN_SELECT_LO:
      return ExecutePacketType3_SET_BIN_SELECT_LO(&data, packet, count);
    case PM4_SET_BIN_SELECT_HI:
      return ExecutePacketType3_SET_BIN_SELECT_HI(&data, packet, count);
    case PM4_VN_SWAP:
      return ExecutePacketType3_VN_SWAP(&data, packet, count);
    default:
      ORVIX_LOG_INFO(log::gpu(), "Unimplemented GPU OPCODE: 0x{:02X}\t\tCOUNT: {}\n", opcode, count);
      // Although the packet's length is known, an opcode without a handler ends the run of packets
      // rather than being stepped over.
      return false;
  }
}

// The count is in data words, without the header. Handlers answer a false result by returning
// true, so a short packet is dropped and the stream goes on. The name logged comes from
// kType3Records, where an opcode without a record yields null, so a new handler needs a record
// there before it calls this.
bool CommandProcessor::PacketHasWords(uint32_t packet, uint32_t count, uint32_t needed) const {
  if (count >= needed) return true;
  const uint32_t opcode = PacketType3Header{packet}.opcode;
  ORVIX_LOG_ERROR(log::gpu(), "{}: packet of {} words, needs {}; skipped", GetPm4OpcodeName(opcode), count, needed);
  return false;
}

// The address word carries both the address and the byte order to apply. On a false result the
// value must not be used.
bool CommandProcessor::ReadMemoryWord(uint32_t address_word, uint32_t& value, const char* what) const {
  const MemoryAddressWord address{address_word};
  const bool read = physical_.ReadWord(address.address(), value, what);
  value = GpuSwap(value, address.endian);
  return read;
}

bool CommandProcessor::WriteMemoryWord(uint32_t address_word, uint32_t value, const char* what) const {
  const MemoryAddressWord address{address_word};
  // The swap is made before the store, so memory holds the word in the byte order that the address
  // word asks for.
  return physical_.WriteWord(address.address(), GpuSwap(value, address.endian), what);
}

bool CommandProcessor::ExecutePacketType3_NOP(RingBuffer*, uint32_t, uint32_t) { return true; }

bool CommandProcessor::ExecutePacketType3_REG_RMW(RingBuffer* ring, uint32_t packet, uint32_t count) {
  if (!PacketHasWords(packet, count, 3)) return true;
  const RegRmwInfo info{ring->ReadAndSwap<uint32_t>()};
  uint32_t and_mask = ring->ReadAndSwap<uint32_t>();
  uint32_t or_mask = ring->ReadAndSwap<uint32_t>();
  // With its flag set, a mask word names a register instead of holding the mask. Both masks are
  // fetched before the write below, so a mask taken from the target register is its old value.
  if (info.and_mask_from_register) and_mask = register_file_->Read(RegRmwMaskWord{and_mask}.register_index);
  if (info.or_mask_from_register) or_mask = register_file_->Read(RegRmwMaskWord{or_mask}.register_index);
  const uint32_t index = info.register_index;
  // A register at 0x1234 with an AND mask of 0xFF00 and an OR mask of 0x0056 becomes 0x1200 and
  // then 0x1256.
  WriteRegister(index, (register_file_->Read(index) & and_mask) | or_mask);
  return true;
}

bool CommandProcessor::ExecutePacketType3_VIZ_QUERY(RingBuffer* ring, uint32_t, uint32_t) {
  const VizQueryWord query{ring->ReadAndSwap<uint32_t>()};
  const uint32_t id = query.id;
  if (!query.end) {
    WriteRegister(reg::VGT_EVENT_INITIATOR, uint32_t(VgtEventType::kVizQueryStart));
    ORVIX_LOG_INFO(log::gpu(), "Begin viz query ID {:02X}", id);
    return true;
  }
  WriteRegister(reg::VGT_EVENT_INITIATOR, uint32_t(VgtEventType::kVizQueryEnd));
  ORVIX_LOG_INFO(log::gpu(), "End viz query ID {:02X}", id);
  // Every query is reported as visible.
  const uint32_t status = id < 32 ? reg::PA_SC_VIZ_QUERY_STATUS_0 : reg::PA_SC_VIZ_QUERY_STATUS_1;
  // Each status register holds 32 queries, one bit each: ID 37 sets bit 5 of the second one. The
  // OR keeps the results of the other queries, and the store goes straight to the register file,
  // not through WriteRegister.
  register_file_->Write(status, register_file_->Read(status) | (1u << (id & 31)));
  return true;
}

bool CommandProcessor::ExecutePacketType3_WAIT_FOR_IDLE(RingBuffer* ring, uint32_t, uint32_t) {
  const uint32_t value = ring->ReadAndSwap<uint32_t>();
  ORVIX_LOG_INFO(log::gpu(), "GPU wait for idle = {:08X}", value);
  return true;
}

bool CommandProcessor::ExecutePacketType3_IM_LOAD(RingBuffer* ring, uint32_t packet, uint32_t count) {
  if (!PacketHasWords(packet, count, 2)) return true;
  const ImLoadAddressWord address{ring->ReadAndSwap<uint32_t>()};
  const uint32_t dword_count = ImLoadSizeWord{ring->ReadAndSwap<uint32_t>()}.size_dwords;
  const uint32_t type = address.shader_type;
  // Checked on the raw number before the cast, because the selection below takes whatever is not a
  // vertex shader as a pixel shader. A bad type ends the stream, while a short packet is only
  // skipped.
  if (type != uint32_t(ShaderType::kVertex) && type != uint32_t(ShaderType::kPixel)) {
    ORVIX_LOG_ERROR(log::gpu(), "PM4_IM_LOAD: shader type {} is neither vertex nor pixel", type);
    return false;
  }
  const uint8_t* code =
      physical_.Readable(address.physical_address(), uint64_t(dword_count) * kWordSize, "PM4_IM_LOAD microcode");
  // When the microcode cannot be read, the shader that was active stays active.
  if (!code) return true;
  Shader* shader =
      LoadShader(ShaderType(type), address.guest_address(), reinterpret_cast<const uint32_t*>(code), dword_count);
  (ShaderType(type) == ShaderType::kVertex ? active_vertex_shader_ : active_pixel_shader_) = shader;
  return true;
}

bool CommandProcessor::ExecutePacketType3_IM_LOAD_IMMEDIATE(RingBuffer* ring, uint32_t packet, uint32_t count) {
  if (!PacketHasWords(packet, count, 2)) return true;
  const uint32_t type = ring->ReadAndSwap<uint32_t>();
  const uint32_t dword_count = ImLoadSizeWord{ring->ReadAndSwap<uint32_t>()}.size_dwords;
  if (type != uint32_t(ShaderType::kVertex) && type != uint32_t(ShaderType::kPixel)) {
    ORVIX_LOG_ERROR(log::gpu(), "PM4_IM_LOAD_IMMEDIATE: shader type {} is neither vertex nor pixel", type);
    return false;
  }
  // The code's length is known only after the first two words, so the packet is checked again, now
  // with the code included. Without this the read below could ask for more than the packet's view
  // holds.
  if (!PacketHasWords(packet, count, 2 + dword_count)) return true;
  // The code is read in place; code that wraps around the end of the ring is gathered first.
  const size_t code_bytes = size_t(dword_count) * kWordSize;
  const RingBuffer::ReadRange range = ring->BeginRead(code_bytes);
  const uint8_t* code = range.first;
  if (range.second) {
    shader_code_scratch_.resize(code_bytes);
    std::memcpy(shader_code_scratch_.data(), range.first, range.first_length);
    std::memcpy(shader_code_scratch_.data() + range.first_length, range.second, range.second_length);
    code = shader_code_scratch_.data();
  }
  // The code lies in the packet itself and has no address word, so the low 32 bits of the host
  // pointer are passed where PM4_IM_LOAD passes the guest address.
  Shader* shader = LoadShader(ShaderType(type), uint32_t(reinterpret_cast<uintptr_t>(code)),
                              reinterpret_cast<const uint32_t*>(code), dword_count);
  (ShaderType(type) == ShaderType::kVertex ? active_vertex_shader_ : active_pixel_shader_) = shader;
  // The read ends only after LoadShader, since the code may still point straight into the ring.
  ring->EndRead(range);
  return true;
}

bool CommandProcessor::ExecutePacketType3_SET_CONSTANT(RingBuffer* ring, uint32_t, uint32_t count) {
  const SetConstantWord info{NextWord(ring)};
  uint32_t base;
  // An unknown constant type drops the packet. Its values need not be consumed, because this is a
  // view of one packet and the main ring has already moved on.
  if (!GetConstantTypeBase(info.type, &base)) return true;
  // The register word is one of the counted words, so a count of 5 writes four registers, starting
  // at the type's base plus the offset.
  WriteRegisterRangeFromRing(ring, base + info.offset, count - 1);
  return true;
}

bool CommandProcessor::ExecutePacketType3_LOAD_ALU_CONSTANT(RingBuffer* ring, uint32_t packet, uint32_t count) {
  if (!PacketHasWords(packet, count, 3)) return true;
  const LoadAluConstantSourceWord source{ring->ReadAndSwap<uint32_t>()};
  const SetConstantWord info{ring->ReadAndSwap<uint32_t>()};
  // The three words must be read in this order: the source address, the first register, then the
  // number of registers.
  const uint32_t register_count = LoadAluConstantCountWord{ring->ReadAndSwap<uint32_t>()}.register_count;
  uint32_t base;
  if (!GetConstantTypeBase(info.type, &base)) return true;
  // The size is widened before the multiplication, so a large register count cannot wrap into a
  // small range that passes the check. An unreadable source leaves all the registers as they were.
  const uint8_t* values = physical_.Readable(source.address(), uint64_t(register_count) * kWordSize,
                                             "PM4_LOAD_ALU_CONSTANT source");
  if (!values) return true;
  WriteRegistersFromMem(base + info.offset, reinterpret_cast<const uint32_t*>(values), register_count);
  return true;
}

bool CommandProcessor::ExecutePacketType3_INDIRECT_BUFFER(RingBuffer* ring, uint32_t packet, uint32_t count) {
  if (!PacketHasWords(packet, count, 2)) return true;
  const IndirectBufferAddressWord address{ring->ReadAndSwap<uint32_t>()};
  const IndirectBufferSizeWord size{ring->ReadAndSwap<uint32_t>()};
  // Runs within this packet's handling, and no result is taken from it, so the outer stream goes
  // on to its next packet whatever the nested one came to.
  ExecuteIndirectBuffer(address.address(), size.size_dwords);
  return true;
}

// Has nothing to do, but needs its handler: without one the opcode would reach the default case,
// which stops the stream.
bool CommandProcessor::ExecutePacketType3_INVALIDATE_STATE(RingBuffer*, uint32_t, uint32_t) { return true; }

// Polls a register or a memory word until the masked value satisfies the comparison. This blocks
// the stream, so later packets do not run before the condition holds. The poll comes before the
// first wait, so a condition that already holds costs no delay.
bool CommandProcessor::ExecutePacketType3_WAIT_REG_MEM(RingBuffer* ring, uint32_t packet, uint32_t count) {
  if (!PacketHasWords(packet, count, 5)) return true;
  const WaitRegMemInfo info{ring->ReadAndSwap<uint32_t>()};
  const uint32_t poll = ring->ReadAndSwap<uint32_t>();
  const uint32_t reference = ring->ReadAndSwap<uint32_t>();
  const uint32_t mask = ring->ReadAndSwap<uint32_t>();
  const uint32_t wait = ring->ReadAndSwap<uint32_t>();
  for (;;) {
    uint32_t value;
    if (info.poll_memory) {
      // Memory that cannot be read never changes to what the wait expects.
      if (!ReadMemoryWord(poll, value, "PM4_WAIT_REG_MEM poll")) return true;
    } else {
      // Polling the coherency status is how the guest asks for coherency; the poll answers it.
      if (poll == reg::COHER_STATUS_HOST::kRegisterIndex) MakeCoherent();
      value = ReadRegisterValue(poll);
    }
    // Only the polled value is masked, not the reference. With a mask of 0x0F, a value of 0x1F
    // equals a reference of 0x0F but never one of 0x1F.
    if (CompareMatches(info.function, value & mask, reference)) return true;
    // Short waits only yield between polls. Longer ones are bracketed by PrepareForWait and
    // ReturnFromWait, which must stay paired, and sleep only when vsync is on, for a time taken
    // from the packet and capped.
    if (wait < kWaitSleepThreshold) {
      MaybeYield();
    } else {
      PrepareForWait();
      if (cvars::vsync.get()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(wait >> kWaitSleepShift, kWaitSleepMaxMilliseconds)));
      } else {
        MaybeYield();
      }
      SyncMemory();
      ReturnFromWait();
    }
    // Without this check a condition that never comes true would keep the worker in the loop when
    // it is told to stop.
    if (!worker_running()) return false;
  }
}

bool CommandProcessor::ExecutePacketType3_MEM_WRITE(RingBuffer* ring, uint32_t, uint32_t count) {
  const MemoryAddressWord address{ring->ReadAndSwap<uint32_t>()};
  const uint32_t value_count = count - 1;
  // The values are read from the packet inside the callback, one by one, and each is swapped as
  // the address word asks. If the callback does not run, they are simply left in the packet's
  // view. A count of 1 holds the address alone and writes no values.
  physical_.Write(address.address(), uint64_t(value_count) * kWordSize, "PM4_MEM_WRITE", [&](uint8_t* dest) {
    for (uint32_t i = 0; i < value_count; ++i) {
      const uint32_t value = GpuSwap(ring->ReadAndSwap<uint32_t>(), address.endian);
      std::memcpy(dest + i * kWordSize, &value, kWordSize);
    }
  });
  return true;
}

bool CommandProcessor::ExecutePacketType3_REG_TO_MEM(RingBuffer* ring, uint32_t packet, uint32_t count) {
  if (!PacketHasWords(packet, count, 2)) return true;
  const uint32_t index = ring->ReadAndSwap<uint32_t>();
  const uint32_t address = ring->ReadAndSwap<uint32_t>();
  // The first word is a plain register index; the second is an address word, whose byte order
  // WriteMemoryWord applies.
  WriteMemoryWord(address, ReadRegisterValue(index), "PM4_REG_TO_MEM");
  return true;
}

bool CommandProcessor::ExecutePacketType3_COND_WRITE(RingBuffer* ring, uint32_t packet, uint32_t count) {
  if (!PacketHasWords(packet, count, 6)) return true;
  const CondWriteInfo info{ring->ReadAndSwap<uint32_t>()};
  const uint32_t poll = ring->ReadAndSwap<uint32_t>();
  const uint32_t reference = ring->ReadAndSwap<uint32_t>();
  const uint32_t mask = ring->ReadAndSwap<uint32_t>();
  const uint32_t write_address = ring->ReadAndSwap<uint32_t>();
  const uint32_t data = ring->ReadAndSwap<uint32_t>();
  uint32_t value;
  // The source of the poll and the target of the write are chosen by separate flags, so all four
  // pairings of register and memory occur. An unreadable poll address counts as a condition not
  // met.
  if (!info.poll_memory) {
    value = ReadRegisterValue(poll);
  } else if (!ReadMemoryWord(poll, value, "PM4_COND_WRITE poll")) {
    return true;
  }
  // Tests once and moves on, unlike PM4_WAIT_REG_MEM, which repeats the same comparison until it
  // holds.
  if (!CompareMatches(info.function, value & mask, reference)) return true;
  if (info.write_memory) {
    WriteMemoryWord(write_address, data, "PM4_COND_WRITE");
  } else {
    // For a register target the same word is a register index, not an address.
    WriteRegister(write_address, data);
  }
  return true;
}

bool CommandProcessor::ExecutePacketType3_EVENT_WRITE(RingBuffer* ring, uint32_t, uint32_t) {
  const EventInitiatorWord initiator{ring->ReadAndSwap<uint32_t>()};
  // Only the event type field reaches the register; the other bits of the word are dropped.
  WriteRegister(reg::VGT_EVENT_INITIATOR, initiator.event_type);
  return true;
}

// The register file shows the bins as the packets leave them.
void CommandProcessor::MirrorBins(uint64_t bins, uint32_t low_index, uint32_t high_index) {
  // For 0x0000000100000002 the low register gets 2 and the high one gets 1. These are copies:
  // predication tests bin_mask_ and bin_select_ themselves, so each change to those must be
  // followed by a call to this.
  register_file_->Write(low_index, uint32_t(bins));
  register_file_->Write(high_index, uint32_t(bins >> 32));
}

bool CommandProcessor::ExecutePacketType3_ME_INIT(RingBuffer* ring, uint32_t, uint32_t count) {
  // Resized to the packet's count, so the words of an earlier, longer packet do not linger behind
  // the new ones.
  me_bin_.resize(count);
  for (uint32_t& word : me_bin_) word = ring->ReadAndSwap<uint32_t>();
  return true;
}

bool CommandProcessor::ExecutePacketType3_TYPE3_0x50(RingBuffer* ring, uint32_t packet, uint32_t count) {
  if (!PacketHasWords(packet, count, 2)) return true;
  // The high word comes first in the packet. Reading it in its own statement matters, because the
  // operands of one OR expression could be evaluated in either order and the halves exchanged.
  const uint64_t high = ring->ReadAndSwap<uint32_t>();
  bin_mask_ = (high << 32) | ring->ReadAndSwap<uint32_t>();
  MirrorBins(bin_mask_, reg::CP_BIN_MASK_LO, reg::CP_BIN_MASK_HI);
  return true;
}

bool CommandProcessor::ExecutePacketType3_TYPE3_0x51(RingBuffer* ring, uint32_t packet, uint32_t count) {
  if (!PacketHasWords(packet, count, 2)) return true;
  const uint64_t high = ring->ReadAndSwap<uint32_t>();
  bin_select_ = (high << 32) | ring->ReadAndSwap<uint32_t>();
  MirrorBins(bin_select_, reg::CP_BIN_SELECT_LO, reg::CP_BIN_SELECT_HI);
  return true;
}

bool CommandProcessor::ExecutePacketType3_INTERRUPT(RingBuffer* ring, uint32_t, uint32_t) {
  const uint32_t cpu_mask = ring->ReadAndSwap<uint32_t>();
  for (uint32_t cpu = 0; cpu < kInterruptCpuCount; ++cpu) {
    // Bit k stands for processor k: a mask of 0x5 interrupts processors 0 and 2, in that order.
    // Bits from kInterruptCpuCount upwards are ignored.
    if (cpu_mask & (1u << cpu)) {
      graphics_system_->DispatchInterruptCallback(GraphicsSystem::kInterruptSourceCommandStream, cpu);
    }
  }
  return true;
}

bool CommandProcessor::ExecutePacketType3_SET_CONSTANT2(RingBuffer* ring, uint32_t, uint32_t count) {
  const SetConstant2Word info{ring->ReadAndSwap<uint32_t>()};
  // Here the word gives the register index itself, so no constant type has to be looked up and no
  // packet is dropped for an unknown one.
  WriteRegisterRangeFromRing(ring, info.register_index, count - 1);
  return true;
}

bool CommandProcessor::ExecutePacketType3_SET_SHADER_CONSTANTS(RingBuffer* ring, uint32_t packet, uint32_t count) {
  return ExecutePacketType3_SET_CONSTANT2(ring, packet, count);
}

bool CommandProcessor::ExecutePacketType3_EVENT_WRITE_SHD(RingBuffer* ring, uint32_t packet, uint32_t count) {
  if (!PacketHasWords(packet, count, 3)) return true;
  const EventInitiatorWord initiator{ring->ReadAndSwap<uint32_t>()};
  const uint32_t address = ring->ReadAndSwap<uint32_t>();
  const uint32_t value = ring->ReadAndSwap<uint32_t>();
  WriteRegister(reg::VGT_EVENT_INITIATOR, initiator.event_type);
  // The packet's third word is stored unless the initiator asks for the counter. The event
  // register is written first, so it already shows this event when the memory word changes.
  WriteEventWord(address, initiator.write_counter ? counter() : value);
  return true;
}

void CommandProcessor::WriteEventWord(uint32_t address_word, uint32_t value) {
  WriteMemoryWord(address_word, value, "PM4_EVENT_WRITE_SHD");
}

bool CommandProcessor::ExecutePacketType3_EVENT_WRITE_EXT(RingBuffer* ring, uint32_t packet, uint32_t count) {
  if (!PacketHasWords(packet, count, 2)) return true;
  const EventInitiatorWord initiator{ring->ReadAndSwap<uint32_t>()};
  const MemoryAddressWord address{ring->ReadAndSwap<uint32_t>()};
  WriteRegister(reg::VGT_EVENT_INITIATOR, initiator.event_type);
  // Big-endian whatever the address's endian mode says.
  physical_.Write(address.address(), sizeof(kEventWriteExtents), "PM4_EVENT_WRITE_EXT",
                  [](uint8_t* dest) { CopyAndSwap16(dest, kEventWriteExtents, std::size(kEventWriteExtents)); });
  return true;
}

bool CommandProcessor::ExecutePacketType3_EVENT_WRITE_ZPD(RingBuffer* ring, uint32_t, uint32_t) {
  const EventInitiatorWord initiator{ring->ReadAndSwap<uint32_t>()};
  WriteRegister(reg::VGT_EVENT_INITIATOR, initiator.event_type);
  const int32_t fake_sample_count = cvars::query_occlusion_fake_sample_count.get();
  // A negative setting turns the reporting off: the event register has been written, but the
  // guest's record is left untouched.
  if (fake_sample_count < 0) return true;
  const uint32_t address = register_file_->Read(reg::RB_SAMPLE_COUNT_ADDR) & memory::kPhysicalMask;
  physical_.Write(address, kSampleCountRecordWords * kWordSize, "sample count record", [&](uint8_t* record) {
    // The markers must be looked for before the record is cleared, since the clearing erases them.
    bool finished = false;
    for (uint32_t i = kSampleCountMarkerFirstWord; i <= kSampleCountMarkerLastWord; ++i) {
      finished |= load_be<uint32_t>(record + i * kWordSize) == kSampleCountMarker;
    }
    std::memset(record, 0, kSampleCountRecordWords * kWordSize);
    // Without a marker the query is not finished, and the record stays all zero.
    if (finished) {
      for (uint32_t i : kSampleCountWords) std::memcpy(record + i * kWordSize, &fake_sample_count, kWordSize);
    }
  });
  return true;
}

bool CommandProcessor::ExecutePacketType3_CONTEXT_UPDATE(RingBuffer* ring, uint32_t, uint32_t) {
  const uint32_t value = ring->ReadAndSwap<uint32_t>();
  ORVIX_LOG_INFO(log::gpu(), "GPU context update = {:08X}", value);
  return true;
}

bool CommandProcessor::ExecutePacketType3_SET_BIN_MASK_LO(RingBuffer* ring, uint32_t, uint32_t) {
  // Only the low half changes: a mask of 0x0000000100000002 and a word of 0x30 give
  // 0x0000000100000030.
  bin_mask_ = (bin_mask_ & 0xFFFFFFFF00000000ull) | ring->ReadAndSwap<uint32_t>();
  MirrorBins(bin_mask_, reg::CP_BIN_MASK_LO, reg::CP_BIN_MASK_HI);
  return true;
}

bool CommandProcessor::ExecutePacketType3_SET_BIN_MASK_HI(RingBuffer* ring, uint32_t, uint32_t) {
  // The word is widened before the shift, because shifting a 32-bit value by 32 is undefined.
  bin_mask_ = (bin_mask_ & 0xFFFFFFFFull) | (uint64_t(ring->ReadAndSwap<uint32_t>()) << 32);
  MirrorBins(bin_mask_, reg::CP_BIN_MASK_LO, reg::CP_BIN_MASK_HI);
  return true;
}

bool CommandProcessor::ExecutePacketType3_SET_BIN_SELECT_LO(RingBuffer* ring, uint32_t, uint32_t) {
  bin_select_ = (bin_select_ & 0xFFFFFFFF00000000ull) | ring->ReadAndSwap<uint32_t>();
  MirrorBins(bin_select_, reg::CP_BIN_SELECT_LO, reg::CP_BIN_SELECT_HI);
  return true;
}

bool CommandProcessor::ExecutePacketType3_SET_BIN_SELECT_HI(RingBuffer* ring, uint32_t, uint32_t) {
  bin_select_ = (bin_select_ & 0xFFFFFFFFull) | (uint64_t(ring->ReadAndSwap<uint32_t>()) << 32);
  MirrorBins(bin_select_, reg::CP_BIN_SELECT_LO, reg::CP_BIN_SELECT_HI);
  return true;
}

bool CommandProcessor::ExecutePacketType3_VN_SWAP(RingBuffer* ring, uint32_t packet, uint32_t count) {
  if (!PacketHasWords(packet, count, 4)) return true;
  ring->AdvanceRead(kWordSize);  // a tag the guest sets; not used
  const uint32_t frontbuffer_address = ring->ReadAndSwap<uint32_t>();
  const uint32_t frontbuffer_width = ring->ReadAndSwap<uint32_t>();
  const uint32_t frontbuffer_height = ring->ReadAndSwap<uint32_t>();
  IssueSwap(frontbuffer_address, frontbuffer_width, frontbuffer_height);
  // Runs after the swap has been issued. A packet that is too short, or predicated, does not get
  // here and leaves the counter alone.
  IncrementCounter();
  return true;
}

bool CommandProcessor::ExecutePacketType3Draw(RingBuffer* ring, uint32_t, const char* opcode_name, uint32_t count) {
  uint32_t words[kDrawWordsRead];
  // At most three words are fetched, but the full count is passed on. Entries not read are
  // uninitialized, so ExecuteDraw must compare the count before it looks at each word.
  const uint32_t read = std::min(count, kDrawWordsRead);
  for (uint32_t i = 0; i < read; ++i) words[i] = NextWord(ring);
  return ExecuteDraw(words, count, opcode_name);
}

// Inline in the packet loop's draw path; what a draw logs stays out of line.
[[gnu::always_inline]] inline bool CommandProcessor::ExecuteDraw(const uint32_t* words, uint32_t count,
                                                                 const char* opcode_name) {
  // False is kept for packets too short to interpret, and it stops the stream. A draw that is
  // unsupported, suppressed or refused by the back end returns true, and the packets after it
  // still run.
  if (count == 0) {
    LogShortDraw(opcode_name, "VGT_DRAW_INITIATOR");
    return false;
  }
  const reg::VGT_DRAW_INITIATOR draw{words[0]};
  // Written before the other checks, so the register shows the latest initiator even if nothing is
  // drawn.
  WritePacketRegister(reg::VGT_DRAW_INITIATOR::kRegisterIndex, draw.value);

  IndexBufferInfo index_buffer_info;
  bool has_index_buffer = false;
  switch (draw.source_select) {
    case SourceSelect::kDMA: {
      if (count < 2) {
        LogShortDraw(opcode_name, "VGT_DMA_BASE");
        return false;
      }
      const uint32_t dma_base = words[1];
      WritePacketRegister(reg::VGT_DMA_BASE, dma_base);
      // Tested only now, so a packet of two words has already updated the base register when it is
      // rejected.
      if (count < 3) {
        LogShortDraw(opcode_name, "VGT_DMA_SIZE");
        return false;
      }
      const reg::VGT_DMA_SIZE dma_size{words[2]};
      WritePacketRegister(reg::VGT_DMA_SIZE::kRegisterIndex, dma_size.value);
      const uint32_t index_size = draw.index_size == IndexFormat::kInt32 ? 4 : 2;
      index_buffer_info.format = draw.index_size;
      index_buffer_info.endianness = dma_size.swap_mode;
      index_buffer_info.count = draw.num_indices;
      // Clears the low bits so that the base is aligned to the index size: 0x1003 becomes 0x1000
      // for 4-byte indices and 0x1002 for 2-byte ones.
      index_buffer_info.guest_base = dma_base & ~(index_size - 1);
      // The length is in bytes: 300 indices of 2 bytes give 600. The product is widened to 64 bits
      // so that it cannot wrap.
      index_buffer_info.length = uint64_t(dma_size.num_words) * index_size;
      has_index_buffer = true;
      break;
    }
    case SourceSelect::kImmediate:
      LogImmediateIndices(opcode_name);
      return true;
    case SourceSelect::kAutoIndex:
      break;
    default:
      // An unrecognized source is passed over without a message.
      return true;
  }

  // Nothing is drawn while a visibility query kills the pixels after hierarchical Z.
  const auto viz_query = register_file_->Get<reg::PA_SC_VIZ_QUERY>();
  // Both bits must be set. The draw's registers have been written by now, so a suppressed draw
  // still updates them.
  if (viz_query.viz_query_ena && viz_query.kill_pix_post_hi_z) return true;

  const PrimitiveType primitive_type = draw.prim_type;
  // The major mode counts as explicit if the initiator says so, or if the primitive type lies
  // above the last one that may leave it implicit.
  const bool major_mode_explicit =
      draw.major_mode != MajorMode::kImplicit || uint32_t(primitive_type) > kLastImplicitMajorModePrimitive;
  // A null index buffer tells the back end that the indices are generated rather than fetched. A
  // failure is only logged, so one bad draw does not end the stream.
  if (!IssueDraw(primitive_type, draw.num_indices, has_index_buffer ? &index_buffer_info : nullptr,
                 major_mode_explicit)) {
    LogDrawFailure(opcode_name, draw.value, major_mode_explicit);
  }
  return true;
}

void CommandProcessor::LogShortDraw(const char* opcode_name, const char* missing) const {
  ORVIX_LOG_ERROR(log::gpu(), "{}: Packet too small, can't read {}", opcode_name, missing);
}

void CommandProcessor::LogImmediateIndices(const char* opcode_name) const {
  ORVIX_LOG_ERROR(log::gpu(),
                  "{}: Using immediate vertex indices, which are not supported yet. Report the game to Vantri "
                  "developers!",
                  opcode_name);
}

// Rebuilds the draw's fields from the raw initiator. The other modes are read from the register
// file here, so the message shows their values at the time of logging.
void CommandProcessor::LogDrawFailure(const char* opcode_name, uint32_t initiator, bool major_mode_explicit) const {
  const reg::VGT_DRAW_INITIATOR draw{initiator};
  ORVIX_LOG_ERROR(log::gpu(),
                  "{}({}, {}, {}): Failed in backend (major_mode={}, explicit_major={}, path_select={}, "
                  "tess_mode={}, edram_mode={})",
                  opcode_name, uint32_t(draw.num_indices), uint32_t(draw.prim_type.value()),
                  uint32_t(draw.source_select.value()), uint32_t(draw.major_mode.value()), major_mode_explicit,
                  uint32_t(register_file_->Get<reg::VGT_OUTPUT_PATH_CNTL>().path_select),
                  uint32_t(register_file_->Get<reg::VGT_HOS_CNTL>().tess_mode),
                  uint32_t(register_file_->Get<reg::RB_MODECONTROL>().edram_mode));
}

}  // namespace orvix::graphics
