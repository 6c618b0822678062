// Calls into the game's report objects: through their class tables, on the calling thread's guest
// context, never while the kit's lock is held (a report may call the kit, and game locks are taken
// before the kit's, never after).
#include "kit_internal.h"
#include "kit_log.h"
#include "orvix/console/heaps.h"
#include "orvix/ppc/conventions.h"
#include "orvix/runtime/thread_state.h"

namespace orvix::physics {

namespace {

// The guest context to call on; null (logged) on a host thread.
PPCContext* GuestContext(uint32_t routine) {
  runtime::ThreadState* thread = runtime::ThreadState::Get();
  if (thread == nullptr) {
    ORVIX_LOG_ERROR(KitLog(), "report routine {:#010x}: no guest context on this thread; not called", routine);
    return nullptr;
  }
  return thread->context();
}

void Invoke(PPCContext& ctx, uint32_t routine) {
  ctx.lr = 0;
  ctx.ctr = routine;
  ppc::CallIndirect(ctx, runtime::ThreadState::Get()->base(), routine);
}

}  // namespace

uint32_t CallGuest(uint32_t routine, std::initializer_list<uint32_t> args) {
  PPCContext* ctx = GuestContext(routine);
  if (ctx == nullptr) return 0;
  unsigned n = 3;
  for (const uint32_t a : args) ctx->gpr(n++).u64 = a;
  Invoke(*ctx, routine);
  return ctx->r3.u32;
}

void DeliverReports(std::vector<KitPendingReport>& reports) {
  for (const KitPendingReport& r : reports) {
    uint32_t routine;
    {
      KitLock lock;
      routine = ReportRoutine(r.report, r.slot);
    }
    if (routine == 0) {
      ORVIX_LOG_WARN(KitLog(), "report object {:#010x} has no routine at +{}; not called", r.report, r.slot);
    } else if (r.float_first) {
      if (PPCContext* ctx = GuestContext(routine)) {
        ctx->r3.u64 = r.report;
        ctx->r4.u64 = r.args[0];
        ctx->f[1].f64 = r.f;
        Invoke(*ctx, routine);
        if (ctx->r3.u32 != 0 && r.release_joint != 0) {
          KitLock lock;
          if (KitJointObject* joint = KitObjectGet<KitJointObject>(r.release_joint, KitObjectKind::kJoint, nullptr)) {
            if (KitSceneObject* scene = PeekScene(joint->scene)) ReleaseJointObject(*scene, r.release_joint);
          }
        }
      }
    } else if (r.arg_count == 2) {
      CallGuest(routine, {r.report, r.args[0], r.args[1]});
    } else {
      CallGuest(routine, {r.report, r.args[0], r.args[1], r.args[2]});
    }
    if (r.block != 0) console::GuestFree(r.block);
  }
  reports.clear();
}

}  // namespace orvix::physics
