#include "game/physics/physics_system.h"

#include "game/physics/physics_reports.h"

namespace tarn::physics {

bridge::PlacedGuestGlobal<be<uint32_t>> g_physics_system{"physics.system"};
bridge::PlacedGuestGlobal<PhysicsMaterialMap> g_physics_material_map{"physics.material_map"};
bridge::PlacedGuestGlobal<be<uint32_t>> g_kit_sdk{"physics.kit_sdk"};
bridge::PlacedGuestGlobal<be<uint32_t>> g_kit_foundation{"physics.kit_foundation"};
bridge::PlacedGuestGlobal<uint8_t> g_kit_foundation_live{"physics.kit_foundation_live"};
bridge::PlacedGuestGlobal<PhysicsStartupData> g_physics_startup_data{"physics.startup_data"};

bridge::PlacedGuestGlobal<ReportObject> g_contact_report{"physics.contact_report"};
bridge::PlacedGuestGlobal<ReportObject> g_trigger_report{"physics.trigger_report"};
bridge::PlacedGuestGlobal<ReportObject> g_physics_notify{"physics.notify"};
bridge::PlacedGuestGlobal<RayReportRecord> g_ray_report{"physics.ray_report"};
bridge::PlacedGuestGlobal<SphereReportRecord> g_sphere_report{"physics.sphere_report"};

}  // namespace tarn::physics
