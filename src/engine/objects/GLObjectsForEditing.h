// The grab handles that the IDE's mesh tool places in a scene, one per editable point: small cubes that are never
// stored with the scene and take another colour while selected.
#pragma once

#include "engine/objects/GLObjects.h"

namespace vx {

class TGLBaseMesh;

// The edge of new handles and their two colours, shared by every handle of the program; the mesh tool may change
// them, and new handles follow.
extern float MarkerSize;
extern TColorVector MarkerColor;
extern TColorVector MarkerSelectedColor;

class TGLCubeForEdit : public TGLCube {
    VX_CLASS(TGLCubeForEdit, TGLCube)
public:
    // A cube of MarkerSize in MarkerColor.
    explicit TGLCubeForEdit(TComponent* AOwner);

    // Handles are never written with the scene, nor are their children.
    bool CanSaved() const override { return false; }

    bool Selected() const { return selected_; }
    // Switches the front diffuse colour between MarkerSelectedColor and MarkerColor.
    void SetSelected(bool Value);

    // The point the handle stands for: a vertex of a mesh object of a mesh.
    TGLBaseMesh* Mesh = nullptr;
    int MeshObjectIndex = -1;
    int VertexIndex = -1;

private:
    bool selected_ = false;
};

} // namespace vx
