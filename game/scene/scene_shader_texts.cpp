// The scene and map draws' shader texts, as the game's data holds them. Register use: c0-c3 the
// screen-space matrix of the quads and overlays (screen pixels to clip space), c4-c7 the view's
// viewProjectionT (one column a register), c8 on the draw's own values; the camera constants of
// MapCameraMatrices at kVsRegCameraPosition and kVsRegCameraAxes. Pixel programs: s0 and s1 the
// draw's textures, c3 the map draws' fill colour.
#include "game/scene/scene_shaders.h"

namespace tarn::scene {
namespace {

#define TARN_VIEW_COLUMNS                                                       \
  "float4 vp0 : register(c4);\nfloat4 vp1 : register(c5);\n"                  \
  "float4 vp2 : register(c6);\nfloat4 vp3 : register(c7);\n"                  \
  "float4 ToClip(float4 p) {\n"                                               \
  "  return float4(dot(p, vp0), dot(p, vp1), dot(p, vp2), dot(p, vp3));\n}\n"
#define TARN_SCREEN_COLUMNS                                                     \
  "float4 sm0 : register(c0);\nfloat4 sm1 : register(c1);\n"                  \
  "float4 sm2 : register(c2);\nfloat4 sm3 : register(c3);\n"                  \
  "float4 ToScreen(float4 p) {\n"                                             \
  "  return float4(dot(p, sm0), dot(p, sm1), dot(p, sm2), dot(p, sm3));\n}\n"

// The interface's vertices are 16-bit integers: pixels, the depth times 32,768 and the texture
// coordinates times 1,024.
#define TARN_INTERFACE_POSITION                                                 \
  "float4 InterfacePosition(float4 p) {\n"                                    \
  "  return float4(p.xy, p.z * (1.0 / 32768.0), p.w);\n}\n"

constexpr const char* kVertexTexts[kSceneShaderBCount] = {
    // 0: effect parts.
    TARN_VIEW_COLUMNS
    "struct Out { float4 position : POSITION; float4 colour : COLOR0; float2 uv : TEXCOORD0; };\n"
    "Out main(float4 p : POSITION, float4 colour : COLOR0, float2 uv : TEXCOORD0) {\n"
    "  Out o;\n  o.position = ToClip(p);\n  o.colour = colour;\n  o.uv = uv;\n  return o;\n}\n",
    // 1: depth only.
    TARN_VIEW_COLUMNS
    "float4 main(float4 p : POSITION) : POSITION { return ToClip(p); }\n",
    // 2: a box scaled by c8 and moved by c9.
    TARN_VIEW_COLUMNS
    "float4 scale : register(c8);\nfloat4 offset : register(c9);\n"
    "float4 main(float4 p : POSITION) : POSITION {\n"
    "  return ToClip(float4(p.xyz * scale.xyz + offset.xyz, 1.0));\n}\n",
    // 3: lit by one light: direction c10, ambient c11, colour c12.
    TARN_VIEW_COLUMNS
    "float4 light_direction : register(c10);\nfloat4 ambient : register(c11);\n"
    "float4 light_colour : register(c12);\n"
    "struct Out { float4 position : POSITION; float4 colour : COLOR0; float2 uv : TEXCOORD0; };\n"
    "Out main(float4 p : POSITION, float4 n : NORMAL, float2 uv : TEXCOORD0) {\n"
    "  Out o;\n  o.position = ToClip(p);\n"
    "  o.colour = ambient + light_colour * saturate(dot(n.xyz, -light_direction.xyz));\n"
    "  o.uv = uv;\n  return o;\n}\n",
    // 4: vertex colour tinted by c8.
    TARN_VIEW_COLUMNS
    "float4 tint : register(c8);\n"
    "struct Out { float4 position : POSITION; float4 colour : COLOR0; };\n"
    "Out main(float4 p : POSITION, float4 colour : COLOR0) {\n"
    "  Out o;\n  o.position = ToClip(p);\n  o.colour = colour * tint;\n  return o;\n}\n",
    // 5: texture coordinates through the two rows of a texture transform, c8 and c9.
    TARN_VIEW_COLUMNS
    "float4 uv_row0 : register(c8);\nfloat4 uv_row1 : register(c9);\n"
    "struct Out { float4 position : POSITION; float4 colour : COLOR0; float2 uv : TEXCOORD0; };\n"
    "Out main(float4 p : POSITION, float4 colour : COLOR0, float2 uv : TEXCOORD0) {\n"
    "  Out o;\n  o.position = ToClip(p);\n  o.colour = colour;\n"
    "  float4 t = float4(uv, 0.0, 1.0);\n  o.uv = float2(dot(t, uv_row0), dot(t, uv_row1));\n  return o;\n}\n",
    // 6: the frame overlay's coloured shapes.
    TARN_SCREEN_COLUMNS
    "struct Out { float4 position : POSITION; float4 colour : COLOR0; };\n"
    "Out main(float4 p : POSITION, float4 colour : COLOR0) {\n"
    "  Out o;\n  o.position = ToScreen(p);\n  o.colour = colour;\n  return o;\n}\n",
    // 7: the interface's untextured quads (its overlay and run lines).
    TARN_SCREEN_COLUMNS TARN_INTERFACE_POSITION
    "struct Out { float4 position : POSITION; float4 colour : COLOR0; };\n"
    "Out main(float4 p : POSITION, float4 colour : COLOR0) {\n"
    "  Out o;\n  o.position = ToScreen(InterfacePosition(p));\n  o.colour = colour;\n  return o;\n}\n",
    // 8: the textured screen quad.
    TARN_SCREEN_COLUMNS
    "struct Out { float4 position : POSITION; float2 uv : TEXCOORD0; };\n"
    "Out main(float4 p : POSITION, float2 uv : TEXCOORD0) {\n"
    "  Out o;\n  o.position = ToScreen(p);\n  o.uv = uv;\n  return o;\n}\n",
    // 9: the interface's images and text: coloured, textured quads.
    TARN_SCREEN_COLUMNS TARN_INTERFACE_POSITION
    "struct Out { float4 position : POSITION; float4 colour : COLOR0; float2 uv : TEXCOORD0; };\n"
    "Out main(float4 p : POSITION, float4 colour : COLOR0, float2 uv : TEXCOORD0) {\n"
    "  Out o;\n  o.position = ToScreen(InterfacePosition(p));\n  o.colour = colour;\n"
    "  o.uv = uv * (1.0 / 1024.0);\n  return o;\n}\n",
    // 10: the map's 56-byte quad vertices: colour and two texture coordinates.
    TARN_VIEW_COLUMNS
    "struct Out { float4 position : POSITION; float4 colour : COLOR0; float2 uv0 : TEXCOORD0;\n"
    "             float2 uv1 : TEXCOORD1; };\n"
    "Out main(float4 p : POSITION, float4 colour : COLOR0, float2 uv0 : TEXCOORD0, float2 uv1 : TEXCOORD1) {\n"
    "  Out o;\n  o.position = ToClip(p);\n  o.colour = colour;\n  o.uv0 = uv0;\n  o.uv1 = uv1;\n  return o;\n}\n",
    // 11: depth along the view's z column for the fog, in TEXCOORD1.
    TARN_VIEW_COLUMNS
    "float4 fog_range : register(c8);\n"
    "struct Out { float4 position : POSITION; float2 uv : TEXCOORD0; float2 fog : TEXCOORD1; };\n"
    "Out main(float4 p : POSITION, float2 uv : TEXCOORD0) {\n"
    "  Out o;\n  o.position = ToClip(p);\n  o.uv = uv;\n"
    "  o.fog = float2((o.position.w - fog_range.x) * fog_range.y, 0.0);\n  return o;\n}\n",
    // 12: the noise overlay: c8.xy offsets the first coordinate, c8.zw scales the second.
    TARN_SCREEN_COLUMNS
    "float4 noise : register(c8);\n"
    "struct Out { float4 position : POSITION; float2 uv0 : TEXCOORD0; float2 uv1 : TEXCOORD1; };\n"
    "Out main(float4 p : POSITION, float2 uv : TEXCOORD0) {\n"
    "  Out o;\n  o.position = ToScreen(p);\n  o.uv0 = uv + noise.xy;\n  o.uv1 = uv * noise.zw;\n  return o;\n}\n",
    // 13: markers laid flat along the camera's right and forward axes, c8.x their size.
    TARN_VIEW_COLUMNS
    "float4 camera_right : register(c13);\nfloat4 camera_forward : register(c14);\n"
    "float4 marker : register(c8);\n"
    "struct Out { float4 position : POSITION; float4 colour : COLOR0; float2 uv : TEXCOORD0; };\n"
    "Out main(float4 p : POSITION, float4 colour : COLOR0, float2 uv : TEXCOORD0) {\n"
    "  Out o;\n  float2 corner = (uv - 0.5) * marker.x;\n"
    "  float3 at = p.xyz + camera_right.xyz * corner.x + camera_forward.xyz * corner.y;\n"
    "  o.position = ToClip(float4(at, 1.0));\n  o.colour = colour;\n  o.uv = uv;\n  return o;\n}\n",
    // 14: the map's textured quads, one texture.
    TARN_VIEW_COLUMNS
    "struct Out { float4 position : POSITION; float4 colour : COLOR0; float2 uv : TEXCOORD0; };\n"
    "Out main(float4 p : POSITION, float4 colour : COLOR0, float2 uv : TEXCOORD0) {\n"
    "  Out o;\n  o.position = ToClip(p);\n  o.colour = colour;\n  o.uv = uv;\n  return o;\n}\n",
    // 15: the map's textured quads, two textures.
    TARN_VIEW_COLUMNS
    "struct Out { float4 position : POSITION; float4 colour : COLOR0; float2 uv0 : TEXCOORD0;\n"
    "             float2 uv1 : TEXCOORD1; };\n"
    "Out main(float4 p : POSITION, float4 colour : COLOR0, float2 uv0 : TEXCOORD0, float2 uv1 : TEXCOORD1) {\n"
    "  Out o;\n  o.position = ToClip(p);\n  o.colour = colour;\n  o.uv0 = uv0;\n  o.uv1 = uv1;\n  return o;\n}\n",
};

constexpr const char* kPixelTexts[kSceneShaderACount] = {
    // 0: the effect lists and the textured screen quad: texture times colour.
    "sampler2D s0 : register(s0);\n"
    "float4 main(float4 colour : COLOR0, float2 uv : TEXCOORD0) : COLOR0 { return tex2D(s0, uv) * colour; }\n",
    // 1: the frame overlay: its colour.
    "float4 main(float4 colour : COLOR0) : COLOR0 { return colour; }\n",
    // 2: one colour, c0.
    "float4 colour : register(c0);\nfloat4 main() : COLOR0 { return colour; }\n",
    // 3: the texture alone.
    "sampler2D s0 : register(s0);\n"
    "float4 main(float2 uv : TEXCOORD0) : COLOR0 { return tex2D(s0, uv); }\n",
    // 4: the texture tinted by c0.
    "sampler2D s0 : register(s0);\nfloat4 tint : register(c0);\n"
    "float4 main(float2 uv : TEXCOORD0) : COLOR0 { return tex2D(s0, uv) * tint; }\n",
    // 5: map quads, one texture, plus the fill colour.
    "sampler2D s0 : register(s0);\nfloat4 fill : register(c3);\n"
    "float4 main(float4 colour : COLOR0, float2 uv : TEXCOORD0) : COLOR0 {\n"
    "  return tex2D(s0, uv) * colour + fill;\n}\n",
    // 6: map quads, two textures, plus the fill colour.
    "sampler2D s0 : register(s0);\nsampler2D s1 : register(s1);\nfloat4 fill : register(c3);\n"
    "float4 main(float4 colour : COLOR0, float2 uv0 : TEXCOORD0, float2 uv1 : TEXCOORD1) : COLOR0 {\n"
    "  return tex2D(s0, uv0) * tex2D(s1, uv1) * colour + fill;\n}\n",
    // 7: depth passes: colour writes are off, the value is c0.
    "float4 value : register(c0);\nfloat4 main() : COLOR0 { return value; }\n",
    // 8: the colour with the texture's alpha.
    "sampler2D s0 : register(s0);\n"
    "float4 main(float4 colour : COLOR0, float2 uv : TEXCOORD0) : COLOR0 {\n"
    "  return float4(colour.xyz, colour.w * tex2D(s0, uv).w);\n}\n",
    // 9: two textures mixed by c0.x.
    "sampler2D s0 : register(s0);\nsampler2D s1 : register(s1);\nfloat4 mix : register(c0);\n"
    "float4 main(float2 uv0 : TEXCOORD0, float2 uv1 : TEXCOORD1) : COLOR0 {\n"
    "  return lerp(tex2D(s0, uv0), tex2D(s1, uv1), mix.x);\n}\n",
    // 10: the noise overlay: two noise fetches scaled by c1.
    "sampler2D s0 : register(s0);\nsampler2D s1 : register(s1);\nfloat4 strength : register(c1);\n"
    "float4 main(float2 uv0 : TEXCOORD0, float2 uv1 : TEXCOORD1) : COLOR0 {\n"
    "  return tex2D(s0, uv0) * tex2D(s1, uv1) * strength;\n}\n",
    // 11: map quads, one texture, highlighted by c1.
    "sampler2D s0 : register(s0);\nfloat4 highlight : register(c1);\nfloat4 fill : register(c3);\n"
    "float4 main(float4 colour : COLOR0, float2 uv : TEXCOORD0) : COLOR0 {\n"
    "  return tex2D(s0, uv) * colour * highlight + fill;\n}\n",
    // 12: map quads, two textures, highlighted by c1.
    "sampler2D s0 : register(s0);\nsampler2D s1 : register(s1);\nfloat4 highlight : register(c1);\n"
    "float4 fill : register(c3);\n"
    "float4 main(float4 colour : COLOR0, float2 uv0 : TEXCOORD0, float2 uv1 : TEXCOORD1) : COLOR0 {\n"
    "  return tex2D(s0, uv0) * tex2D(s1, uv1) * colour * highlight + fill;\n}\n",
    // 13: fogged texture (render level 13 and up): towards c2 with the depth in TEXCOORD1.
    "sampler2D s0 : register(s0);\nfloat4 fog_colour : register(c2);\n"
    "float4 main(float2 uv : TEXCOORD0, float2 fog : TEXCOORD1) : COLOR0 {\n"
    "  return lerp(tex2D(s0, uv), fog_colour, saturate(fog.x));\n}\n",
};

#undef TARN_VIEW_COLUMNS
#undef TARN_SCREEN_COLUMNS
#undef TARN_INTERFACE_POSITION

}  // namespace

const char* SceneShaderTextB(uint32_t i) { return i < kSceneShaderBCount ? kVertexTexts[i] : nullptr; }
const char* SceneShaderTextA(uint32_t i) { return i < kSceneShaderACount ? kPixelTexts[i] : nullptr; }

}  // namespace tarn::scene
