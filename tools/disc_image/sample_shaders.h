// The material pass shaders of the sample title's data, compiled at run time with the defines of
// each variant.
#pragma once

#include <string_view>

namespace tarn::tools {

inline constexpr std::string_view kSampleMaterialVertexShaderPath = "shaders/material_vs.hlsl";
inline constexpr std::string_view kSampleMaterialPixelShaderPath = "shaders/material_ps.hlsl";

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
// The node matrix of a part on a skeleton's node (its columns), with a node matrix bound.
float4 node0 : register(c20);
float4 node1 : register(c21);
float4 node2 : register(c22);
// The pass's first vertex light (its view-space position, colour and linear falloff) and the last
// vector of the light cube it sums (c180 to c185, one vector a direction): what travels down.
float4 point_position : register(c100);
float4 point_colour : register(c140);
float4 point_falloff : register(c160);
float4 cube_down : register(c185);
// A quantised mesh's centre and scale (its draw key's quantised bit gives VS_KEY_0400).
float4 dequant : register(c35);
struct VIn { float4 pos : POSITION; float3 normal : NORMAL; float2 uv : TEXCOORD0; };
struct VOut { float4 pos : POSITION; float2 uv : TEXCOORD0; float4 shade : COLOR0; };
VOut main(VIn i) {
  VOut o;
  float4 pos = i.pos;
#ifdef VS_KEY_0400
  // Signed components about the centre, each times its own scale and the mesh's, over 32767 squared.
  pos = float4(dequant.xyz + i.pos.xyz * (i.pos.w * dequant.w / (32767.0 * 32767.0)), 1.0);
#endif
#ifdef VS_BLEND_ONE
  pos = float4(dot(pos, node0), dot(pos, node1), dot(pos, node2), 1.0);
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
  // The sample's meshes carry no normals: the cube's vector of what falls from above (the light on
  // a face turned up) stands for the light around the object, and a point light adds its colour by
  // its falloff alone.
  float3 lit = float3(1.0, 1.0, 1.0);
#ifdef PASS_LIGHT_SUM
  lit = cube_down.rgb;
#endif
#ifdef PASS_POINT
  float3 to_light = point_position.xyz - view.xyz;
  float falloff = saturate(point_falloff.x * sqrt(dot(to_light, to_light)) + point_falloff.y);
  lit = lit + point_colour.rgb * falloff;
#endif
  // The variant's mark stays small, so that the light shows.
  o.shade = float4(lit, 1.0) + k * 0.0625;
  return o;
}
)hlsl";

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
  float4 base = tint + float4(0.85, 0.85, 0.85, 0.0);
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
