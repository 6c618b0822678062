// What a material pass needs to set a draw up on the render device fixture: the shader cache's
// engine, the sample title's material shader sources in a game folder, the compile profiles and
// the two shader key tables held as the render core holds them. Every key a pass is handed then
// finds or compiles its shaders; BoundKey reads the key of the entry each table chose last, which
// is the shader the pass bound, or, once WatchBinds has hooked the device's binds, the key of the
// entry whose shader the device holds.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/movie_threads.h"
#include "game/render/batches/batch_tables.h"
#include "game/render/batches/material_pass.h"
#include "game/render/batches/shader_defines.h"
#include "game/render/batches/shader_key_table.h"
#include "game/render/device_record.h"
#include "game/render/device_shader_tables.h"
#include "game/render/gpu_buffer.h"
#include "game/render/render_engine.h"
#include "game/render/shader_compile.h"
#include "game/render/shader_keys.h"
#include "tests/support/game_folder.h"
#include "orvix/console/graphics_probes.h"
#include "tools/disc_image/sample_shaders.h"

namespace tarn::render::test {

class MaterialPassTables {
 public:
  // Made after the device fixture's set-up, given back before its tear-down.
  MaterialPassTables() {
    watching_ = false;
    folder_ = std::make_unique<orvix::test::GameFolder>();
    folder_->Write(std::string(tools::kSampleMaterialVertexShaderPath),
                   {tools::kSampleMaterialVertexShader.begin(), tools::kSampleMaterialVertexShader.end()});
    folder_->Write(std::string(tools::kSampleMaterialPixelShaderPath),
                   {tools::kSampleMaterialPixelShader.begin(), tools::kSampleMaterialPixelShader.end()});
    ShaderTextsInit();
    ShaderDefineStringsStaticInit();
    *g_shader_source_dump_switch = 0;
    *g_shader_listing_dump_switch = 0;
    *g_vertex_shader_profile_id = 3;  // "vs_3_0"
    *g_pixel_shader_profile_id = 12;  // "ps_3_0"
    g_device_shader_tables->light_count_limit = 4;
    *g_vertex_shader_count_limit = 4;
    *g_vertex_define_selector = 2;
    *g_pixel_define_selector = 7;
    core::MovieLocksStaticInit();  // the engine starts the movie threads
    EngineInit();
    EXPECT_NE(*g_engine, 0u);
    MaterialPassStaticInit();
    *g_lighting_mode_word = 1;
    *g_renderer_pixel_shader_off = 0;
    // As the render core's start-up makes them: empty, holding one reference.
    for (auto& table : g_batch_tables) {
      *table = RecordHeader20Create();
      EXPECT_NE(*table, 0u);
      if (*table != 0) core::GuestRef<ShaderKeyTable>(*table).reference_count = 1;
    }
  }
  ~MaterialPassTables() {
    if (*g_batch_tables[kVertexShaderTable] != 0) VertexShaderTableRelease(*g_batch_tables[kVertexShaderTable]);
    if (*g_batch_tables[kPixelShaderTable] != 0) PixelShaderTableRelease(*g_batch_tables[kPixelShaderTable]);
    for (auto& table : g_batch_tables) *table = 0;
    EngineShutdown();
    if (g_shader_define_list->elements != 0u) core::HeapFreeLocked(g_shader_define_list->elements);
    *g_shader_define_list = {0, 0, 0};
    folder_.reset();
  }
  MaterialPassTables(const MaterialPassTables&) = delete;
  MaterialPassTables& operator=(const MaterialPassTables&) = delete;

  // The stored key of the entry that table kind found last (a lookup that hits the table's
  // previous entry leaves it as it is), or, when watching, of the entry whose shader is bound;
  // {0, 0} for none.
  static ShaderKey BoundKey(uint32_t kind) {
    const uint32_t table = *g_batch_tables[kind];
    if (table == 0) return ShaderKey{0u, 0u};
    const ShaderKeyTable& t = core::GuestRef<ShaderKeyTable>(table);
    if (watching_) return KeyOfShader(kind, bound_[kind]);
    if (t.count == 0 || t.recent >= t.count) return ShaderKey{0u, 0u};
    return core::GuestRef<ShaderKey>(ShaderKeyTableKey(t, t.recent));
  }
  // The stored key of the entry of table kind whose shader is shader (a device's shader object);
  // {0, 0} for none.
  static ShaderKey KeyOfShader(uint32_t kind, uint32_t shader) {
    const uint32_t table = *g_batch_tables[kind];
    if (table == 0 || shader == 0) return ShaderKey{0u, 0u};
    const ShaderKeyTable& t = core::GuestRef<ShaderKeyTable>(table);
    for (uint32_t i = 0; i < t.count; ++i) {
      const uint32_t record = ShaderKeyTableShader(table, i);
      if (record != 0 && core::GuestRef<GpuBufferRecord>(record).resource == shader) {
        return core::GuestRef<ShaderKey>(ShaderKeyTableKey(t, i));
      }
    }
    return ShaderKey{0u, 0u};
  }
  // Adds the bind hooks to hooks (installed by the caller) and forgets what was bound.
  static void WatchBinds(orvix::console::GpuProbeHooks& hooks) {
    using orvix::console::Register;
    hooks.bind_vertex_shader = [](Register&, Register& shader) { bound_[kVertexShaderTable] = shader.u32; };
    hooks.bind_pixel_shader = [](Register&, Register& shader) { bound_[kPixelShaderTable] = shader.u32; };
    ForgetBinds();
    watching_ = true;
  }
  // From here BoundKey answers for the binds that follow only.
  static void ForgetBinds() { bound_[kVertexShaderTable] = bound_[kPixelShaderTable] = 0; }

 private:
  std::unique_ptr<orvix::test::GameFolder> folder_;
  inline static bool watching_ = false;
  inline static uint32_t bound_[2] = {};
};

}  // namespace tarn::render::test
