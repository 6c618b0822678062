// Between the guest GPU's draw registers and the host draw: which host primitive type and vertex
// shader variant a draw needs, how many vertices or indices the host draws, and where the indices
// come from - the guest's index buffer unchanged, a built-in host index buffer, or guest indices
// rewritten into a per-frame host buffer. Rewritten results are cached for the frame by guest
// range and conversion; guest writes to the range drop them. The back end's subclass supplies the
// host buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <utility>

#include <orvix/cvar.h>

#include "orvix/graphics/index_conversion.h"
#include "orvix/graphics/physical_access.h"
#include "orvix/graphics/pipeline/shader/bit_field.h"
#include "orvix/graphics/pipeline/shader/shader.h"
#include "orvix/graphics/xenos.h"
#include "orvix/memory/memory.h"

namespace orvix::graphics::cvars {

extern cvar::Flag<bool> force_convert_line_loops_to_strips;
extern cvar::Flag<bool> force_convert_quad_lists_to_triangle_lists;
extern cvar::Flag<bool> force_convert_triangle_fans_to_lists;
extern cvar::Flag<int32_t> primitive_processor_cache_min_indices;

}  // namespace orvix::graphics::cvars

namespace orvix::graphics {

class RegisterFile;
class SharedMemory;

class PrimitiveProcessor {
 public:
  // The numbers are what the draw code compares.
  enum class IndexBufferKind : uint32_t {
    kNone = 0,                 // a non-indexed host draw
    kGuest = 1,                // the guest's index buffer in the shared memory, at guest_index_base
    kConverted = 2,            // rewritten indices in a per-frame host buffer
    kBuiltinAuto = 3,          // the built-in index buffer, for a non-indexed guest draw
    kBuiltinGuestIndices = 4,  // the built-in index buffer; the vertex shader reads the guest's indices
  };

  struct ProcessingResult {
    xenos::PrimitiveType guest_type;
    xenos::PrimitiveType host_type;
    Shader::HostVertexShaderType vs_type;
    uint32_t tess_mode;
    uint32_t guest_vertex_count;
    uint32_t host_vertex_count;
    // A non-indexed line loop drawn as a strip: the host vertex that stands for guest vertex 0.
    uint32_t line_loop_closing_index;
    IndexBufferKind index_buffer_kind;
    uint32_t guest_index_base;
    xenos::IndexFormat host_index_format;
    xenos::Endian host_index_endian;  // the swap the vertex shader applies to each index
    bool host_primitive_restart;      // all ones in the host indices restarts the primitive
    // kConverted: the per-frame handle; kBuiltin*: the byte offset into the built-in buffer.
    size_t host_index_buffer_handle;

    bool IsTessellated() const;
  };

  virtual ~PrimitiveProcessor();
  PrimitiveProcessor(const PrimitiveProcessor&) = delete;
  PrimitiveProcessor& operator=(const PrimitiveProcessor&) = delete;

  // Empties the cache and withdraws from the runtime; safe to call more than once.
  void ShutdownCommon();
  // At the end of each frame, when the per-frame buffers that cached handles name go.
  void ClearPerFrameCache();

  // False when the draw must be skipped (logged, unless a host buffer could not be had, which the
  // subclass logs).
  bool Process(ProcessingResult& result_out);

  std::pair<uint32_t, uint32_t> MemoryInvalidationCallback(uint32_t physical_address_start, uint32_t length,
                                                            bool exact_range);
  static std::pair<uint32_t, uint32_t> MemoryInvalidationCallbackThunk(void* context, uint32_t physical_address_start,
                                                                     uint32_t length, bool exact_range);

 protected:
  PrimitiveProcessor(const RegisterFile& register_file, memory::Memory& memory, SharedMemory& shared_memory);

  // What the host draws itself; reads the conversion settings and builds the built-in index buffer.
  bool InitializeCommon(bool full_32bit_vertex_indices_supported, bool triangle_fans_supported,
                        bool line_loops_supported, bool quad_lists_supported,
                        bool point_sprites_supported_without_vs_expansion,
                        bool rectangle_lists_supported_without_vs_expansion);

  // Creates a host index buffer of exactly size_bytes, calls fill once with its CPU-visible
  // contents and keeps it for the draws.
  virtual bool InitializeBuiltinIndexBuffer(size_t size_bytes, std::function<void(void*)> fill) = 0;
  // Space for index_count indices of the format until the end of the frame, congruent to the guest
  // address modulo 16 when coalign is set; null on failure.
  virtual void* RequestHostConvertedIndexBufferForCurrentFrame(xenos::IndexFormat format, uint32_t index_count,
                                                               bool coalign_for_simd, uint32_t coalignment_original_address,
                                                               size_t& backend_handle_out) = 0;

  size_t builtin_ib_offset_expansion_strips() const { return builtin_ib_offset_expansion_strips_; }
  size_t builtin_ib_offset_fan_list() const { return builtin_ib_offset_fan_list_; }
  size_t builtin_ib_offset_quad_list() const { return builtin_ib_offset_quad_list_; }

