// The regular polyhedra, drawn by the routines the line markers share.
#include "engine/objects/GLPolyhedron.h"

#include "engine/objects/EngineObjectsUnitSections.h"
#include "engine/objects/GLObjects.h"

namespace vx {

void GLPolyhedronInitialization()
{
    RegisterClasses({TGLDodecahedron::StaticClass(), TGLIcosahedron::StaticClass()});
}

void GLPolyhedronFinalization()
{
    UnRegisterClass(TGLIcosahedron::StaticClass());
    UnRegisterClass(TGLDodecahedron::StaticClass());
}

void TGLDodecahedron::BuildList(TRenderContextInfo&)
{
    DodecahedronBuildList();
}

void TGLIcosahedron::BuildList(TRenderContextInfo&)
{
    IcosahedronBuildList();
}

} // namespace vx
