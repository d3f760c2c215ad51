// The data module that both programs create and that owns the project, and the classes that stored worlds may
// contain.
#pragma once

#include "forms/Forms.h"

#include <string>
#include <vector>

namespace vx {

class TVelmarProject;

// Holds no components and no handlers; freeing it frees the project it owns and with it every world part.
class TSceneModule : public TDataModule {
    VX_CLASS(TSceneModule, TDataModule)
public:
    // Named "SceneModule".
    explicit TSceneModule(TComponent* owner);
};

// The host's scene module, made by its start-up before the main window shows.
extern TSceneModule* SceneModule;
// The live project; set by the host's main window when it is first shown.
extern TVelmarProject* vVelmarProject;

// The scene and engine classes that a stored world may contain, in registration order (157 names,
// TGLEParticleMasksManager twice), and the data-access classes that the VCL library store may hold (47 names).
// Every class is registered by the start-up of its own unit; these lists are what a world may rely on.
const std::vector<std::string>& SceneModuleSceneClassNames();
const std::vector<std::string>& SceneModuleDataClassNames();

} // namespace vx
