// The console graphics library's host side for one guest memory: its physical memory, and the
// devices with their command rings and the register values last sent.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "gpu_ring.h"
#include "orvix/console/guest_range.h"
#include "orvix/console/graphics.h"

namespace orvix::memory {
class Memory;
}

namespace orvix::console {

class ConsoleState;
struct GpuResource;
struct GpuTexture;

// Writes count constant registers from first (0-511) into the device's shadow, from big-endian
// float4 values at source, and marks the groups whose values changed.
void WriteConstantShadow(GpuDevice& device, uint32_t first, const uint8_t* source, uint32_t count);

// The vertex or index buffer at resource while it holds a reference, else null.
GpuResource* LiveResource(ConsoleState* state, uint32_t resource);
// The texture at texture while it holds a reference, else null.
GpuTexture* LiveTexture(ConsoleState* state, uint32_t texture);
// The EDRAM surface at surface while it holds a reference, else null.
GpuSurface* LiveSurface(ConsoleState* state, uint32_t surface);
// Counts a resource made (+1) or freed (-1) for GpuLiveResourceCount.
void CountLiveResource(int delta);
// The vertex declaration at declaration while it holds a reference, else null.
GpuVertexDeclaration* LiveDeclaration(ConsoleState* state, uint32_t declaration);

// Page-granular blocks of guest physical memory above what the runtime keeps for itself.
class PhysicalAllocator {
 public:
  static constexpr uint32_t kFirst = 0x01000000;  // below: the runtime's and the tests' own use
  static constexpr uint32_t kPage = 0x1000;
  static constexpr uint32_t kLargePage = 0x10000;

  explicit PhysicalAllocator(memory::Memory& memory);
  // The physical address of a committed, zeroed block, or 0.
  uint32_t Allocate(uint32_t size, uint32_t highest, uint32_t alignment);
  // False when physical is not the start of a live block.
  bool Free(uint32_t physical);
  // Bytes of the live block starting at physical, 0 for anything else.
  uint32_t BlockSize(uint32_t physical) const;

 private:
  memory::Memory& memory_;
  mutable std::mutex mutex_;
  std::map<uint32_t, uint32_t> free_;  // start -> size
  std::map<uint32_t, uint32_t> used_;  // start -> size
};

inline constexpr uint32_t kGpuStreamCount = 16;

// A vertex stream: a vertex buffer from a byte offset, with its vertex stride.
struct StreamBinding {
  uint32_t buffer = 0;
  uint32_t offset = 0;
  uint32_t stride = 0;
};

// Block 2 of the ring parameters: vertex data the draws copy in, taken in order and given back
// when the fence written after its draw arrives.
struct DataRing {
  struct Span {
    uint32_t fence;
    uint32_t start;
  };
  uint32_t base = 0;  // physical; size 0: no data ring
  uint32_t size = 0;
  uint32_t head = 0;  // where the next span starts, unless it wraps
  uint32_t fence_word = 0;  // physical word the GPU writes each fence value to
  uint32_t next_fence = 1;
  std::deque<Span> pending;  // oldest first
};

// A shader object (GpuCreateShaderA/B) on the host: what its compiled code holds, checked once.
struct ShaderHost {
  // A vertex fetch of the program, patched to the bound declaration's element of its usage.
  struct Input {
    uint32_t fetch_word;  // the fetch instruction's first word in the microcode
    uint8_t usage;
    uint8_t usage_index;
  };
  // The microcode patched for one binding (the fetches' words), at a physical block of its own.
  struct Variant {
    std::vector<uint32_t> key;
    uint32_t microcode;  // guest address (first physical view)
  };
  uint32_t type = 0;  // the GPU's shader type: 0 vertex, 1 pixel
  uint32_t code_bytes = 0;  // of the compiled code the object holds after its header
  uint32_t register_count = 0;
  std::optional<uint32_t> parameter_register;  // pixel programs: where the position and face arrive
  uint32_t microcode = 0;  // guest address of the program's words in the object
  uint32_t microcode_words = 0;
  std::vector<Input> inputs;
  std::vector<GpuShaderConstant> constants;
  // The stage's loop constants that the code's constant table gives defaults, and their words.
  std::vector<std::pair<uint32_t, uint32_t>> loop_defaults;
  std::vector<Variant> variants;  // newest last
  std::vector<uint32_t> binding_key;  // the current binding's key, kept for its capacity
  uint32_t references = 1;  // the game's, and one per device that binds it
  bool released = false;  // the game gave its reference back
  uint32_t loaded_on = 0;  // the device whose GPU last loaded any of its microcode
};

// A physical block the GPU may still read: given back once the fence arrives.
struct RetiredBlock {
  uint32_t fence;
  uint32_t address;  // as GuestPhysicalAlloc gave it
};

inline constexpr uint32_t kGpuBoolConstantWords = 8;  // vertex booleans in words 0-3, pixel in 4-7
// The GPU's 32 loop constants, shared: the vertex stage's first, then the pixel stage's.
inline constexpr uint32_t kGpuLoopConstantsPerStage = 16;
inline constexpr uint32_t kGpuLoopConstantWords = 2 * kGpuLoopConstantsPerStage;  // vertex 0-15, pixel 16-31

inline constexpr uint32_t kGpuPixelSamplerCount = 16;
inline constexpr uint32_t kGpuSamplerCount = 20;  // pixel samplers 0-15, vertex samplers 16-19
inline constexpr uint32_t kGpuSamplerStateCount = 15;  // state offsets 388 to 444
inline constexpr uint32_t kTextureFetchWords = 6;

// A sampler: its texture and its sampler states, by (state offset - 388) / 4.
struct SamplerBinding {
  uint32_t texture = 0;
  uint32_t states[kGpuSamplerStateCount] = {};
};

// A GpuDrawIndexed whose vertices the caller is writing, drawn at GpuCommandPointerRestore.
struct InlineDraw {
  bool open = false;
  uint32_t primitive = 0;
  uint32_t count = 0;
  uint32_t index_count = 0;  // 0: drawn auto-indexed
  uint32_t index_span = 0;   // the indices' bytes before the vertices, 32-byte aligned
  uint32_t stride = 0;
  uint32_t start = 0;  // in the data ring
  uint32_t span = 0;
  uint32_t bytes = 0;
  uint32_t scratch = 0;  // a GuestPhysicalAlloc block given instead of the data ring: not drawn
};

// Register values as last sent, by register index (a type-0 packet's 15 bits): one look-up each.
class SentRegisters {
 public:
  static constexpr uint32_t kIndices = 0x8000;
  SentRegisters() : values_(kIndices), sent_(kIndices / 64) {}
  bool Sent(uint32_t index) const { return index < kIndices && (sent_[index / 64] >> (index % 64) & 1) != 0; }
  // True when index went out last with value.
  bool SentAs(uint32_t index, uint32_t value) const { return Sent(index) && values_[index] == value; }
  // The value last sent, 0 for a register not sent yet.
  uint32_t Value(uint32_t index) const { return Sent(index) ? values_[index] : 0; }
  void Set(uint32_t index, uint32_t value) {
    if (index >= kIndices) return;
    values_[index] = value;
    sent_[index / 64] |= uint64_t(1) << (index % 64);
  }

