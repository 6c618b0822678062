// The program cache of a material graph (a ProgramSet): every combination of lighting, transform
// and pass options a graph is drawn with gets its own program pair, built on first use. The draw
// path only tries the build lock: while another thread builds, the pass is skipped.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/console/critical_section.h"

namespace tarn::render {

// Serialises program builds: the draw path tries it, the preloader and the variant preparation
// take it. Taken before the heap lock.
extern bridge::PlacedGuestGlobal<orvix::console::GuestCriticalSection> g_program_build_lock;  // programBuildLock
void ProgramBuildLockStaticInit();

// The draw key's words that the program key reads (a DrawStateRecord: key word A is its state
// word, key word B its flag word, the light count its byte).
struct DrawKeyBits {
  static constexpr uint32_t kALightsPerPixel = 0x40000000;  // A
  static constexpr uint32_t kAShadowed = 0x80000000;        // A
  static constexpr uint32_t kBFirst = 0x1;                   // B
  static constexpr uint32_t kBSecond = 0x2;                  // B
  static constexpr uint32_t kBTransform = 0x18;              // B bits 3 and 4
  static constexpr uint32_t kBBlendTargets = 0xE0;           // B bits 5 to 7
  static constexpr uint32_t kBLightMacro = 0x100;            // B: the build's light macro
  static constexpr uint32_t kBOption2 = 0x4000;              // B
  static constexpr uint32_t kBOption3 = 0x8000;              // B: also the vertex program's level
  static constexpr uint32_t kBAlternate = 0x80000;           // B
  static constexpr uint8_t kFlagOption1 = 0x20;              // flag byte
  static constexpr uint8_t kFlagRenderMode = 0x40;           // flag byte
  static constexpr uint32_t kPassOption0 = 0x8;              // pass flags
};

inline constexpr uint32_t kLightingKinds = 8;
// The kinds of a light set that lets a light shadow the object: without and with its cascade chosen.
inline constexpr uint32_t kLightingKindShadowed = 1;
inline constexpr uint32_t kLightingKindShadowedCascade = 7;
inline constexpr uint32_t kTransformClasses = 12;  // the stride of the option bits; 3 are used
inline constexpr uint32_t kKindWordShift = 24;

// The lighting kind (0 to 7) of a draw key.
uint32_t ProgramLightingKind(uint32_t key);
// The program key ((12 h + t) x 8 + k) of a draw key and pass flags.
uint32_t ProgramKeyOf(uint32_t key, uint32_t pass);

// The entry of the set's program table for key (a DrawStateRecord) and pass, added with no pair
// when new; the kind word (the lighting kind in its top byte) goes to kind_out when it is not 0.
// 0 (logged) only when the table cannot grow.
uint32_t ProgramSetFind(uint32_t set, uint32_t key, uint32_t pass, uint32_t kind_out);
// Binds the entry's two programs, building them first when they are missing and the set has not
// failed and the build lock is free at once; 1 when a pair was bound, 0 when nothing was.
uint8_t ProgramSetBind(uint32_t set, uint32_t key, uint32_t pass);
// After a build (the caller holds the build lock): builds the programs that the owner's other
// sets and the derived keys will likely need next.
void ProgramSetPrebuild(uint32_t set, uint32_t key, uint32_t pass);
// Frees the block when it is not 0.
void HeapFreeLockedIfSet(uint32_t block);

}  // namespace tarn::render
