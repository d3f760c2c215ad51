// Engine-side helpers for the scripts of the node, collision, movement, gizmo and BSP bindings, made apart from the
// script headers (the scene's and the script compiler's headers cannot meet in one source file).
#pragma once

#include <memory>
#include <string>

namespace vx {

class TComponent;
class TObject;

// The 19 narrow-phase checks of obj1 against obj2 as the engine answers them, one '1' or '0' each, in the order
// point, sphere, ellipsoid, cube against point, sphere, ellipsoid, cube, then cube/face, face/cube, face/face.
std::string EngineCollisionChecks(TObject* obj1, TObject* obj2);

// A free form named "Room" under the scene's objects: a closed box from -c to c whose faces look inwards, with its
// octree built.
TObject* AddRoomFreeForm(TComponent* stage, float c);

// An update-able component that counts the changes its node lists tell it of, in its Tag too.
class TChangeCounter {
public:
    TChangeCounter();
    ~TChangeCounter();
    TChangeCounter(const TChangeCounter&) = delete;
    TChangeCounter& operator=(const TChangeCounter&) = delete;
    TObject* Component() const;
    int Changes() const;

private:
    struct TParts;
    std::unique_ptr<TParts> parts_;
};

// An editing gizmo without a viewer, and its undo history.
class TGizmoParts {
public:
    TGizmoParts();
    ~TGizmoParts();
    TGizmoParts(const TGizmoParts&) = delete;
    TGizmoParts& operator=(const TGizmoParts&) = delete;
    TObject* Gizmo() const;
    TObject* UndoHistory() const;

private:
    struct TParts;
    std::unique_ptr<TParts> parts_;
};

// A free form's mesh list holding one BSP mesh object of three triangles, all in the root node: A in the plane
// x = -2, B in the plane x = 2 and C crossing x = 0 from (-1, 0, 0) to (1, 0, 0) with its apex (0, 1, 0). Lone
// holds triangle B alone, in a node of a second BSP mesh object.
class TBSPParts {
public:
    TBSPParts();
    ~TBSPParts();
    TBSPParts(const TBSPParts&) = delete;
    TBSPParts& operator=(const TBSPParts&) = delete;
    TObject* MeshList() const;
    TObject* Mesh() const;
    TObject* Groups() const;
    TObject* Root() const;
    TObject* Lone() const;

private:
    struct TParts;
    std::unique_ptr<TParts> parts_;
};

} // namespace vx
