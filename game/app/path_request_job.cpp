/*
 * Hands the frame's queued path work to the areas code as a guest-callable job.
 */
#include "game/app/path_request_job.h"

#include "bridge/guest_function.h"
#include "game/areas/path_request_run.h"

namespace tarn::app {

uint32_t PathRequestJob(uint32_t) {
  areas::PathRequestQueueRun();
  return 0;
}
TARN_GUEST_FUNCTION(PathRequestJob);

}  // namespace tarn::app
