// The mesh tool's handle cube and the shared size and colours of handles.
#include "engine/objects/GLObjectsForEditing.h"

#include "engine/objects/EngineObjectsUnitSections.h"
#include "engine/scene/GLMaterial.h"

namespace vx {

// Handles copy these shared values when they are built or their selection switches, so a change
// here never resizes existing handles and reaches their colour only at the next switch.
float MarkerSize = 0.05f;
TColorVector MarkerColor{1.0f, 0.498039f, 0.0f, 1.0f};
TColorVector MarkerSelectedColor{0.196078f, 0.6f, 0.8f, 1.0f};

void GLObjectsForEditingInitialization()
{
    MarkerSize = 0.05f;
    MarkerColor = {1.0f, 0.498039f, 0.0f, 1.0f};
    MarkerSelectedColor = {0.196078f, 0.6f, 0.8f, 1.0f};
}

void GLObjectsForEditingFinalization() {}

TGLCubeForEdit::TGLCubeForEdit(TComponent* AOwner) : TGLCube(AOwner)
{
    SetCubeWidth(MarkerSize);
    SetCubeHeight(MarkerSize);
    SetCubeDepth(MarkerSize);
    Material()->FrontProperties()->Diffuse()->SetColor(MarkerColor);
}

void TGLCubeForEdit::SetSelected(bool Value)
{
    // A repeated value leaves the material alone, so a diffuse colour set elsewhere lasts until
    // the selection really changes.
    if (Value == selected_)
        return;
    selected_ = Value;
    Material()->FrontProperties()->Diffuse()->SetColor(Value ? MarkerSelectedColor : MarkerColor);
}

} // namespace vx
