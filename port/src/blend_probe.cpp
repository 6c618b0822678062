/*
 * Logs draw calls, texture bindings and blend-state changes with the callers they came from, and
 * can flatten chosen draws as an experiment. SetTexture and Note record the current textures and
 * last blend values, which Draw then prints beside each draw. Draw logs each distinct site once,
 * but binding a texture of the arming size makes it log the next draws in full. Maps keyed by
 * site, vertex data or blend call suppress repeats, and the probe's mutex guards them. The
 * flattening needs only its own setting, not the logging one.
 */
#include "blend_probe.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "orvix/cvar.h"
#include "orvix/log.h"
#include "probe_memory.h"
#include "probe_records.h"
#include "probe_text.h"

namespace {

ORVIX_FLAG(bool, tarn_debug_blend, false, "TARN", "Log the game's D3D blend render-state setter calls with their callers (#2)",
           orvix::cvar::kLifecycleLive);
ORVIX_FLAG(std::string, tarn_debug_skip_draws, "", "TARN",
           "Experiment: skip draws whose direct caller (return address) is in this comma-separated hex list (#1)",
           orvix::cvar::kLifecycleLive);

// Never destroyed: guest threads may still draw while the process exits.
tarn::BlendProbe* const g_probe = new tarn::BlendProbe(tarn::SteadyTimingClock());

// Sane user-data draws: vertex strides and the vertex count that the experiment collapses.
constexpr uint32_t kMinStride = 8;
constexpr uint32_t kMaxStride = 256;
constexpr uint32_t kMaxCollapsedCount = 64;
// The user-data log shows up to this many vertices of up to this many words each.
constexpr uint32_t kLoggedVertices = 4;
constexpr uint32_t kLoggedVertexWords = 14;
// Caller-chain steps of the lines.
constexpr int kDrawChainSteps = 8;
constexpr int kUserDrawChainSteps = 4;
constexpr int kBlendChainSteps = 6;
// The size of the texture whose binding arms the detailed draw log.
constexpr uint32_t kArmWidth = 160;
constexpr uint32_t kArmHeight = 120;
// The bits of the sampler-0 size word that tell draw sites apart.
constexpr uint32_t kSiteSizeMask = 0x03FFFFFF;

using tarn::probe::HexDigit;
using tarn::probe::IsBlank;

// Both ends are allowed. The upper limit also keeps products small: 64 vertices of 256 bytes are
// 16384 bytes, far from overflowing 32 bits.
bool SaneStride(uint32_t stride) { return stride >= kMinStride && stride <= kMaxStride; }

// The leading hexadecimal number of a piece, after blanks and an optional "0x".
std::optional<uint64_t> LeadingHex(std::string_view piece) {
  size_t i = 0;
  while (i < piece.size() && IsBlank(piece[i])) ++i;
  // The prefix is skipped only when a hexadecimal digit follows. In "0xZ" the leading 0 is
  // therefore read as the number itself, giving 0.
  if (piece.size() - i > 2 && piece[i] == '0' && (piece[i + 1] == 'x' || piece[i + 1] == 'X') &&
      HexDigit(piece[i + 2]) >= 0) {
    i += 2;
  }
  const size_t first_digit = i;
  uint64_t value = 0;
  for (; i < piece.size() && HexDigit(piece[i]) >= 0; ++i) {
    // With any of the top four bits set, the next shift would push them out. Leading zeros don't
    // count, so only a number of more than 16 significant digits is refused.
    if (value >> 60) return std::nullopt;  // past 64 bits
    value = value << 4 | uint64_t(HexDigit(piece[i]));
  }
  // Without a digit there is no number, which differs from the number 0. Text after the digits is
  // ignored: "82A0 menu" gives 82A0.
  if (i == first_digit) return std::nullopt;
  return value;
}

// The list is built on the first call and shared by later ones. C++ runs the initialisation of a
// local static once even when several threads arrive together, so the draw hooks need no lock
// here.
const std::vector<uint32_t>& SkipList() {
  static const std::vector<uint32_t> list = tarn::ParseSkipList(tarn_debug_skip_draws.get());
  return list;
}

using tarn::probe::FieldOr0;
using tarn::probe::GpuDevice;
using tarn::probe::GpuTextureObject;
using tarn::probe::RecordAt;

// A texture's size word (fetch word 2), or 0 when there is no texture or it is unreadable.
uint32_t TextureSizeWord(uint32_t texture) {
  const GpuTextureObject* object = RecordAt<GpuTextureObject>(texture);
  // Checks just the word it needs, while TexInfo below needs the whole fetch constant to be
  // readable.
  if (!object || !tarn::probe::ReadableField(object->fetch.dword[2])) return 0;
  return object->fetch.dword[2];
}

// Falls back to the bare address when the texture is null or its fetch constant can't be read, so
// a log line always has something for the sampler.
std::string TexInfo(uint32_t texture) {
  const GpuTextureObject* object = texture ? RecordAt<GpuTextureObject>(texture) : nullptr;
  if (!object || !tarn::probe::ReadableField(object->fetch)) return fmt::format("{:08X}", texture);
  const auto fetch = tarn::probe::FetchConstant::Read(object->fetch);
  return fmt::format("{:08X} base {:08X} {}x{} fmt {} [{:08X} {:08X} {:08X}]", texture, fetch.base_address(),
                     fetch.size().width(), fetch.size().height(), fetch.format(), fetch.dword[0], fetch.dword[1],
                     fetch.dword[2]);
}

}  // namespace

