// The IDE's settings object: the base settings with the folders for 3D files, scenes, worlds and scene objects,
// the background colour of new worlds and the colour of the editors' preview scenes.
#pragma once

#include "kernel/FCommonProgramVars.h"
#include "kernel/VelmaraxClipboard.h"

#include <memory>

namespace vx {

class TGLMaterial;

class TProgramSettings : public TCommonProgramSettings {
    VX_CLASS(TProgramSettings, TCommonProgramSettings)
public:
    // The clipboard, then name "Velmarax", version "3.200", settings file "Velmarax_Settings.log", then the
    // folders again; the new object becomes GetProgramSettings until it is destroyed.
    TProgramSettings();
    // Frees the clipboard first.
    ~TProgramSettings() override;

    // After the base keys: "General" "MainSceneBackgroundColor" and "ColorForEditosScene" (so spelled),
    // "Directories" "DirFor3DFiles", "DirForTextures", "DirForSounds".
    void SaveToIni(TSuperMemINI* ini) override;
    void LoadFromIni(TSuperMemINI* ini) override;
    void SetDefaultFolders() override;
    // The executable's path with ".chm" becomes the application's help file, which is asked for the code's
    // context: -101 10000, -102 11000, -103 12000, -104 12100, -105 12050, -106 15000, -107 10033, any other 1.
    void ShowHelp(int32_t code) override;
    // ProgramFolder + ProgramName + "API.Chm" becomes the application's help file, which is asked for the
    // keyword, and for the topic "AllUnits.html" when no viewer took the keyword.
    void ShowAPIHelp(const std::string& keyword) override;

    // The IDE's own clipboard, owned by the settings.
    TVelmaraxClipboard* Clipboard() const { return clipboard_.get(); }

    std::string DirFor3DFiles;
    std::string ScenesFolder;
    std::string WorldsFolder;
    std::string ObjectsFolder;
    TColor MainSceneBackgroundColor = 0;
    TColor EditorsSceneColor = 0x00725E54;

private:
    std::unique_ptr<TVelmaraxClipboard> clipboard_;
};

// The help context number that TProgramSettings::ShowHelp asks for the code.
int32_t HelpContextOfCode(int32_t code);

// The IDE's one settings object; nil before the IDE makes it and after it is gone.
TProgramSettings* GetProgramSettings();

// Whether a notice concerns the material: the material itself, or (by the class of the notice's object) its
// front or back face properties, its texture, or one of the four colours of either face. False for nil.
bool IDEMsgConcernsMaterial(const TIDEMSGRec& msg, TGLMaterial* material, TObject* obj);

} // namespace vx