 private:
  std::vector<uint32_t> values_;
  std::vector<uint64_t> sent_;
};

// What the library keeps of one device on the host.
struct DeviceHost {
  SamplerBinding samplers[kGpuSamplerCount];
  // Bit s: sampler s has a texture, stream s a buffer; a draw looks only at those.
  uint32_t bound_samplers = 0;
  uint32_t bound_streams = 0;
  // Texture fetch constants as last sent, by sampler; a sampler without a value here was not sent.
  std::unordered_map<uint32_t, std::array<uint32_t, kTextureFetchWords>> sent_textures;
  InlineDraw inline_draw;
  DataRing data;
  StreamBinding streams[kGpuStreamCount];
  // Vertex fetch constants as last sent, by stream; a stream without a value here was not sent.
  std::unordered_map<uint32_t, uint64_t> sent_fetches;
  std::unique_ptr<CommandRing> ring;
  uint32_t write_back = 0;  // physical page of the read-pointer write-back
  // Context registers as last sent.
  SentRegisters sent_registers;
  uint32_t declaration = 0;  // the bound declaration, holding a reference
  uint32_t indices = 0;  // the bound index buffer, checked again at each draw
  uint32_t gamma_ramp[768] = {};  // red, green, blue interleaved per entry, as the GPU takes them
  bool gamma_set = false;
  // The bound shaders (each holding a reference) and the microcode the GPU last loaded of each kind.
  uint32_t vertex_shader = 0;
  uint32_t pixel_shader = 0;
  uint32_t loaded_vertex = 0;
  uint32_t loaded_pixel = 0;
  std::deque<RetiredBlock> retired;  // oldest first
  // Boolean constants as set and as last sent; bool_sent is false until they first went out, and
  // bool_set true once a call wrote them since they were last compared.
  uint32_t bool_constants[kGpuBoolConstantWords] = {};
  uint32_t sent_bool_constants[kGpuBoolConstantWords] = {};
  bool bool_sent = false;
  bool bool_set = false;
  // Integer (loop) constants, one packed word each, as set and as last sent.
  uint32_t loop_constants[kGpuLoopConstantWords] = {};
  uint32_t sent_loop_constants[kGpuLoopConstantWords] = {};
  bool loop_sent = false;
  bool loop_set = false;
  // The bound colour and depth surfaces, each holding a reference.
  uint32_t colour_surface = 0;
  uint32_t depth_surface = 0;
  uint32_t persisted_texture = 0;  // kept on screen for the next program, holding a reference
  // Presentation: the vertical blanks a synchronised swap waits for, whether the next swap waits,
  // and the blank count at the last swap.
  uint32_t present_interval = 1;
  bool sync_next_swap = false;
  uint64_t last_swap_blank = 0;
  // Each swap is followed by a fence of its number (1 on) in this physical word, so that the swap
  // can hold the game back to the frames the GPU has reached.
  uint32_t frame_fence_word = 0;
  uint32_t frames_sent = 0;
  // The guest thread that owns the device (0: none), with what the library keeps of that thread
  // (OwnerThread), under the library's lock. The guest's own record of the owner is the guest's:
  // nothing here trusts it.
  uint32_t owner = 0;
  uint64_t owner_serial = 0;
  std::atomic<uint32_t>* owner_depth = nullptr;
};

class GraphicsLibrary {
 public:
  explicit GraphicsLibrary(memory::Memory& memory) : physical_(memory) {}
  PhysicalAllocator& physical() { return physical_; }
  // Serialises the device calls of all threads: the game calls them under its device lock, and
  // the library does not trust that. Taken through LockLibrary (gpu_library_hold.h), which drains
  // the owner's calls made without it.
  std::mutex& mutex() { return mutex_; }
  // The thread (its OwnerThread serial) that owns every owned device, whose calls on them need not
  // take the lock; 0 when no device is owned or two threads own some. Changed under mutex() only.
  std::atomic<uint64_t>& sole_owner() { return sole_owner_; }
  // The sole owner's guest thread id and call depth (under mutex(); 0 and null without one).
  uint32_t sole_owner_id() const { return sole_owner_id_; }
  std::atomic<uint32_t>* sole_owner_depth() const { return sole_owner_depth_; }
  // Raised by a holder of mutex() that waits for the sole owner's call in flight.
  std::atomic<bool>& drain_requested() { return drain_requested_; }
  // Works the sole owner out again from the devices' owners, under mutex(): the last thing a
  // holder does to what owner calls touch, since a new sole owner may call at once.
  void UpdateSoleOwner();
  // Null when device is not a device this library created.
  DeviceHost* Find(uint32_t device);
  DeviceHost& Add(uint32_t device);
  // Forgets a released device's host side.
  void Remove(uint32_t device);
  // The shader objects by address.
  std::unordered_map<uint32_t, ShaderHost>& shaders() { return shaders_; }
  // Vertex buffers locked for the CPU, under mutex().
  std::unordered_set<uint32_t>& locked_buffers() { return locked_buffers_; }
  // Retired physical blocks by address: how many devices' fences each still waits for.
  std::unordered_map<uint32_t, uint32_t>& retiring() { return retiring_; }
  // Calls visit for every device, under the caller's hold of mutex().
  void ForEachDevice(const std::function<void(uint32_t device, DeviceHost& host)>& visit);
  // What the devices sent, added to under mutex() or in the sole owner's call, for GpuDrawsSent and
  // GpuPacketsWritten.
  LockHeldCount& draws_sent() { return draws_sent_; }
  LockHeldCount& packets_written() { return packets_written_; }
  LockHeldCount& calls_without_lock() { return calls_without_lock_; }

