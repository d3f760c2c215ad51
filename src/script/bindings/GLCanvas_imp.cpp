/*
 * Registers the drawing canvas for scripts together with the point record its polygon calls take.
 * Most drawing calls exist in an integer and a single-precision form under one name, so the
 * registration picks each C++ overload with a cast and pairs it with the matching declaration
 * text. No wrappers are needed: the canvas members are bound directly, and the pen settings are
 * exposed as properties.
 */
#include "script/bindings/GLCanvas_imp.h"

#include "engine/scene/GLCanvas.h"
#include "script/bindings/BindingRegistry.h"

namespace vx {

void RegisterGLCanvas(TBindingUnit& u)
{
    // The points of Polygon and Polyline, which no other unit registers.
    u.Record<TGLPoint>("TGLPoint").Field("X", "Integer", &TGLPoint::X).Field("Y", "Integer", &TGLPoint::Y);

    using C = TGLCanvas;
    auto& c = u.Class<C>();
    // The template arguments list the C++ parameter types in the order of the text; the second
    // form adds the base transform by const reference.
    c.Constructor<int32_t, int32_t>("constructor Create(bufferSizeX, bufferSizeY : Integer); overload;");
    c.Constructor<int32_t, int32_t, const TMatrix&>(
        "constructor Create(bufferSizeX, bufferSizeY : Integer; const baseTransform : TMatrix); overload;");
    c.Destructor("destructor Destroy; override;");
    // The address of an overloaded member is ambiguous, so the cast names the one signature
    // wanted. Ellipse has three: this one mixes integer centre and single radii, the next takes
    // four integers, the third four singles. If the engine drops or changes a signature, the cast
    // stops compiling instead of binding another form.
    c.Method<static_cast<void (C::*)(int, int, float, float)>(&C::Ellipse)>(
        "procedure Ellipse(const x, y : Integer; const xRadius, yRadius : Single); overload;");
    c.Method<static_cast<void (C::*)(int, int, int, int)>(&C::Ellipse)>(
        "procedure Ellipse(const x1, y1, x2, y2 : Integer); overload;");
    c.Method<static_cast<void (C::*)(float, float, float, float)>(&C::Ellipse)>(
        "procedure Ellipse(x, y, xRadius, yRadius : Single); overload;");
    // Bound without a cast, which compiles only while the engine has a single FillEllipse; adding
    // a second form there means a cast here as well.
    c.Method<&C::FillEllipse>(
        "procedure FillEllipse(const x, y : Integer; const xRadius, yRadius : Single); overload;");
    // Cast and text have to name the same form: int goes with Integer, float with Single.
    // Exchanging the casts of this pair would still compile as C++, yet each text would then
    // describe the other overload.
    c.Method<static_cast<void (C::*)(int, int, int, int)>(&C::FillRect)>(
        "procedure FillRect(const x1, y1, x2, y2 : Integer); overload;");
    c.Method<static_cast<void (C::*)(float, float, float, float)>(&C::FillRect)>(
        "procedure FillRect(const x1, y1, x2, y2 : Single); overload;");
    c.Method<static_cast<void (C::*)(int, int, int, int)>(&C::FrameRect)>(
        "procedure FrameRect(const x1, y1, x2, y2 : Integer); overload;");
    c.Method<static_cast<void (C::*)(float, float, float, float)>(&C::FrameRect)>(
        "procedure FrameRect(const x1, y1, x2, y2 : Single); overload;");
    c.Method<&C::InvertYAxis>("procedure InvertYAxis;");
    c.Method<static_cast<void (C::*)(float, float, float, float)>(&C::Line)>(
        "procedure Line(const x1, y1, x2, y2 : Single); overload;");
    c.Method<static_cast<void (C::*)(int, int, int, int)>(&C::Line)>(
        "procedure Line(const x1, y1, x2, y2 : Integer); overload;");
    // The order of the single and integer forms varies from name to name below, so read the cast
    // and not the position when changing a line.
    c.Method<static_cast<void (C::*)(float, float)>(&C::LineTo)>("procedure LineTo(const x, y : Single); overload;");
    c.Method<static_cast<void (C::*)(int, int)>(&C::LineTo)>("procedure LineTo(const x, y : Integer); overload;");
    c.Method<static_cast<void (C::*)(int, int)>(&C::LineToRel)>("procedure LineToRel(const x, y : Integer); overload;");
    c.Method<static_cast<void (C::*)(float, float)>(&C::LineToRel)>(
        "procedure LineToRel(const x, y : Single); overload;");
    c.Method<static_cast<void (C::*)(float, float)>(&C::MoveTo)>("procedure MoveTo(const x, y : Single); overload;");
    c.Method<static_cast<void (C::*)(int, int)>(&C::MoveTo)>("procedure MoveTo(const x, y : Integer); overload;");
    c.Method<static_cast<void (C::*)(float, float)>(&C::MoveToRel)>(
        "procedure MoveToRel(const x, y : Single); overload;");
    c.Method<static_cast<void (C::*)(int, int)>(&C::MoveToRel)>("procedure MoveToRel(const x, y : Integer); overload;");
    c.Method<static_cast<void (C::*)(int, int)>(&C::PlotPixel)>("procedure PlotPixel(const x, y : Integer); overload;");
    c.Method<static_cast<void (C::*)(float, float)>(&C::PlotPixel)>(
        "procedure PlotPixel(const x, y : Single); overload;");
    // The open array's elements are TGLPoint, which is why that record is registered at the top of
    // this function.
    c.Method<&C::Polygon>("procedure Polygon(const points : array of TGLPoint);");
    c.Method<&C::Polyline>("procedure Polyline(const points : array of TGLPoint);");
    c.Method<&C::StopPrimitive>("procedure StopPrimitive;");
    c.Property<&C::PenColor, &C::SetPenColor>("PenColor", "TColor");
    c.Property<&C::PenAlpha, &C::SetPenAlpha>("PenAlpha", "Single");
    c.Property<&C::PenWidth, &C::SetPenWidth>("PenWidth", "Integer");
    // The null setter makes the property read-only for scripts; CanvasSizeY is the same, while the
    // three pen properties have setters.
    c.Property<&C::CanvasSizeX, nullptr>("CanvasSizeX", "Integer");
    c.Property<&C::CanvasSizeY, nullptr>("CanvasSizeY", "Integer");
}

void GLCanvas_impInitialization()
{
    RunBindingUnit("GLCanvas_imp", RegisterGLCanvas);
}

void GLCanvas_impFinalization()
{
    FinishBindingUnit("GLCanvas_imp");
}

} // namespace vx
