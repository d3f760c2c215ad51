// What an object's BuildList draws, read back through feedback mode under an orthographic view of the cube ±half
// in the current context: its polygons and its line segments, in the object's own coordinates.
#pragma once

#include "engine/base/OpenGL1x.h"
#include "engine/base/VectorTypes.h"
#include "engine/scene/GLStage.h"

#include <gtest/gtest.h>

#include <vector>

namespace vx::test {

// Draws an object once with OpenGL in feedback mode and turns the returned stream of floats back
// into points. The stream is a run of tokens, each followed by its own data, so the reader has to
// consume exactly what each token carries to stay in step. Window coordinates are mapped back
// through the viewport and the orthographic box, which means geometry outside the box comes back
// clipped.
struct TFeedbackPrimitives {
    std::vector<std::vector<TAffineVector>> polygons;
    // Two points a segment.
    std::vector<std::array<TAffineVector, 2>> lines;
};

inline TFeedbackPrimitives FeedbackPrimitives(TGLBaseSceneObject* object, float half, int width = 64, int height = 64,
                                              int bufferSize = 1 << 22)
{
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-half, half, -half, half, -half, half);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    std::vector<GLfloat> buffer(static_cast<size_t>(bufferSize));
    // The buffer has to be named before feedback mode is entered. GL_3D stores x, y and z for each
    // vertex, so a triangle takes 11 floats: token, count and nine coordinates.
    glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D, buffer.data());
    glRenderMode(GL_FEEDBACK);
    TRenderContextInfo rci;
    object->BuildList(rci);
    // Leaving feedback mode returns how many floats were written, or a negative number on
    // overflow; the loop below then reads nothing and the result stays empty.
    const int count = glRenderMode(GL_RENDER);
    EXPECT_GE(count, 0) << "feedback buffer overflow";
    TFeedbackPrimitives result;
    int i = 0;
    auto vertex = [&] {
        // Undoes the viewport: at width 64, window x 48 gives 48 / 64 * 2 - 1 = 0.5, which is then
        // scaled by half.
        const float x = buffer[static_cast<size_t>(i)] / static_cast<float>(width) * 2 - 1;
        const float y = buffer[static_cast<size_t>(i) + 1] / static_cast<float>(height) * 2 - 1;
        // Window depth runs from 0 at the near plane to 1 at the far one, and glOrtho looks down
        // -Z, hence the sign: depth 0 is z = +half.
        const float z = -(2 * buffer[static_cast<size_t>(i) + 2] - 1);
        i += 3;
        return TAffineVector{x * half, y * half, z * half};
    };
    while (i < count) {
        const int token = static_cast<int>(buffer[static_cast<size_t>(i++)]);
        if (token == GL_POLYGON_TOKEN) {
            const int n = static_cast<int>(buffer[static_cast<size_t>(i++)]);
            std::vector<TAffineVector> polygon;
            for (int k = 0; k < n; ++k)
                polygon.push_back(vertex());
            result.polygons.push_back(polygon);
        } else if (token == GL_PASS_THROUGH_TOKEN) {
            ++i;
        } else if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) {
            const TAffineVector a = vertex();
            const TAffineVector b = vertex();
            result.lines.push_back({a, b});
        } else {
            // The remaining tokens (point, bitmap and pixel rectangles) carry one vertex, which is
            // read only to step over it.
            vertex();
        }
    }
    return result;
}

} // namespace vx::test
