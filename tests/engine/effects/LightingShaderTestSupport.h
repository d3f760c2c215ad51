// Helpers of the GLSL lighting shader tests: a small quad in front of the eye drawn as two triangles, the values
// its vertices hand to the fragments interpolated as the rasteriser does, and textures of one colour.
#pragma once

#include "engine/base/OpenGL1x.h"
#include "engine/scene/GLMaterial.h"
#include "engine/scene/GLTexture.h"
#include "rtl/graphics/Graphics.h"

#include <array>
#include <cmath>
#include <functional>

namespace vx::test {

using TVec3 = std::array<double, 3>;
using TVec4 = std::array<double, 4>;

inline TVec3 Add(const TVec3& a, const TVec3& b)
{
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}
inline TVec3 Sub(const TVec3& a, const TVec3& b)
{
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
inline TVec3 Scale(const TVec3& a, double s)
{
    return {a[0] * s, a[1] * s, a[2] * s};
}
inline double Dot(const TVec3& a, const TVec3& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
inline TVec3 Normalize(const TVec3& a)
{
    return Scale(a, 1 / std::sqrt(Dot(a, a)));
}
inline TVec4 Clamp(const TVec4& a, double lo, double hi)
{
    TVec4 r;
    for (int i = 0; i < 4; ++i)
        r[i] = std::fmin(std::fmax(a[i], lo), hi);
    return r;
}
inline TVec4 Mul(const TVec4& a, const TVec4& b)
{
    return {a[0] * b[0], a[1] * b[1], a[2] * b[2], a[3] * b[3]};
}
inline TVec4 Mul(const TVec4& a, double s)
{
    return {a[0] * s, a[1] * s, a[2] * s, a[3] * s};
}
inline TVec4 Plus(const TVec4& a, const TVec4& b)
{
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2], a[3] + b[3]};
}
inline TVec4 Plus(const TVec4& a, double s)
{
    return {a[0] + s, a[1] + s, a[2] + s, a[3] + s};
}

// The quad: corners at (±Half, ±Half, Depth) in eye space, facing the eye (normal +z), identity matrices. The
// first triangle is corners 0, 1, 2, the second 0, 2, 3.
struct TTestQuad {
    static constexpr double Half = 0.25;
    static constexpr double Depth = -0.5;
    static std::array<TVec3, 4> Corners()
    {
        return {TVec3{-Half, -Half, Depth}, TVec3{Half, -Half, Depth}, TVec3{Half, Half, Depth},
                TVec3{-Half, Half, Depth}};
    }
    // The tangent on texture set 1, the binormal on set 2.
    static void Draw()
    {
        const auto corners = Corners();
        glBegin(GL_TRIANGLES);
        for (int index : {0, 1, 2, 0, 2, 3}) {
            const TVec3& c = corners[static_cast<size_t>(index)];
            glNormal3f(0, 0, 1);
            glMultiTexCoord2f(GL_TEXTURE0, static_cast<float>(c[0] / Half * 0.5 + 0.5),
                              static_cast<float>(c[1] / Half * 0.5 + 0.5));
            glMultiTexCoord3f(GL_TEXTURE1, 1, 0, 0);
            glMultiTexCoord3f(GL_TEXTURE2, 0, 1, 0);
            glVertex3d(c[0], c[1], c[2]);
        }
        glEnd();
    }
    // A per-vertex value interpolated to the centre of the pixel (x, y) of a size × size picture read top row
    // first, as the rasteriser interpolates it (the projection is the identity, so linearly).
    static TVec3 At(int x, int y, int size, const std::function<TVec3(const TVec3& corner)>& perVertex)
    {
        const double px = (x + 0.5) / size * 2 - 1;
        const double py = (size - 1 - y + 0.5) / size * 2 - 1;
        const auto c = Corners();
        for (auto tri : {std::array<int, 3>{0, 1, 2}, std::array<int, 3>{0, 2, 3}}) {
            const TVec3& a = c[static_cast<size_t>(tri[0])];
            const TVec3& b = c[static_cast<size_t>(tri[1])];
            const TVec3& d = c[static_cast<size_t>(tri[2])];
            const double det = (b[1] - d[1]) * (a[0] - d[0]) + (d[0] - b[0]) * (a[1] - d[1]);
            const double wa = ((b[1] - d[1]) * (px - d[0]) + (d[0] - b[0]) * (py - d[1])) / det;
            const double wb = ((d[1] - a[1]) * (px - d[0]) + (a[0] - d[0]) * (py - d[1])) / det;
            const double wd = 1 - wa - wb;
            if (wa >= 0 && wb >= 0 && wd >= 0)
                return Add(Add(Scale(perVertex(a), wa), Scale(perVertex(b), wb)), Scale(perVertex(d), wd));
        }
        return {0, 0, 0};
    }
};

// An enabled texture of one colour.
inline void FillTexture(TGLTexture* texture, TColor colour)
{
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf32bit);
    bitmap.SetSize(4, 4);
    bitmap.Canvas()->Brush()->SetColor(colour);
    bitmap.Canvas()->FillRect(TRect{0, 0, 4, 4});
    texture->SetImageClassName("TGLPersistentImage");
    static_cast<TGLPictureImage*>(texture->Image())->Picture()->Assign(&bitmap);
    texture->SetDisabled(false);
}

// The colour a texture filled with colour gives the programs.
inline TVec4 TexelOf(TColor colour)
{
    const auto c = static_cast<uint32_t>(colour);
    return {(c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0, 1};
}

} // namespace vx::test