namespace tarn {

// Pieces without a number are dropped, so "82001234,,0x82005678" gives two entries and an empty
// text none. Only the low 32 bits are kept: a sign-extended FFFFFFFF82001234 still matches the
// return address 82001234.
std::vector<uint32_t> ParseSkipList(std::string_view text) {
  std::vector<uint32_t> list;
  for (;;) {
    const size_t comma = text.find(',');
    if (const std::optional<uint64_t> value = LeadingHex(text.substr(0, comma))) list.push_back(uint32_t(*value));
    if (comma == std::string_view::npos) return list;
    text.remove_prefix(comma + 1);
  }
}

// Overwrites each vertex with the first one. The draw still takes place, but its triangles have no
// area and cover nothing. Returns true only when the data was rewritten.
bool CollapseUserDraw(const std::vector<uint32_t>& skip_list, uint32_t from, uint32_t count, uint32_t vertices,
                      uint32_t stride) {
  if (std::find(skip_list.begin(), skip_list.end(), from) == skip_list.end()) return false;
  // These limits come before the product below, which they keep from overflowing. With fewer than
  // two vertices there is nothing to copy.
  if (vertices == 0 || !SaneStride(stride) || count > kMaxCollapsedCount || count < 2) return false;
  // The caller's vertex data is rewritten: only where the guest may write.
  if (!probe::Writable(vertices, count * stride)) return false;
  uint8_t* data = orvix::memory::Memory::active()->TranslateVirtual(vertices);
  // Starts at 1 so that source and target never overlap, as memcpy requires. For 3 vertices of 16
  // bytes, bytes 0 to 15 are copied to 16 and to 32.
  for (uint32_t i = 1; i < count; ++i) std::memcpy(data + i * stride, data, stride);
  return true;
}

BlendProbe::BlendProbe(TimingClock& clock) : clock_(clock), last_summary_ns_(clock.NowNs()) {}

// Gives "-" for a state that Note has not recorded yet. Draw calls it with mutex_ held.
std::string BlendProbe::LastValue(std::string_view state) const {
  auto it = last_values_.find(state);
  return it != last_values_.end() ? it->second : "-";
}

// Has two modes: while armed, every draw is logged and uses up one of the armed draws; otherwise
// only the first draw of each site is.
void BlendProbe::Draw(const char* name, uint32_t device, uint32_t a, uint32_t b, uint32_t from,
                      uint32_t stack_pointer) {
  const GpuDevice* d3d = RecordAt<GpuDevice>(device);
  const uint32_t shadow = FieldOr0(d3d, &GpuDevice::shadow);
  const uint32_t flags = FieldOr0(d3d, &GpuDevice::flags);
  const std::string chain = probe::CallerChain(stack_pointer, kDrawChainSteps);
  std::lock_guard lock(mutex_);
  const uint64_t draw = ++draws_;
  if (armed_draws_ > 0) {
    --armed_draws_;
    ORVIX_LOG_INFO(orvix::log::core(),
                   "TARN d3ddraw #{} {}({:X},{:X}) from {:08X} <-{} | shadow {:08X} flags {:08X} rt0 {:08X} | s0 {} | "
                   "s1 {} | last Src {} | Dest {} | Enable {}",
                   draw, name, a, b, from, chain, shadow, flags, FieldOr0(d3d, &GpuDevice::rt0), TexInfo(samplers_[0]),
                   TexInfo(samplers_[1]), LastValue("SrcBlend"), LastValue("DestBlend"), LastValue("AlphaBlendEnable"));
    // Leaves before the site map is touched, so a site met only while armed still gets its own
    // line later.
    return;
  }
  // A full map ends site logging for good, which bounds both the memory and the number of lines.
  if (sites_.size() >= kDrawMapLimit) return;
  // The key joins the caller chain with the masked size word of sampler 0, the shadow value and
  // the top two bits of the flags. The arguments a and b are left out, so draws that differ only
  // in them count as one site.
  const std::string site = fmt::format("{} {:08X}{} {:X} {:X} {:X}", name, from, chain,
                                       TextureSizeWord(samplers_[0]) & kSiteSizeMask, shadow, flags >> 30);
  if (sites_[site]++ != 0) return;
  ORVIX_LOG_INFO(orvix::log::core(),
                 "TARN d3ddraw site #{} {}({:X},{:X}) from {:08X} <-{} | shadow {:08X} flags {:08X} rt0 {:08X} | s0 {} "
                 "| s1 {} | last Src {} | Dest {}",
                 draw, name, a, b, from, chain, shadow, flags, FieldOr0(d3d, &GpuDevice::rt0), TexInfo(samplers_[0]),
                 TexInfo(samplers_[1]), LastValue("SrcBlend"), LastValue("DestBlend"));
}

void BlendProbe::UserDraw(uint32_t stack_pointer, uint32_t type, uint32_t count, uint32_t vertices, uint32_t stride,
                          uint32_t from) {
  if (vertices == 0 || !SaneStride(stride)) return;
  // Shows count + 2 vertices, at most four: a count of 1 gives 3. The sum is tested in 64 bits
  // because a count near the 32-bit limit would wrap to a small number.
  const uint32_t shown = uint64_t(count) + 2 < kLoggedVertices ? count + 2 : kLoggedVertices;
  if (!probe::Readable(vertices, shown * stride)) return;
  std::string text;
  // A stride of 20 gives five words; one of 64 would give 16 and is cut to 14. Every word is
  // printed as a float, whatever it holds.
  const uint32_t words = std::min(stride / 4, kLoggedVertexWords);
  for (uint32_t v = 0; v < shown; ++v) {
    text += " (";
    for (uint32_t w = 0; w < words; ++w) {
      fmt::format_to(std::back_inserter(text), "{}{:g}", w ? "," : "", probe::Load<float>(vertices + v * stride + 4 * w));
    }
    text += ")";
  }
  std::lock_guard lock(mutex_);
  if (user_draws_.size() >= kDrawMapLimit) return;
  // The vertex text is part of the key, so the same caller is logged again whenever its data
  // changes, until the map is full.
  if (user_draws_[fmt::format("{:08X}{}", from, text)]++ != 0) return;
  ORVIX_LOG_INFO(orvix::log::core(), "TARN d3dUP from {:08X} <-{} type {} count {} stride {}:{}", from,
                 probe::CallerChain(stack_pointer, kUserDrawChainSteps), type, count, stride, text);
}

void BlendProbe::SetTexture(uint32_t sampler, uint32_t texture) {
  std::lock_guard lock(mutex_);
  // A sampler beyond the tracked ones is not stored, but its texture can still arm the log below.
  if (sampler < kTrackedSamplers) samplers_[sampler] = texture;
  if (texture == 0 || arms_ >= kDrawArms) return;
  const probe::SurfaceSize size{TextureSizeWord(texture)};
  if (size.width() != kArmWidth || size.height() != kArmHeight) return;
  ++arms_;
  // Sets the number instead of adding to it, so a second binding during an armed stretch starts
  // the full length again.
  armed_draws_ = kDrawsPerArm;
  ORVIX_LOG_INFO(orvix::log::core(), "TARN d3ddraw arm {}: sampler {} = {}", arms_, sampler, TexInfo(texture));
}

// Keeps the newest value of each state for the draw lines, and counts calls by state, value and
// the two nearest return addresses.
void BlendProbe::Note(const char* state, uint32_t device, uint32_t value, uint32_t stack_pointer) {
  std::array<uint32_t, 2> up{};
  probe::ReturnAddresses(stack_pointer, up);
  const std::string chain = probe::CallerChain(stack_pointer, kBlendChainSteps);
  std::lock_guard lock(mutex_);
  last_values_[state] = fmt::format("{} from{}", value, chain);
  // Only the first call of a combination is logged. The summary empties the map, after which the
  // same combination is reported as new once more.
  if (blend_calls_[{state, value, up[0], up[1]}]++ == 0) {
    const GpuDevice* d3d = RecordAt<GpuDevice>(device);
    ORVIX_LOG_INFO(orvix::log::core(), "TARN d3dblend new: {} = {} (shadow {:08X}, flags {:08X}) from {:08X} <- {:08X}",
                   state, value, FieldOr0(d3d, &GpuDevice::shadow), FieldOr0(d3d, &GpuDevice::flags), up[0], up[1]);
  }
  const uint64_t now = clock_.NowNs();
  // Once the allowed number of summaries is reached, the map is no longer emptied, so combinations
  // already in it stay silent from then on.
  if (now - last_summary_ns_ < kBlendSummaryIntervalNs || summaries_ >= kBlendSummaries) return;
  last_summary_ns_ = now;
  ++summaries_;
  std::string calls;
  for (const auto& [key, count] : blend_calls_) {
    const auto& [name, set_value, one_up, two_up] = key;
    fmt::format_to(std::back_inserter(calls), " | {}={} from {:08X}<-{:08X} x{}", name, set_value, one_up, two_up, count);
  }
  ORVIX_LOG_INFO(orvix::log::core(), "TARN d3dblend last 5 s:{}", calls);
  blend_calls_.clear();
}

}  // namespace tarn

