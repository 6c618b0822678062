// Materials: the scene's table of them (index 0 its default material), their settings, and what
// they make of a contact point: friction and restitution combined by the higher of the two
// materials' modes, no friction where either disables it, and a spring-contact material's
// spring and damper as the point's stiffness and damping.
#include <algorithm>

#include "kit_internal.h"
#include "kit_log.h"

namespace orvix::physics {

namespace {

// Any mode other than the three named ones, known or not, gives the average. For 0.2 and 0.6, min
// gives 0.2, multiply 0.12, max 0.6 and the default 0.4.
float Combine(uint32_t mode, float a, float b) {
  switch (mode) {
    case KitCombineMode::kMin:
      return std::min(a, b);
    case KitCombineMode::kMultiply:
      return a * b;
    case KitCombineMode::kMax:
      return std::max(a, b);
    default:
      return (a + b) * 0.5f;
  }
}

// The material a shape's contacts use. An index past the end of the table falls back to slot 0,
// but an index whose material was released still lies inside the table, finds a null object and
// gives null rather than the default material. The pointer leads into the material object itself,
// so it must not be kept past that object's release.
const KitMaterialDesc* ShapeMaterial(const KitSceneObject& scene, const KitShapeObject& shape) {
  if (scene.materials.empty()) return nullptr;
  const uint32_t index = shape.desc.material < scene.materials.size() ? shape.desc.material : 0;
  const KitMaterialObject* m = scene.materials[index].object;
  return m != nullptr ? &m->desc : nullptr;
}

// A spring contact's spring and damper; none when the material has no spring or both are 0 (a
// point of zero stiffness and damping would divide by zero in the solver).
std::optional<KitSpringDesc> ContactSpring(const KitMaterialDesc& m) {
  if ((m.flags & KitMaterialFlag::kSpringContact) == 0 || !m.spring) return std::nullopt;
  // Written as a negated test so that a pair of NaN values is turned away too. One positive value
  // is enough: a spring of 100 with a damper of 0 passes.
  if (!(m.spring->spring > 0.0f || m.spring->damper > 0.0f)) return std::nullopt;
  return m.spring;
}

// Two springs meeting act in series.
float Series(float a, float b) { return a + b > 0.0f ? a * b / (a + b) : 0.0f; }

}  // namespace

// Writes the combined values straight into the Bullet contact point. It takes no lock itself,
// unlike the Kit calls below.
void CombineMaterialsAtContact(btManifoldPoint& point, const KitSceneObject& scene, const KitShapeObject& s0,
                               const KitShapeObject& s1) {
  const KitMaterialDesc* m0 = ShapeMaterial(scene, s0);
  const KitMaterialDesc* m1 = ShapeMaterial(scene, s1);
  // If either side has no material, the point keeps the friction and restitution it came with.
  if (m0 == nullptr || m1 == nullptr) return;
  // The higher of the two combine modes wins, as the kit's table orders them.
  const uint32_t friction = std::max(m0->friction_combine_mode, m1->friction_combine_mode);
  // Chosen apart from the friction mode, so one pair of materials can multiply friction and
  // average restitution.
  const uint32_t restitution = std::max(m0->restitution_combine_mode, m1->restitution_combine_mode);
  // A material without friction has none with anything.
  const bool frictionless = ((m0->flags | m1->flags) & KitMaterialFlag::kDisableFriction) != 0;
  // Bullet's point has a single sliding friction, and the dynamic value feeds it; static friction
  // plays no part here.
  point.m_combinedFriction = frictionless ? 0.0f : Combine(friction, m0->dynamic_friction, m1->dynamic_friction);
  point.m_combinedRestitution = Combine(restitution, m0->restitution, m1->restitution);
  const std::optional<KitSpringDesc> k0 = ContactSpring(*m0), k1 = ContactSpring(*m1);
  if (!k0 && !k1) return;
  // With a spring on one side only, its values are used unchanged, as if the other side were
  // rigid.
  KitSpringDesc k = k0 ? *k0 : *k1;
  // Springs of 100 and 300 give 100 * 300 / 400 = 75, softer than either. A zero on one side makes
  // that term zero.
  if (k0 && k1) k = {Series(k0->spring, k1->spring), Series(k0->damper, k1->damper), 0.0f};
  // Needed again after combining: a material with spring 100 and damper 0 against one with spring
  // 0 and damper 5 passes both earlier checks, yet gives 0 and 0 in series.
  if (!(k.spring > 0.0f || k.damper > 0.0f)) return;
  // Bullet's solver reads the two fields below only when this flag is set on the point.
  point.m_contactPointFlags |= BT_CONTACT_FLAG_CONTACT_STIFFNESS_DAMPING;
  point.m_combinedContactStiffness1 = k.spring;
  point.m_combinedContactDamping1 = k.damper;
}

KitMaterialObject* FindMaterial(uint32_t material, const char* call) {
  return KitObjectGet<KitMaterialObject>(material, KitObjectKind::kMaterial, call);
}

uint32_t KitSceneCreateMaterial(uint32_t scene, const KitMaterialDesc& desc) {
  KitLock lock;
  // Recorded before any check, so refused calls are in the record too. A missing spring is written
  // as three zeros, which keeps the number of values the same.
  KitRecordCall("SceneCreateMaterial", scene,
                {desc.dynamic_friction, desc.static_friction, desc.restitution, desc.dynamic_friction_v,
                 desc.static_friction_v, desc.dir_of_anisotropy.x, desc.dir_of_anisotropy.y, desc.dir_of_anisotropy.z,
                 double(desc.flags), double(desc.friction_combine_mode), double(desc.restitution_combine_mode),
                 desc.spring ? desc.spring->spring : 0.0, desc.spring ? desc.spring->damper : 0.0,
                 desc.spring ? desc.spring->target_value : 0.0});
  KitSceneObject* s = FindScene(scene, "SceneCreateMaterial");
  if (s == nullptr) return 0;
  // The last index handed out is 65535. Released slots count towards the limit, since the table
  // never shrinks on release.
  if (s->materials.size() > 0xFFFF) {
    ORVIX_LOG_WARN(KitLog(), "SceneCreateMaterial: the scene has 65536 materials");
    return 0;
  }
  auto material = std::make_unique<KitMaterialObject>();
  material->scene = scene;
  material->index = uint32_t(s->materials.size());
  material->desc = desc;
  // Taken before the move empties the unique_ptr. The table keeps this plain pointer and does not
  // own the material.
  KitMaterialObject* raw = material.get();
  const uint32_t handle = KitObjectAdd(KitObjectKind::kMaterial, std::move(material));
  // The table grows only once a handle exists, and under the same lock, so the index stored above
  // matches the slot filled here.
  if (handle != 0) s->materials.push_back({handle, raw});
  return handle;
}

void KitSceneReleaseMaterial(uint32_t scene, uint32_t material) {
  KitLock lock;
  KitRecordCall("SceneReleaseMaterial", scene, {double(material)});
  KitSceneObject* s = FindScene(scene, "SceneReleaseMaterial");
  KitMaterialObject* m = FindMaterial(material, "SceneReleaseMaterial");
  if (s == nullptr || m == nullptr || m->scene != scene || m->index == 0) return;  // the default material stays
  // The slot is cleared, not erased, so later materials keep their indices. This comes before the
  // removal so that the table holds no pointer to a removed object.
  s->materials[m->index] = {};
  KitObjectRemove(material);
}

uint32_t KitSceneGetMaterialFromIndex(uint32_t scene, uint32_t index) {
  KitLock lock;
  KitRecordCall("SceneGetMaterialFromIndex", scene, {double(index)});
  const KitSceneObject* s = FindScene(scene, "SceneGetMaterialFromIndex");
  return s != nullptr && index < s->materials.size() ? s->materials[index].handle : 0;
}

// Counts slots, released ones included, so it serves as the upper bound for a walk over indices.
uint32_t KitSceneGetNbMaterials(uint32_t scene) {
  KitLock lock;
  const KitSceneObject* s = FindScene(scene, "SceneGetNbMaterials");
  return s != nullptr ? uint32_t(s->materials.size()) : 0;
}

// An unknown handle gives 0, which is also the default material's index.
uint32_t KitMaterialGetMaterialIndex(uint32_t material) {
  KitLock lock;
  const KitMaterialObject* m = FindMaterial(material, "MaterialGetMaterialIndex");
  return m != nullptr ? m->index : 0;
}

namespace {
// Shared path of the setters: lock, record, look up, then write. The value is passed only for the
// record; the change function carries its own copy of what to write or refers to the caller's.
template <typename F>
void ChangeMaterial(uint32_t material, const char* call, double value, F change) {
  KitLock lock;
  KitRecordCall(call, material, {value});
  if (KitMaterialObject* m = FindMaterial(material, call)) change(m->desc);
}
// Shared path of the getters, which are not recorded. T appears only as the return type, so
// callers must name it; an unknown material reads as T's zero.
template <typename T, typename F>
T ReadMaterial(uint32_t material, const char* call, F read) {
  KitLock lock;
  const KitMaterialObject* m = FindMaterial(material, call);
  return m != nullptr ? read(m->desc) : T{};
}
}  // namespace

void KitMaterialSetStaticFriction(uint32_t material, float value) {
  ChangeMaterial(material, "MaterialSetStaticFriction", value, [&](KitMaterialDesc& d) { d.static_friction = value; });
}
void KitMaterialSetDynamicFriction(uint32_t material, float value) {
  ChangeMaterial(material, "MaterialSetDynamicFriction", value,
                 [&](KitMaterialDesc& d) { d.dynamic_friction = value; });
}
void KitMaterialSetRestitution(uint32_t material, float value) {
  ChangeMaterial(material, "MaterialSetRestitution", value, [&](KitMaterialDesc& d) { d.restitution = value; });
}
// The mode is stored unchecked. Since contacts take the higher number of the two, a large unlisted
// value wins over the other material's mode and then averages.
void KitMaterialSetFrictionCombineMode(uint32_t material, uint32_t mode) {
  ChangeMaterial(material, "MaterialSetFrictionCombineMode", mode,
                 [&](KitMaterialDesc& d) { d.friction_combine_mode = mode; });
}
void KitMaterialSetRestitutionCombineMode(uint32_t material, uint32_t mode) {
  ChangeMaterial(material, "MaterialSetRestitutionCombineMode", mode,
                 [&](KitMaterialDesc& d) { d.restitution_combine_mode = mode; });
}
// Replaces the whole set of flags; to change one, read the others first. The spring-contact flag
// has an effect only if the material also holds a spring, which none of these setters write.
void KitMaterialSetFlags(uint32_t material, uint32_t flags) {
  ChangeMaterial(material, "MaterialSetFlags", flags, [&](KitMaterialDesc& d) { d.flags = flags; });
}
float KitMaterialGetStaticFriction(uint32_t material) {
  return ReadMaterial<float>(material, "MaterialGetStaticFriction",
                             [](const KitMaterialDesc& d) { return d.static_friction; });
}
float KitMaterialGetDynamicFriction(uint32_t material) {
  return ReadMaterial<float>(material, "MaterialGetDynamicFriction",
                             [](const KitMaterialDesc& d) { return d.dynamic_friction; });
}
float KitMaterialGetRestitution(uint32_t material) {
  return ReadMaterial<float>(material, "MaterialGetRestitution",
                             [](const KitMaterialDesc& d) { return d.restitution; });
}
uint32_t KitMaterialGetFrictionCombineMode(uint32_t material) {
  return ReadMaterial<uint32_t>(material, "MaterialGetFrictionCombineMode",
                                [](const KitMaterialDesc& d) { return d.friction_combine_mode; });
}
uint32_t KitMaterialGetFlags(uint32_t material) {
  return ReadMaterial<uint32_t>(material, "MaterialGetFlags", [](const KitMaterialDesc& d) { return d.flags; });
}

}  // namespace orvix::physics