 private:
  PhysicalAllocator physical_;
  std::mutex mutex_;
  std::unordered_map<uint32_t, std::unique_ptr<DeviceHost>> devices_;
  // The device found last: a title calls on one device at a time.
  uint32_t last_device_ = 0;
  DeviceHost* last_found_ = nullptr;
  std::unordered_map<uint32_t, ShaderHost> shaders_;
  std::unordered_set<uint32_t> locked_buffers_;
  std::unordered_map<uint32_t, uint32_t> retiring_;
  LockHeldCount draws_sent_;
  LockHeldCount packets_written_;
  LockHeldCount calls_without_lock_;
  std::atomic<uint64_t> sole_owner_{0};
  uint32_t sole_owner_id_ = 0;
  std::atomic<uint32_t>* sole_owner_depth_ = nullptr;
  std::atomic<bool> drain_requested_{false};
};

// Gives a physical block back once the GPU of every device with a ring (only's alone, when given)
// has passed a fence written now; at once when there is none. Without room for a fence the block
// is kept (logged): the GPU may still read it. Under the library's lock, as the two below.
void RetireBlock(GraphicsLibrary& library, uint32_t address, DeviceHost* only = nullptr);
// Gives back what every device's GPU has passed, then retires address (0: none) behind all of them.
void RetireReleased(ConsoleState& state, uint32_t address);
// Gives back host's retired blocks whose fence has arrived.
void RetireArrived(ConsoleState& state, DeviceHost& host);
// Waits (one kGpuWaitPeriod at most) until host's GPU has passed the fence of its newest retired
// block, then gives back what arrived; false when it did not get there.
bool AwaitRetired(ConsoleState& state, DeviceHost& host);

}  // namespace orvix::console