namespace {

// Passes r12 on as the caller's address, the same value that the skip list is matched against, and
// r1 as the stack pointer for the caller chain.
void DrawHook(const char* name, orvix::ppc::Register& r1, orvix::ppc::Register& r3, orvix::ppc::Register& r4,
              orvix::ppc::Register& r5, orvix::ppc::Register& r12) {
  if (tarn_debug_blend.get()) g_probe->Draw(name, r3.u32, r4.u32, r5.u32, r12.u32, r1.u32);
}

void BlendHook(const char* state, orvix::ppc::Register& r3, orvix::ppc::Register& r4, orvix::ppc::Register& r1) {
  if (tarn_debug_blend.get()) g_probe->Note(state, r3.u32, r4.u32, r1.u32);
}

}  // namespace

void TarnDraw4578(orvix::ppc::Register& r1, orvix::ppc::Register& r3, orvix::ppc::Register& r4,
                  orvix::ppc::Register& r5, orvix::ppc::Register& r12) {
  DrawHook("draw4578", r1, r3, r4, r5, r12);
}
void TarnDraw48C0(orvix::ppc::Register& r1, orvix::ppc::Register& r3, orvix::ppc::Register& r4,
                  orvix::ppc::Register& r5, orvix::ppc::Register& r12) {
  DrawHook("draw48C0", r1, r3, r4, r5, r12);
}
void TarnDraw4BF8(orvix::ppc::Register& r1, orvix::ppc::Register& r3, orvix::ppc::Register& r4,
                  orvix::ppc::Register& r5, orvix::ppc::Register& r12) {
  DrawHook("draw4BF8", r1, r3, r4, r5, r12);
}
void TarnDraw4E38(orvix::ppc::Register& r1, orvix::ppc::Register& r3, orvix::ppc::Register& r4,
                  orvix::ppc::Register& r5, orvix::ppc::Register& r12) {
  DrawHook("draw4E38", r1, r3, r4, r5, r12);
}

