// The material pass shaders of the sample title's data, compiled at run time with the defines of
// each variant.
#pragma once

#include <string_view>

namespace tarn::tools {

// Relative to the disc folder: make_disc_image joins it to that folder, and an absolute path on
// the right of such a join would replace the folder and put the file outside the tree. WriteText
// creates the shaders folder on the way. Packing then splits the path at the slash into a folder
// and a file entry, both spelled as here, so each part must be non-empty and storable as Latin-1.
inline constexpr std::string_view kSampleMaterialVertexShaderPath = "shaders/material_vs.hlsl";
// Has to differ from the vertex shader's path by more than case. WriteText truncates the file it
// opens, so with one shared path only the pixel shader, written second, would remain. Two names
// that differ in case alone fold to the same key, and Writer::Insert throws when the second is
// packed. Sharing the folder is no problem, as Insert reuses a folder it already has.
inline constexpr std::string_view kSampleMaterialPixelShaderPath = "shaders/material_ps.hlsl";

// The position steps depend on their order: dequantising, then skinning, then the view, then the
// projection. Each palette slot spans three registers, so slot 2 reads skin[6] to skin[8] and slot
// 11 ends at skin[35]. PASS_DIRECTIONAL needs a numeric value, because it also becomes the first
// point light's slot: with 1, the point light is read from slot 1. A falloff of x = -0.1 and y = 1
// gives 0.5 at distance 5. A missing normal is recognised by a squared length under 0.5, so real
// normals should be near unit length. PASS_MATERIAL with PASS_LIT makes k 0.4375, which adds about
// 0.027 to the shade.
inline constexpr std::string_view kSampleMaterialVertexShader = R"hlsl(// Material pass vertex shader: the key's defines pick the variant; each one adds its own step
// to the shade so that variants differ.
// The scene's matrices as the object draw sets them, transposed: the projection in c0 to c3, the
// object's world-view in c4 to c7. The lights' registers are those the material pass writes.
float4 row0 : register(c0);
float4 row1 : register(c1);
float4 row2 : register(c2);
float4 row3 : register(c3);
float4 world_view0 : register(c4);
float4 world_view1 : register(c5);
float4 world_view2 : register(c6);
float4 world_view3 : register(c7);
// The skin palette: three registers a slot, the slot's matrix's columns (a skinned part's draw
// binds it); a part on one of its skeleton's nodes has that node's matrix in the first slot. All
// twelve slots are declared: the program's literals go past them, where no slot is written.
float4 skin[36] : register(c198);
// The pass's vertex lights, a slot each, the directional ones first (their view-space position,
// direction of travel, colour and linear falloff), and the light cube it sums (c180 to c185): the
// light travelling along +x, -x, +y, -y, +z and -z.
float4 light_position[8] : register(c100);
float4 light_direction[8] : register(c120);
float4 light_colour[8] : register(c140);
float4 light_falloff[8] : register(c160);
float4 cube_px : register(c180);
float4 cube_nx : register(c181);
float4 cube_py : register(c182);
float4 cube_ny : register(c183);
float4 cube_pz : register(c184);
float4 cube_down : register(c185);
// A quantised mesh's centre and scale (its draw key's quantised bit gives VS_KEY_0400).
float4 dequant : register(c35);
struct VIn {
  float4 pos : POSITION;
  float3 normal : NORMAL;
  float2 uv : TEXCOORD0;
#ifdef VS_BLEND_TWO
  float2 weights : BLENDWEIGHT;  // the vertex's share of each of its two slots
  float2 slots : BLENDINDICES;   // its two palette slots
#endif
};
struct VOut { float4 pos : POSITION; float2 uv : TEXCOORD0; float4 shade : COLOR0; };
VOut main(VIn i) {
  VOut o;
  float4 pos = i.pos;
#ifdef VS_KEY_0400
  // Signed components about the centre, each times its own scale and the mesh's, over 32767 squared.
  pos = float4(dequant.xyz + i.pos.xyz * (i.pos.w * dequant.w / (32767.0 * 32767.0)), 1.0);
#endif
  float3 normal = i.normal;
#ifdef VS_BLEND_ONE
  pos = float4(dot(pos, skin[0]), dot(pos, skin[1]), dot(pos, skin[2]), 1.0);
#endif
#ifdef VS_BLEND_TWO
  // Each slot's transform of the vertex, weighted; the normal turned alike.
  int a = (int)i.slots.x * 3, b = (int)i.slots.y * 3;
  float3 from_a = float3(dot(pos, skin[a]), dot(pos, skin[a + 1]), dot(pos, skin[a + 2]));
  float3 from_b = float3(dot(pos, skin[b]), dot(pos, skin[b + 1]), dot(pos, skin[b + 2]));
  pos = float4(from_a * i.weights.x + from_b * i.weights.y, 1.0);
  normal = float3(dot(normal, skin[a].xyz), dot(normal, skin[a + 1].xyz), dot(normal, skin[a + 2].xyz)) * i.weights.x +
           float3(dot(normal, skin[b].xyz), dot(normal, skin[b + 1].xyz), dot(normal, skin[b + 2].xyz)) * i.weights.y;
#endif
  float4 view = float4(dot(pos, world_view0), dot(pos, world_view1), dot(pos, world_view2),
                      dot(pos, world_view3));
  o.pos = float4(dot(view, row0), dot(view, row1), dot(view, row2), dot(view, row3));
  o.uv = i.uv;
  float k = 0.0;
#ifdef VS_MODE
  k += VS_MODE * 0.001;
#endif
#ifdef PASS_MATERIAL
  k += 0.015625;
#endif
#ifdef PASS_PAST_LIMIT
  k += 0.031250;
#endif
#ifdef PASS_OPT_8000000
  k += 0.046875;
#endif
#ifdef PASS_LIGHT_SUM
  k += 0.062500;
#endif
#ifdef PASS_OPT_1000
  k += 0.078125;
#endif
#ifdef PASS_OPT_800
  k += 0.093750;
#endif
#ifdef PASS_NO_VERTEX_SIDE
  k += 0.109375;
#endif
#ifdef PASS_LIGHT_LIMIT
  k += PASS_LIGHT_LIMIT * 0.125000;
#endif
#ifdef PASS_LIMIT_FLAGGED
  k += 0.140625;
#endif
#ifdef PASS_DIRECTIONAL
  k += PASS_DIRECTIONAL * 0.156250;
#endif
#ifdef PASS_POINT
  k += PASS_POINT * 0.171875;
#endif
#ifdef PASS_SPOT
  k += PASS_SPOT * 0.187500;
#endif
#ifdef PASS_LOCAL_LIGHTS
  k += 0.203125;
#endif
#ifdef PASS_OPT_1000000
  k += 0.218750;
#endif
#ifdef PASS_OPT_10000000
  k += 0.234375;
#endif
#ifdef PASS_OPT_20000000
  k += 0.250000;
#endif
#ifdef PASS_OPT_40000000
  k += 0.265625;
#endif
#ifdef PASS_OPT_40000000_P
  k += 0.281250;
#endif
#ifdef PASS_SPECIAL_LIGHT
  k += 0.296875;
#endif
#ifdef PASS_SPECIAL_SHADOW
  k += 0.312500;
#endif
#ifdef PASS_OPT_W1_100
  k += PASS_OPT_W1_100 * 0.328125;
#endif
#ifdef PASS_PLAIN
  k += 0.343750;
#endif
#ifdef PASS_OPT_W1_1
  k += 0.359375;
#endif
#ifdef PASS_OPT_W1_20000
  k += 0.375000;
#endif
#ifdef PASS_OPT_W1_40000
  k += 0.390625;
#endif
#ifdef PASS_OPT_400000
  k += 0.406250;
#endif
#ifdef PASS_LIT
  k += 0.421875;
#endif
#ifdef PASS_LIT_SPECIAL
  k += 0.437500;
#endif
#ifdef PASS_SMALL_VALUE
  k += PASS_SMALL_VALUE * 0.453125;
#endif
#ifdef PASS_OPT_2000
  k += 0.468750;
#endif
  // A face takes the cube's light that travels against its normal, each axis by its share of the
  // normal, and a directional light by the cosine between them. A mesh without normals takes what
  // falls from above, the light on a face turned up, and half of a directional light. A point light
  // adds its colour by its falloff alone.
  float3 n = normal;
  float3 n2 = n * n;
  bool has_normal = n2.x + n2.y + n2.z > 0.5;
  float3 lit = float3(1.0, 1.0, 1.0);
#ifdef PASS_LIGHT_SUM
  lit = cube_down.rgb;
  if (has_normal) {
    lit = n2.x * (n.x > 0.0 ? cube_nx.rgb : cube_px.rgb) + n2.y * (n.y > 0.0 ? cube_ny.rgb : cube_py.rgb) +
          n2.z * (n.z > 0.0 ? cube_down.rgb : cube_pz.rgb);
  }
#endif
  int point_slot = 0;
#ifdef PASS_DIRECTIONAL
  float3 view_normal = float3(dot(n, world_view0.xyz), dot(n, world_view1.xyz), dot(n, world_view2.xyz));
  float facing = has_normal ? saturate(-dot(view_normal, light_direction[0].xyz)) : 0.5;
  lit = lit + light_colour[0].rgb * facing;
  point_slot = PASS_DIRECTIONAL;
#endif
#ifdef PASS_POINT
  float3 to_light = light_position[point_slot].xyz - view.xyz;
  float falloff = saturate(light_falloff[point_slot].x * sqrt(dot(to_light, to_light)) + light_falloff[point_slot].y);
  lit = lit + light_colour[point_slot].rgb * falloff;
#endif
  // The variant's mark stays small, so that the light shows.
  o.shade = float4(lit, 1.0) + k * 0.0625;
  return o;
}
)hlsl";

