#include "ppc_trap.h"

#include <string>

#include "log_text.h"
#include "orvix/log.h"
#include "orvix/memory/memory.h"

namespace {

// The guest's debug text, escaped so that it cannot forge log lines. Only readable guest memory
// is read; anything else yields an empty text. Each byte is translated on its own: guest pages
// that follow each other need not be neighbours on the host (the high view starts a page later).
std::string ReadServiceText(uint32_t address, uint16_t length) {
  orvix::memory::Memory* memory = orvix::memory::Memory::active();
  if (!memory || length == 0) return {};
  // A text across the high view's start is two host spans, each checked on its own.
  const uint64_t end = uint64_t(address) + length;
  const uint32_t first = address < orvix::memory::kHighViewStart && end > orvix::memory::kHighViewStart
                             ? orvix::memory::kHighViewStart - address
                             : length;
  if (!memory->IsAccessible(address, first, orvix::memory::kProtectRead) ||
      !memory->IsAccessible(address + first, length - first, orvix::memory::kProtectRead)) {
    return {};
  }
  std::string text(length, '\0');
  for (uint16_t i = 0; i < length; ++i) text[i] = *memory->At<const char>(address + i);
  return tarn::EscapedForLog(text);
}

}  // namespace

void ppc_trap(PPCContext& ctx, uint8_t*, uint16_t type) {
  using namespace orvix::ppc;
  switch (type) {
    case kTrapDivisionGuard:
    case kTrapDebugBreak:
      ORVIX_LOG_WARN(orvix::log::cpu(), "tw/td trap hit (type {})", type);
      return;
    case kTrapServiceDebugPrint:
    case kTrapServiceDebugPrintAlt:
      if (orvix::detail::LoggerFor(orvix::log::cpu(), spdlog::level::debug)) {
        ORVIX_LOG_DEBUG(orvix::log::cpu(), "(service trap) {}", ReadServiceText(ctx.r3.u32, ctx.r4.u16));
      }
      return;
    case kTrapIgnored:
      return;
    default:
      ORVIX_LOG_WARN(orvix::log::cpu(), "Unknown trap type {}", type);
      return;
  }
}
