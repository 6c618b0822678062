/*
 * Defines the one shared hook table, starting with the bindings its struct declares.
 */
#include "game/app/frame_job_hooks.h"

namespace tarn::app {

FrameJobHooks g_frame_job_hooks;

}  // namespace tarn::app