// Its inputs must keep the semantics the vertex shader writes, TEXCOORD0 for uv and COLOR0 for the
// shade. With a shade of 1, no tint and a texel of 0.5, the colour is 0.6 * 0.5 = 0.3. The clamp
// comes before the texture, so a lit colour of 1.5 counts as 1 and a texel of 0.8 stays 0.8. The
// variant's mark is added after the texture and thus shows even on a black texel. pixel_lights
// stays 0 unless a point, spot or directional define is set, and it counts only under PASS_LIT, so
// that define alone adds no light, just its step in k.
inline constexpr std::string_view kSampleMaterialPixelShader = R"hlsl(// Material pass pixel shader: the key's defines pick the variant; each one adds its own step to
// the colour so that variants differ.
float4 tint : register(c0);
float4 light_colour : register(c140);  // the pass's first pixel light
sampler2D base_texture : register(s0);
float4 main(float2 uv : TEXCOORD0, float4 shade : COLOR0) : COLOR0 {
  float k = 0.0;
#ifdef PS_MODE
  k += PS_MODE * 0.001;
#endif
#ifdef PASS_MATERIAL
  k += 0.015625;
#endif
#ifdef PASS_PAST_LIMIT
  k += 0.031250;
#endif
#ifdef PASS_OPT_8000000
  k += 0.046875;
#endif
#ifdef PASS_LIGHT_SUM
  k += 0.062500;
#endif
#ifdef PASS_OPT_1000
  k += 0.078125;
#endif
#ifdef PASS_OPT_800
  k += 0.093750;
#endif
#ifdef PASS_NO_VERTEX_SIDE
  k += 0.109375;
#endif
#ifdef PASS_LIGHT_LIMIT
  k += PASS_LIGHT_LIMIT * 0.125000;
#endif
#ifdef PASS_LIMIT_FLAGGED
  k += 0.140625;
#endif
#ifdef PASS_DIRECTIONAL
  k += PASS_DIRECTIONAL * 0.156250;
#endif
#ifdef PASS_POINT
  k += PASS_POINT * 0.171875;
#endif
#ifdef PASS_SPOT
  k += PASS_SPOT * 0.187500;
#endif
#ifdef PASS_LOCAL_LIGHTS
  k += 0.203125;
#endif
#ifdef PASS_OPT_1000000
  k += 0.218750;
#endif
#ifdef PASS_OPT_10000000
  k += 0.234375;
#endif
#ifdef PASS_OPT_20000000
  k += 0.250000;
#endif
#ifdef PASS_OPT_40000000
  k += 0.265625;
#endif
#ifdef PASS_OPT_40000000_P
  k += 0.281250;
#endif
#ifdef PASS_SPECIAL_LIGHT
  k += 0.296875;
#endif
#ifdef PASS_SPECIAL_SHADOW
  k += 0.312500;
#endif
#ifdef PASS_OPT_W1_100
  k += PASS_OPT_W1_100 * 0.328125;
#endif
#ifdef PASS_PLAIN
  k += 0.343750;
#endif
#ifdef PASS_OPT_W1_1
  k += 0.359375;
#endif
#ifdef PASS_OPT_W1_20000
  k += 0.375000;
#endif
#ifdef PASS_OPT_W1_40000
  k += 0.390625;
#endif
#ifdef PASS_OPT_400000
  k += 0.406250;
#endif
#ifdef PASS_LIT
  k += 0.421875;
#endif
#ifdef PASS_LIT_SPECIAL
  k += 0.437500;
#endif
#ifdef PASS_SMALL_VALUE
  k += PASS_SMALL_VALUE * 0.453125;
#endif
#ifdef PASS_OPT_2000
  k += 0.468750;
#endif
  // The material's colour over a neutral base of the sample's own, so that a material without one
  // shows its texture's own colours.
  float4 base = tint + float4(0.6, 0.6, 0.6, 0.0);
  float4 c = shade * base;
  // The first pixel light's colour, in a variant with pixel lights.
  float pixel_lights = 0.0;
#ifdef PASS_POINT
  pixel_lights = 1.0;
#endif
#ifdef PASS_SPOT
  pixel_lights = 1.0;
#endif
#ifdef PASS_DIRECTIONAL
  pixel_lights = 1.0;
#endif
#ifdef PASS_LIT
  c.rgb = c.rgb + base.rgb * light_colour.rgb * pixel_lights;
#endif
  // The texture of the material's first stage (a movie shows through it) over the colour, kept
  // below one so that the texture's own colours show.
  c.rgb = saturate(c.rgb) * tex2D(base_texture, uv).rgb;
  return c + k * 0.0625;
}
)hlsl";

}  // namespace tarn::tools