void TarnDraw4838(orvix::ppc::Register& r1, orvix::ppc::Register& r3, orvix::ppc::Register& r4,
                  orvix::ppc::Register& r5, orvix::ppc::Register& r6, orvix::ppc::Register& r7,
                  orvix::ppc::Register& r12) {
  // The order matters: the draw is logged first, then its vertices may be flattened, and UserDraw
  // last reads the memory as the game's draw will find it. With both settings in use the log thus
  // shows the flattened vertices.
  DrawHook("drawUP4838", r1, r3, r4, r5, r12);
  const std::vector<uint32_t>& skip_list = SkipList();
  if (!skip_list.empty()) tarn::CollapseUserDraw(skip_list, r12.u32, r5.u32, r6.u32, r7.u32);
  if (tarn_debug_blend.get()) g_probe->UserDraw(r1.u32, r4.u32, r5.u32, r6.u32, r7.u32, r12.u32);
}

void TarnDrawSetTexture(orvix::ppc::Register&, orvix::ppc::Register& r4, orvix::ppc::Register& r5) {
  if (tarn_debug_blend.get()) g_probe->SetTexture(r4.u32, r5.u32);
}

// The names in these hooks are also lookup keys: Draw asks for "SrcBlend", "DestBlend" and
// "AlphaBlendEnable", and a name changed on one side only would make it print "-".
void TarnBlendSrc(orvix::ppc::Register& r3, orvix::ppc::Register& r4, orvix::ppc::Register& r1) {
  BlendHook("SrcBlend", r3, r4, r1);
}
void TarnBlendOp(orvix::ppc::Register& r3, orvix::ppc::Register& r4, orvix::ppc::Register& r1) {
  BlendHook("BlendOp", r3, r4, r1);
}
void TarnBlendDest(orvix::ppc::Register& r3, orvix::ppc::Register& r4, orvix::ppc::Register& r1) {
  BlendHook("DestBlend", r3, r4, r1);
}
void TarnBlendSrcAlpha(orvix::ppc::Register& r3, orvix::ppc::Register& r4, orvix::ppc::Register& r1) {
  BlendHook("SrcBlendAlpha", r3, r4, r1);
}
void TarnBlendOpAlpha(orvix::ppc::Register& r3, orvix::ppc::Register& r4, orvix::ppc::Register& r1) {
  BlendHook("BlendOpAlpha", r3, r4, r1);
}
void TarnBlendDestAlpha(orvix::ppc::Register& r3, orvix::ppc::Register& r4, orvix::ppc::Register& r1) {
  BlendHook("DestBlendAlpha", r3, r4, r1);
}
// Draw prints this state only in the armed lines; the once-per-site lines leave it out.
void TarnBlendEnable(orvix::ppc::Register& r3, orvix::ppc::Register& r4, orvix::ppc::Register& r1) {
  BlendHook("AlphaBlendEnable", r3, r4, r1);
}
// Like the blend operations and the separate alpha factors, this one shows up in the blend lines
// of Note but not beside the draws.
void TarnBlendSeparate(orvix::ppc::Register& r3, orvix::ppc::Register& r4, orvix::ppc::Register& r1) {
  BlendHook("SeparateAlphaBlendEnable", r3, r4, r1);
}
