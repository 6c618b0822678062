#include <metal_stdlib>
using namespace metal;
// vertex float4 commented_out(uint v [[vertex_id]]) {}
struct VsOut { float4 position [[position]]; };
vertex VsOut entry_vn(uint vertex_index [[vertex_id]]) { VsOut o; o.position = float4(0); return o; }
fragment vec<float, 4> shade(VsOut in [[stage_in]], constant float4& tint [[buffer(0)]]) { return tint; }
[[kernel]] void attribute_form(uint2 p [[thread_position_in_grid]]) {}
kernel void declared_only(uint2 p [[thread_position_in_grid]]);
static float helper(float x) { return x * 2.0; }
const char* text = "kernel void not_code(";
