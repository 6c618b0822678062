#include "game/render/effects/effect_spawn.h"

#include "orvix/memory/memory.h"

namespace tarn::render {
namespace {

// Scattered constants of the spawner; the kinds' own run from kKindBlockFirst to kKindBlockLast.
constexpr uint32_t kScatteredConstants[] = {
    0x820427A4, 0x82043CC0, 0x82043CC8, 0x82043CD0, 0x82043CD4, 0x82043D2C, 0x82043FAC, 0x8204402C,
    0x820446DC, 0x82044CB8, 0x82044CC0, 0x82045E6C, 0x8204EFD4, 0x8209A468, 0x8209A470, 0x8209A474, 0x8209A478,
    0x8209A484, 0x8209ACF4, 0x8209AD80, 0x8209AD90, 0x8209ADB0, 0x8209ADBC, 0x8209ADC0, 0x8209ADCC,
    0x8209ADD0, 0x8209ADFC, 0x8209AE08, 0x8209AE2C, 0x8209AE44, 0x8209AE60, 0x8209AE90, 0x8209AE9C,
    0x8209AED8, 0x8209AF2C, 0x8209AF58, 0x8209AF80, 0x8209AF88, 0x8209AF8C, 0x8209AFF0, 0x8209B04C,
    0x8209B100, 0x8209B128, 0x8209B12C, 0x8209B134, 0x8209B168, 0x8209B180,
};
constexpr uint32_t kKindBlockFirst = 0x8209B230;
constexpr uint32_t kKindBlockLast = 0x8209B54C;

constexpr uint32_t kTitleZero = 0x8209A474;
constexpr uint32_t kTitleOne = 0x8209A484;
constexpr uint32_t kVectorThreshold = 0x82044CC0;
constexpr uint32_t kAngleScale = 0x8209B128;
constexpr uint32_t kGameGlobals[] = {0x825F9AF0, 0x8264B4D4, 0x82649900};
// The instance emission's: the clock scales (steps of 1/60 crossed), the near-zero bound, the
// emission selector and angle scales, and the far distance (a double).
constexpr uint32_t kOldClockScale = 0x8209AF84;
constexpr uint32_t kNewClockScale = 0x8209B608;
constexpr uint32_t kNearZero = 0x8209AE70;
constexpr uint32_t kSelectorScale = 0x8209B57C;
constexpr uint32_t kEmissionAngleScale = 0x8209B568;
constexpr uint32_t kEmissionConstants[] = {kOldClockScale, kNewClockScale, kNearZero, kSelectorScale,
                                           kEmissionAngleScale};
constexpr uint32_t kFarDistance = 0x8209AD40;
constexpr double kFarDistanceValue = 1.0e6;

// The sample title: spread values between 1/8 and 2, apart from the few with a fixed role.
float SampleValue(uint32_t address) {
  switch (address) {
    case kTitleZero:
    case kVectorThreshold:
      return 0.0f;
    case kTitleOne:
      return 1.0f;
    case kAngleScale:
      return 0.0174532924f;
    case kOldClockScale:
      return 60.0f;
    case kNewClockScale:
      return -60.0f;
    case kNearZero:
      return 1.0e-6f;
    case kSelectorScale:
      return 3.0f;
    case kEmissionAngleScale:
      return 6.28318548f;
    default:
      return 0.125f + float((address >> 2) * 37u % 61u) / 32.0f;
  }
}

void Write(uint32_t address) { *orvix::memory::Memory::active()->At<orvix::be<float>>(address) = SampleValue(address); }

}  // namespace

void EffectTitleConstantsStaticInit() {
  for (const uint32_t address : kScatteredConstants) Write(address);
  for (uint32_t address = kKindBlockFirst; address <= kKindBlockLast; address += 4) Write(address);
  for (const uint32_t address : kGameGlobals) Write(address);
  for (const uint32_t address : kEmissionConstants) Write(address);
  *orvix::memory::Memory::active()->At<orvix::be<double>>(kFarDistance) = kFarDistanceValue;
}

}  // namespace tarn::render
