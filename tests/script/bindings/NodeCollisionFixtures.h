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

} // namespace vx
