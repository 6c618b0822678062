#include "orvix/graphics/metal/forensic.h"

#include "orvix/graphics/metal/probe_callbacks.h"

namespace orvix::graphics::metal::forensic {

bool capture_resolves = false;
uint32_t resolve_index = 0;
uint64_t resolve_bytes = 0;
std::string root;
uint64_t frame = 0;
std::ofstream transfer_log;
std::ofstream ownership_log;
bool preserve_transfer_load = false;
uint32_t use_edram_sample_order = 0;

std::string PassPathBase() { return root + "/pass-" + std::to_string(frame); }

void SnapshotResolve(MTL::CommandBuffer* command_buffer, MTL::Buffer* shared_memory,
                     const draw_util::ResolveInfo& info) {
  if (!capture_resolves) return;
  const std::string base = PassPathBase();
  const uint32_t n = ++resolve_index;
  std::ofstream csv(base + ".csv", std::ios::app);
  const uint32_t start = info.copy_dest_extent_start;
  const uint32_t length = info.copy_dest_extent_length;
  csv << n << ',' << start << ',' << length << ',' << info.copy_dest_base << ',' << info.copy_dest_info.value << ','
      << info.copy_dest_coordinate_info.value << ','
      << uint32_t(info.coordinate_info.width_div_8) * draw_util::kResolveAlignmentPixels << ','
      << info.height_div_8 * draw_util::kResolveAlignmentPixels;
  if (length == 0 || !command_buffer || !shared_memory || shared_memory->length() < uint64_t(start) + length ||
      resolve_bytes + length > kMaxResolveSnapshotBytes) {
    csv << ",skipped\n";
    return;
  }
  MTL::Buffer* snapshot = command_buffer->device()->newBuffer(length, MTL::ResourceOptions(0));
  if (!snapshot) {
    csv << ",allocation-failed\n";
    return;
  }
  MTL::BlitCommandEncoder* blit = command_buffer->blitCommandEncoder();
  if (!blit) {
    snapshot->release();
    csv << ",allocation-failed\n";
    return;
  }
  resolve_bytes += length;
  blit->copyFromBuffer(shared_memory, start, snapshot, 0, length);
  blit->endEncoding();
  csv << ",submitted\n";
  command_buffer->addCompletedHandler(
      probe_callbacks::ResolveSnapshotHandler(snapshot, base + "-" + std::to_string(n) + ".bin", length));
}

}  // namespace orvix::graphics::metal::forensic
