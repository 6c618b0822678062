// The draw and blend probe: which call sites draw, with which textures and blend state, and which
// code sets which blend values. Apart from it, the skip-draw experiment collapses the vertices of
// user-data draws from chosen call sites.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "frame_timing.h"
#include "orvix/ppc/context.h"

namespace tarn {

inline constexpr uint64_t kBlendSummaryIntervalNs = 5'000'000'000;
inline constexpr uint32_t kBlendSummaries = 6;
inline constexpr size_t kDrawMapLimit = 3000;
inline constexpr uint32_t kDrawArms = 8;
inline constexpr uint32_t kDrawsPerArm = 16;
inline constexpr uint32_t kTrackedSamplers = 4;

// The skip list of tarn_debug_skip_draws: comma-separated hexadecimal return addresses, each
// piece's leading hexadecimal digits (after blanks and an optional "0x") truncated to 32 bits.
// Pieces without digits, or whose value exceeds 64 bits, are dropped.
std::vector<uint32_t> ParseSkipList(std::string_view text);

// The skip-draw experiment on a user-data draw: when from is on the list and the count vertices of
// stride bytes at the guest address are sane, readable and writable, vertex 0 is copied over the
// others. True when it did.
bool CollapseUserDraw(const std::vector<uint32_t>& skip_list, uint32_t from, uint32_t count, uint32_t vertices,
                      uint32_t stride);

class BlendProbe {
 public:
  explicit BlendProbe(TimingClock& clock);

  void Draw(const char* name, uint32_t device, uint32_t a, uint32_t b, uint32_t from, uint32_t stack_pointer);
  // The user-data log of a draw from caller-supplied vertex data.
  void UserDraw(uint32_t stack_pointer, uint32_t type, uint32_t count, uint32_t vertices, uint32_t stride,
                uint32_t from);
  void SetTexture(uint32_t sampler, uint32_t texture);
  // A blend render-state setter: the state's name, the new value.
  void Note(const char* state, uint32_t device, uint32_t value, uint32_t stack_pointer);

 private:
  std::string LastValue(std::string_view state) const;

  TimingClock& clock_;
  std::mutex mutex_;
  std::array<uint32_t, kTrackedSamplers> samplers_{};
  uint32_t arms_ = 0;
  uint32_t armed_draws_ = 0;
  uint64_t draws_ = 0;
  std::map<std::string, uint64_t> sites_;
  std::map<std::string, uint64_t> user_draws_;
  std::map<std::string, std::string, std::less<>> last_values_;
  // (state, value, return address one frame up, two frames up)
  std::map<std::tuple<std::string, uint32_t, uint32_t, uint32_t>, uint64_t> blend_calls_;
  uint64_t last_summary_ns_;
  uint32_t summaries_ = 0;
};

}  // namespace tarn

// Hooks of the Direct3D draw entry points, the texture binder and the blend render-state setters.
// With tarn_debug_blend off they log nothing; only the user-data draw then runs the experiment.
void TarnDraw4578(orvix::ppc::Register& r1, orvix::ppc::Register& r3, orvix::ppc::Register& r4,
                  orvix::ppc::Register& r5, orvix::ppc::Register& r12);
void TarnDraw48C0(orvix::ppc::Register& r1, orvix::ppc::Register& r3, orvix::ppc::Register& r4,
                  orvix::ppc::Register& r5, orvix::ppc::Register& r12);
void TarnDraw4BF8(orvix::ppc::Register& r1, orvix::ppc::Register& r3, orvix::ppc::Register& r4,
                  orvix::ppc::Register& r5, orvix::ppc::Register& r12);
void TarnDraw4E38(orvix::ppc::Register& r1, orvix::ppc::Register& r3, orvix::ppc::Register& r4,
                  orvix::ppc::Register& r5, orvix::ppc::Register& r12);
void TarnDraw4838(orvix::ppc::Register& r1, orvix::ppc::Register& r3, orvix::ppc::Register& r4,
                  orvix::ppc::Register& r5, orvix::ppc::Register& r6, orvix::ppc::Register& r7,
                  orvix::ppc::Register& r12);
void TarnDrawSetTexture(orvix::ppc::Register& r3, orvix::ppc::Register& r4, orvix::ppc::Register& r5);
void TarnBlendSrc(orvix::ppc::Register& r3, orvix::ppc::Register& r4, orvix::ppc::Register& r1);
void TarnBlendOp(orvix::ppc::Register& r3, orvix::ppc::Register& r4, orvix::ppc::Register& r1);
void TarnBlendDest(orvix::ppc::Register& r3, orvix::ppc::Register& r4, orvix::ppc::Register& r1);
void TarnBlendSrcAlpha(orvix::ppc::Register& r3, orvix::ppc::Register& r4, orvix::ppc::Register& r1);
void TarnBlendOpAlpha(orvix::ppc::Register& r3, orvix::ppc::Register& r4, orvix::ppc::Register& r1);
void TarnBlendDestAlpha(orvix::ppc::Register& r3, orvix::ppc::Register& r4, orvix::ppc::Register& r1);
void TarnBlendEnable(orvix::ppc::Register& r3, orvix::ppc::Register& r4, orvix::ppc::Register& r1);
void TarnBlendSeparate(orvix::ppc::Register& r3, orvix::ppc::Register& r4, orvix::ppc::Register& r1);
