// The IDE's settings object: the base settings with the folders for 3D files, scenes, worlds and scene objects,
// the background colour of new worlds and the colour of the editors' preview scenes.
#pragma once

#include "kernel/FCommonProgramVars.h"

namespace vx {

class TGLMaterial;

class TProgramSettings : public TCommonProgramSettings {
    VX_CLASS(TProgramSettings, TCommonProgramSettings)
public:
    // Name "Velmarax", version "3.200", settings file "Velmarax_Settings.log", then the folders again; the new
    // object becomes GetProgramSettings until it is destroyed.
    TProgramSettings();
    ~TProgramSettings() override;

    // After the base keys: "General" "MainSceneBackgroundColor" and "ColorForEditosScene" (so spelled),
    // "Directories" "DirFor3DFiles", "DirForTextures", "DirForSounds".
    void SaveToIni(TSuperMemINI* ini) override;
    void LoadFromIni(TSuperMemINI* ini) override;
    void SetDefaultFolders() override;

    std::string DirFor3DFiles;
    std::string ScenesFolder;
    std::string WorldsFolder;
    std::string ObjectsFolder;
    TColor MainSceneBackgroundColor = 0;
    TColor EditorsSceneColor = 0x00725E54;
};

// The IDE's one settings object; nil before the IDE makes it and after it is gone.
TProgramSettings* GetProgramSettings();

// Whether a notice concerns the material: the material itself, or (by the class of the notice's object) its
// front or back face properties, its texture, or one of the four colours of either face. False for nil.
bool IDEMsgConcernsMaterial(const TIDEMSGRec& msg, TGLMaterial* material, TObject* obj);

} // namespace vx