 private:
  static constexpr size_t kNone = SIZE_MAX;
  static constexpr uint32_t kCacheBucketSizeLog2 = 18;
  static constexpr uint32_t kCacheBucketCount = 1u << (29 - kCacheBucketSizeLog2);
  static constexpr uint32_t kCacheBitmapWords = kCacheBucketCount / 64;

  // The guest range and the conversion a cached result was made from.
  union CacheKey {
    uint64_t value;
    BitField<0, 32, uint32_t, uint64_t> base;
    BitField<32, 16, uint32_t, uint64_t> count;
    BitField<48, 1, bool, uint64_t> is_32bit;
    BitField<49, 2, xenos::Endian, uint64_t> endian;
    BitField<51, 1, bool, uint64_t> reset;
    BitField<52, 6, uint32_t, uint64_t> conversion_guest_type;  // 0: the type stays unchanged
    BitField<58, 1, bool, uint64_t> truncate_to_24_bits;

    uint32_t GetSizeBytes() const { return count * (is_32bit ? 4u : 2u); }
  };
  static CacheKey MakeCacheKey(xenos::IndexFormat format, xenos::Endian endian, uint32_t count, uint32_t base,
                               bool reset);
  struct CacheKeyHash {
    size_t operator()(uint64_t key) const { return size_t(key); }
  };

  struct CachedResult {
    uint32_t host_vertex_count;
    IndexBufferKind index_buffer_kind;
    xenos::IndexFormat host_index_format;
    xenos::Endian host_index_endian;
    bool host_primitive_restart;
    size_t host_index_buffer_handle;
  };

  struct CacheEntry {
    // One pair of links per cache bucket the range touches (its first and second); the first
    // "previous" link is the next-free link of a free entry.
    size_t buckets_previous[2];
    size_t buckets_next[2];
    CacheKey key;
    CachedResult result;
  };

  // Around one conversion: finds a stored result, or stores the one handed in when it ends.
  class CacheTransaction {
   public:
    CacheTransaction(PrimitiveProcessor& processor, CacheKey key);
    ~CacheTransaction();
    CacheTransaction(const CacheTransaction&) = delete;
    CacheTransaction& operator=(const CacheTransaction&) = delete;
    const CachedResult* found() const { return found_ ? &result_ : nullptr; }
    void SetNewResult(const CachedResult& result);

   private:
    PrimitiveProcessor& processor_;
    CacheKey key_;
    CachedResult result_{};
    bool found_ = false;
    bool has_new_result_ = false;
  };

  // The reset index in guest byte order, and the mask of a 32-bit index's low 24 bits in it.
  static uint32_t GuestByteOrder(uint32_t value, xenos::Endian endian);

  // guest: the host view of the guest's indices at physical address base, checked readable.
  bool ProcessIndexed(ProcessingResult& result, xenos::PrimitiveType guest_type, xenos::IndexFormat format,
                      xenos::Endian endian, uint32_t count, uint32_t base, const void* guest, uint32_t tess_mode);
  bool ConvertUnchangedType(CachedResult& result, xenos::IndexFormat format, xenos::Endian endian, uint32_t count,
                            uint32_t base, const void* guest, bool reset, uint32_t reset_index, bool tessellated);
  bool ConvertPrimitiveType(CachedResult& result, xenos::PrimitiveType guest_type, xenos::IndexFormat format,
                            xenos::Endian endian, uint32_t count, uint32_t base, const void* guest, bool reset,
                            uint32_t reset_index);

  void RemoveCacheEntry(size_t entry_index);

  const RegisterFile& register_file_;
  memory::Memory& memory_;
  const PhysicalAccess physical_;
  SharedMemory& shared_memory_;

  bool full_32bit_vertex_indices_used_ = false;
  bool convert_triangle_fans_to_lists_ = false;
  bool convert_line_loops_to_strips_ = false;
  bool convert_quad_lists_to_triangle_lists_ = false;
  bool expand_point_sprites_in_vs_ = false;
  bool expand_rectangle_lists_in_vs_ = false;

  size_t builtin_ib_offset_expansion_strips_ = kNone;
  size_t builtin_ib_offset_fan_list_ = kNone;
  size_t builtin_ib_offset_quad_list_ = kNone;

  std::deque<SinglePrimitiveRange> single_primitive_ranges_;

  std::deque<CacheEntry> cache_entry_pool_;
  void* memory_invalidation_callback_handle_ = nullptr;
  // Guards the map, the entries, the free list and the buckets; held only around lookups,
  // insertions and removals, never while guest indices are read or converted.
  std::mutex cache_mutex_;
  std::unordered_map<uint64_t, size_t, CacheKeyHash> cache_map_;
  size_t cache_entry_free_first_ = kNone;
  uint64_t cache_bucket_non_empty_l1_[kCacheBitmapWords] = {};
  uint32_t cache_bucket_non_empty_l2_ = 0;  // bit i: word i of the bitmap is not zero
  size_t cache_bucket_heads_[kCacheBucketCount];
};

}  // namespace orvix::graphics
