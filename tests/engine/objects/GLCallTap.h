// What an object hands OpenGL between glBegin and glEnd, recorded on the way to the real driver: while a tap lives,
// the binding's primitive, normal, texture-coordinate, colour and vertex entry points record each vertex with the
// current normal, texture coordinate and colour, then call the driver's entry point. GLU's tessellator, which calls
// through the same pointers from our callbacks, is recorded as well.
#pragma once

#include "engine/base/GLColor.h"
#include "engine/base/OpenGL1x.h"
#include "engine/base/VectorGeometry.h"
#include "engine/base/XOpenGL.h"

#include <array>
#include <cmath>
#include <vector>

namespace vx::test {

struct TTapVertex {
    TAffineVector position;
    TAffineVector normal;
    std::array<float, 2> tex;
    TColorVector color;
};

struct TTapPrimitive {
    GLenum mode = 0;
    std::vector<TTapVertex> vertices;
};

class TGLCallTap {
public:
    TGLCallTap()
    {
        active = this;
        saved = {glBegin,    glEnd,      glNormal3f, glNormal3fv, glTexCoord2f,  glTexCoord2fv,
                 glColor4fv, glVertex2f, glVertex3f, glVertex3fv, xglTexCoord2f, xglTexCoord2fv};
        glBegin = &Begin;
        glEnd = &End;
        glNormal3f = &Normal3f;
        glNormal3fv = &Normal3fv;
        glTexCoord2f = &TexCoord2f;
        glTexCoord2fv = &TexCoord2fv;
        glColor4fv = &Color4fv;
        glVertex2f = &Vertex2f;
        glVertex3f = &Vertex3f;
        glVertex3fv = &Vertex3fv;
        if (saved.xTexCoord2f != nullptr)
            xglTexCoord2f = &XTexCoord2f;
        if (saved.xTexCoord2fv != nullptr)
            xglTexCoord2fv = &XTexCoord2fv;
    }
    ~TGLCallTap()
    {
        glBegin = saved.begin;
        glEnd = saved.end;
        glNormal3f = saved.normal3f;
        glNormal3fv = saved.normal3fv;
        glTexCoord2f = saved.texCoord2f;
        glTexCoord2fv = saved.texCoord2fv;
        glColor4fv = saved.color4fv;
        glVertex2f = saved.vertex2f;
        glVertex3f = saved.vertex3f;
        glVertex3fv = saved.vertex3fv;
        // A mode switch while tapping installed the new mode's wrappers in place of ours: those stay, or the
        // wrappers would disagree with the mode and the next switch to it would be skipped.
        if (xglTexCoord2f == &XTexCoord2f)
            xglTexCoord2f = saved.xTexCoord2f;
        if (xglTexCoord2fv == &XTexCoord2fv)
            xglTexCoord2fv = saved.xTexCoord2fv;
        active = nullptr;
    }
    TGLCallTap(const TGLCallTap&) = delete;
    TGLCallTap& operator=(const TGLCallTap&) = delete;

    std::vector<TTapPrimitive> primitives;

    // The primitives as triangles, in drawing order.
    std::vector<std::array<TTapVertex, 3>> Triangles() const
    {
        std::vector<std::array<TTapVertex, 3>> triangles;
        for (const TTapPrimitive& p : primitives) {
            const auto& v = p.vertices;
            const size_t n = v.size();
            if (p.mode == GL_TRIANGLES) {
                for (size_t i = 0; i + 2 < n; i += 3)
                    triangles.push_back({v[i], v[i + 1], v[i + 2]});
            } else if (p.mode == GL_TRIANGLE_FAN || p.mode == GL_POLYGON) {
                for (size_t i = 1; i + 1 < n; ++i)
                    triangles.push_back({v[0], v[i], v[i + 1]});
            } else if (p.mode == GL_TRIANGLE_STRIP) {
                for (size_t i = 0; i + 2 < n; ++i)
                    if (i % 2 == 0)
                        triangles.push_back({v[i], v[i + 1], v[i + 2]});
                    else
                        triangles.push_back({v[i + 1], v[i], v[i + 2]});
            }
        }
        return triangles;
    }

    // The signed area of a triangle seen along the axis (its component of the face normal, halved).
    static float Area(const std::array<TTapVertex, 3>& t, const TAffineVector& axis)
    {
        const TAffineVector n = VectorCrossProduct(VectorSubtract(t[1].position, t[0].position),
                                                   VectorSubtract(t[2].position, t[0].position));
        return 0.5f * VectorDotProduct(n, axis);
    }

private:
    struct TSaved {
        void (*begin)(GLenum);
        void (*end)();
        void (*normal3f)(GLfloat, GLfloat, GLfloat);
        void (*normal3fv)(const GLfloat*);
        void (*texCoord2f)(GLfloat, GLfloat);
        void (*texCoord2fv)(const GLfloat*);
        void (*color4fv)(const GLfloat*);
        void (*vertex2f)(GLfloat, GLfloat);
        void (*vertex3f)(GLfloat, GLfloat, GLfloat);
        void (*vertex3fv)(const GLfloat*);
        void (*xTexCoord2f)(GLfloat, GLfloat);
        void (*xTexCoord2fv)(const GLfloat*);
    };

    static void Begin(GLenum mode)
    {
        active->primitives.push_back({mode, {}});
        active->saved.begin(mode);
    }
    static void End() { active->saved.end(); }
    static void Normal3f(GLfloat x, GLfloat y, GLfloat z)
    {
        active->normal = {x, y, z};
        active->saved.normal3f(x, y, z);
    }
    static void Normal3fv(const GLfloat* v)
    {
        active->normal = {v[0], v[1], v[2]};
        active->saved.normal3fv(v);
    }
    static void TexCoord2f(GLfloat s, GLfloat t)
    {
        active->tex = {s, t};
        active->saved.texCoord2f(s, t);
    }
    static void TexCoord2fv(const GLfloat* v)
    {
        active->tex = {v[0], v[1]};
        active->saved.texCoord2fv(v);
    }
    static void XTexCoord2f(GLfloat s, GLfloat t)
    {
        active->tex = {s, t};
        active->saved.xTexCoord2f(s, t);
    }
    static void XTexCoord2fv(const GLfloat* v)
    {
        active->tex = {v[0], v[1]};
        active->saved.xTexCoord2fv(v);
    }
    static void Color4fv(const GLfloat* v)
    {
        active->color = {v[0], v[1], v[2], v[3]};
        active->saved.color4fv(v);
    }
    static void Vertex2f(GLfloat x, GLfloat y)
    {
        active->Record({x, y, 0});
        active->saved.vertex2f(x, y);
    }
    static void Vertex3f(GLfloat x, GLfloat y, GLfloat z)
    {
        active->Record({x, y, z});
        active->saved.vertex3f(x, y, z);
    }
    static void Vertex3fv(const GLfloat* v)
    {
        active->Record({v[0], v[1], v[2]});
        active->saved.vertex3fv(v);
    }
    void Record(const TAffineVector& position)
    {
        if (!primitives.empty())
            primitives.back().vertices.push_back({position, normal, tex, color});
    }

    static inline TGLCallTap* active = nullptr;
    TSaved saved{};
    TAffineVector normal{0, 0, 1};
    std::array<float, 2> tex{0, 0};
    TColorVector color{1, 1, 1, 1};
};

} // namespace vx::test
