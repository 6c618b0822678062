// MSL texts in the shape SPIRV-Cross gives translated shaders (macOS, MSL 2.4, argument buffers), for
// the patch and library tests. kNoContractionFragment is its output for a pixel shader whose adds,
// subtractions, multiplications and vector-matrix product carry NoContraction.
#pragma once

namespace orvix::graphics::metal::test {

// Holds all six wrappers, though main0 calls just four; the matrix-vector and matrix-matrix ones
// are there for the strip tests, which expect a count of 6. Other tests lean on the layout too.
// The probe text in the patch tests is cut from here up to "struct main0_out", so the wrappers
// must stay ahead of that struct. The library tests use this text as one with no argument struct
// at buffer 8 and no depth bias expression, so adding either would change what their failure cases
// reach. Each wrapper signature must appear exactly once.
inline constexpr const char* kNoContractionFragment = R"MSL(#pragma clang diagnostic ignored "-Wmissing-prototypes"

#include <metal_stdlib>
#include <simd/simd.h>

using namespace metal;

template<typename T>
[[clang::optnone]] T spvFMul(T l, T r)
{
    return fma(l, r, T(0));
}

template<typename T, int Cols, int Rows>
[[clang::optnone]] vec<T, Cols> spvFMulVectorMatrix(vec<T, Rows> v, matrix<T, Cols, Rows> m)
{
    vec<T, Cols> res = vec<T, Cols>(0);
    for (uint i = Rows; i > 0; --i)
    {
        vec<T, Cols> tmp(0);
        for (uint j = 0; j < Cols; ++j)
        {
            tmp[j] = m[j][i - 1];
        }
        res = fma(tmp, vec<T, Cols>(v[i - 1]), res);
    }
    return res;
}

template<typename T, int Cols, int Rows>
[[clang::optnone]] vec<T, Rows> spvFMulMatrixVector(matrix<T, Cols, Rows> m, vec<T, Cols> v)
{
    vec<T, Rows> res = vec<T, Rows>(0);
    for (uint i = Cols; i > 0; --i)
    {
        res = fma(m[i - 1], vec<T, Rows>(v[i - 1]), res);
    }
    return res;
}

template<typename T, int LCols, int LRows, int RCols, int RRows>
[[clang::optnone]] matrix<T, RCols, LRows> spvFMulMatrixMatrix(matrix<T, LCols, LRows> l, matrix<T, RCols, RRows> r)
{
    matrix<T, RCols, LRows> res;
    for (uint i = 0; i < RCols; i++)
    {
        vec<T, RCols> tmp(0);
        for (uint j = 0; j < LCols; j++)
        {
            tmp = fma(vec<T, RCols>(r[i][j]), l[j], tmp);
        }
        res[i] = tmp;
    }
    return res;
}

template<typename T>
[[clang::optnone]] T spvFAdd(T l, T r)
{
    return fma(T(1), l, r);
}

template<typename T>
[[clang::optnone]] T spvFSub(T l, T r)
{
    return fma(T(-1), r, l);
}

struct main0_out
{
    float4 m_2 [[color(0)]];
};

struct main0_in
{
    float4 m_3 [[user(locn0)]];
};

fragment main0_out main0(main0_in in [[stage_in]])
{
    main0_out out = {};
    out.m_2 = spvFMulVectorMatrix(spvFSub(spvFMul(spvFAdd(in.m_3, in.m_3), in.m_3), in.m_3), float4x4(in.m_3, in.m_3, in.m_3, in.m_3));
    return out;
}

)MSL";

// A pixel shader that samples one texture through the stage's argument buffer (buffer 8).
inline constexpr const char* kTexturedFragment = R"MSL(#pragma clang diagnostic ignored "-Wmissing-prototypes"

#include <metal_stdlib>
#include <simd/simd.h>

using namespace metal;

template<typename T>
[[clang::optnone]] T spvFAdd(T l, T r)
{
    return fma(T(1), l, r);
}

struct spvDescriptorSetBuffer3
{
    texture2d<float> vn_texture0_2d_u [[id(0)]];
    sampler vn_sampler0 [[id(128)]];
};

struct main0_out
{
    float4 m_2 [[color(0)]];
};

struct main0_in
{
    float4 m_3 [[user(locn0)]];
};

fragment main0_out main0(main0_in in [[stage_in]], constant spvDescriptorSetBuffer3& spvDescriptorSet3 [[buffer(8)]])
{
    main0_out out = {};
    out.m_2 = spvFAdd(spvDescriptorSet3.vn_texture0_2d_u.sample(spvDescriptorSet3.vn_sampler0, in.m_3.xy), in.m_3);
    return out;
}

)MSL";

// A vertex shader without resources and without wrappers.
inline constexpr const char* kPlainVertex = R"MSL(#include <metal_stdlib>
#include <simd/simd.h>

using namespace metal;

struct main0_out
{
    float4 gl_Position [[position]];
};

struct main0_in
{
    float4 vn_in_position [[attribute(0)]];
};

vertex main0_out main0(main0_in in [[stage_in]])
{
    main0_out out = {};
    out.gl_Position = in.vn_in_position;
    return out;
}
)MSL";

}  // namespace orvix::graphics::metal::test
