/*
 * Registers the script log category once, on first call, thread-safely, and hands out the kept id.
 */
#include "game/script/script_vm.h"

namespace tarn::script {

orvix::LogCategoryId ScriptLog() {
  static const orvix::LogCategoryId id = orvix::RegisterLogCategory("script");
  return id;
}

}  // namespace tarn::script
