// The campaign program's entry: the shell's start-up with the title's application, and the
// program's entry point in guest memory, the console runtime library's xstart, with the game's
// start-up initialisers.
#include <cstdio>
#include <memory>

#include "bridge/guest_function.h"
#include "blend_probe.h"
#include "bridge/module.h"
#include "frame_timing.h"
#include "game/app/app_entry.h"
#include "game/app/frame_counters.h"
#include "game/app/initializer_table.h"
#include "orvix/console/graphics.h"
#include "orvix/console/graphics_probes.h"
#include "orvix/console/xstart.h"
#include "orvix/video/video_codec.h"
#include "resolve_probe.h"
#include "rtt_probe.h"
#include "tarn_app.h"
#include "ui/orvix_app.h"
#include "usage.h"

namespace orvix::console {
TARN_GUEST_ENTRY(XStart);
}  // namespace orvix::console

namespace {

// The probes on the graphics library's entries that the library has.
void InstallGraphicsProbes() {
  orvix::console::GpuProbeHooks hooks;
  hooks.draw_indexed = &TarnDraw4578;
  hooks.draw_vertices = &TarnDraw4BF8;
  hooks.draw_vertices_alt = &TarnDraw4E38;
  hooks.draw_user_data = &TarnDraw4838;
  hooks.render_to_texture_set_texture = &TarnRttSetTexture;
  hooks.draw_set_texture = &TarnDrawSetTexture;
  hooks.blend_src = &TarnBlendSrc;
  hooks.blend_op = &TarnBlendOp;
  hooks.blend_dest = &TarnBlendDest;
  hooks.blend_src_alpha = &TarnBlendSrcAlpha;
  hooks.blend_op_alpha = &TarnBlendOpAlpha;
  hooks.blend_dest_alpha = &TarnBlendDestAlpha;
  hooks.blend_enable = &TarnBlendEnable;
  hooks.blend_separate = &TarnBlendSeparate;
  hooks.vertex_shader_constants = &TarnVsConstants;
  hooks.swap_fetch = &TarnSwapFetch;
  hooks.frame_mark = &TarnFrameMark;
  hooks.present_interval = &TarnPresentInterval;
  hooks.resolve = &TarnResolveCall;
  hooks.clear = &TarnClearCall;
  hooks.set_viewport = &TarnSetViewport;
  orvix::console::GpuSetProbeHooks(hooks);
  orvix::video::SetDoFrameProbe(&TarnBinkDoFrame);
}

}  // namespace

int main(int argc, char** argv) {
  if (tarn::UsageRequested(argc, argv)) {
    std::fputs(tarn::UsageText().c_str(), stdout);
    return 0;
  }
  tarn::app::InstallTitleStartup();
  orvix::console::GpuSetRingWaitHook(&TarnRingWaitYield);
  InstallGraphicsProbes();
  tarn::SetFrameCounters(tarn::app::GameFrameCounters());
  tarn::SetTitleQuitRequest(&tarn::app::AppQuitRequest);
  return orvix::WindowedAppMain(argc, argv, &TarnApp::Create);
}
