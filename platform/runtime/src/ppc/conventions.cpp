/*
 * Logs a warning for two guest events and returns, so neither an unclaimed register access nor an
 * unmatched MSR restore stops the caller here.
 */
#include "orvix/ppc/conventions.h"

#include "orvix/log.h"

namespace orvix::ppc {

void ReportUnclaimedMmio(uint32_t address, bool store) {
  ORVIX_LOG_WARN(log::cpu(), "unclaimed device-register {} at {:#010x}", store ? "store" : "load", address);
}

void ReportUnbalancedMsrRestore(uint32_t value) {
  ORVIX_LOG_WARN(log::cpu(), "MSR restore ({:#x}) without a matching disable on this thread ignored", value);
}

}  // namespace orvix::ppc
