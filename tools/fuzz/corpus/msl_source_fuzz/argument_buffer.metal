#include <metal_stdlib>
using namespace metal;
struct Textures {
  texture2d<float> colour [[id(0)]];
  sampler linear [[id(1)]];
  device uint* words [[id(2)]];
};
kernel void copy_words(device const uint* source [[buffer(0)]], constant Textures& textures [[buffer(1)]],
                       uint i [[thread_position_in_grid]]) {
  textures.words[i] = source[i];
}
