/*
 * Fills the IDE's settings with defaults, carries them to and from the ini file, passes help
 * requests to the application object and decides whether a change notice touches a given material.
 * The constructor sets the names and folders, then stores the object in a file-level pointer that
 * GetProgramSettings hands out. Loading falls back on what the fields already hold, so the
 * defaults must be in place before LoadFromIni runs.
 */
#include "kernel/ProgramSettings.h"

#include "engine/base/GLColor.h"
#include "engine/scene/GLMaterial.h"
#include "engine/scene/GLTexture.h"
#include "forms/Forms.h"
#include "rtl/SysUtilsFiles.h"

namespace vx {

namespace {

TProgramSettings* TheProgramSettings = nullptr;

} // namespace

TProgramSettings::TProgramSettings() : clipboard_(std::make_unique<TVelmaraxClipboard>())
{
    ProgramName = "Velmarax";
    ProgramVersion = "3.200";
    SettingsFileName = "Velmarax_Settings.log";
    // Must follow SettingsFileName, which is joined into SettingsFile there. A base constructor
    // cannot reach this class's override, so this call is what fills the folders added here.
    SetDefaultFolders();
    TheProgramSettings = this;
}

TProgramSettings::~TProgramSettings()
{
    clipboard_.reset();
    // Destroying an instance that is no longer the registered one leaves the registered one in
    // place.
    if (TheProgramSettings == this)
        TheProgramSettings = nullptr;
}

void TProgramSettings::SetDefaultFolders()
{
    inherited::SetDefaultFolders();
    DirForExecutables = FolderOrProgramFolder("Executables/");
    DirFor3DFiles = FolderOrProgramFolder("3D Files/");
    ScenesFolder = FolderOrProgramFolder("Scenes/");
    WorldsFolder = FolderOrProgramFolder("Worlds/");
    DirForScripts = FolderOrProgramFolder("Scripts/");
    ObjectsFolder = FolderOrProgramFolder("Objects/");
    SettingsFile = SettingsFolder() + SettingsFileName;
    // Both colours are reset along with the folders, so a call after LoadFromIni discards the
    // loaded colours.
    MainSceneBackgroundColor = 0;
    EditorsSceneColor = 0x00725E54;
}

int32_t HelpContextOfCode(int32_t code)
{
    switch (code) {
    case -101:
        return 10000;
    case -102:
        return 11000;
    case -103:
        return 12000;
    case -104:
        return 12100;
    case -105:
        return 12050;
    case -106:
        return 15000;
    case -107:
        return 10033;
    default:
        return 1;
    }
}

void TProgramSettings::ShowHelp(int32_t code)
{
    Application()->SetHelpFile(ChangeFileExt(Application()->ExeName(), ".chm"));
    Application()->HelpContext(HelpContextOfCode(code));
}

void TProgramSettings::ShowAPIHelp(const std::string& keyword)
{
    Application()->SetHelpFile(ProgramFolder + ProgramName + "API.Chm");
    if (!Application()->HelpKeyword(keyword))
        Application()->HelpJump("AllUnits.html");
}

void TProgramSettings::SaveToIni(TSuperMemINI* ini)
{
    inherited::SaveToIni(ini);
    ini->WriteColor("General", "MainSceneBackgroundColor", MainSceneBackgroundColor);
    // LoadFromIni looks the colour up under exactly this spelling; changing it on one side would
    // leave saved colours unread.
    ini->WriteColor("General", "ColorForEditosScene", EditorsSceneColor);
    ini->WriteString("Directories", "DirFor3DFiles", DirFor3DFiles);
    ini->WriteString("Directories", "DirForTextures", DirForTextures);
    ini->WriteString("Directories", "DirForSounds", DirForSounds);
}

void TProgramSettings::LoadFromIni(TSuperMemINI* ini)
{
    inherited::LoadFromIni(ini);
    // The current value is passed as the default, so a missing key leaves the field as it was.
    MainSceneBackgroundColor = ini->ReadColor("General", "MainSceneBackgroundColor", MainSceneBackgroundColor);
    EditorsSceneColor = ini->ReadColor("General", "ColorForEditosScene", EditorsSceneColor);
    DirFor3DFiles = ExistingOrProgramFolder(ini->ReadString("Directories", "DirFor3DFiles", DirFor3DFiles));
    DirForTextures = ExistingOrProgramFolder(ini->ReadString("Directories", "DirForTextures", DirForTextures));
    DirForSounds = ExistingOrProgramFolder(ini->ReadString("Directories", "DirForSounds", DirForSounds));
}

TProgramSettings* GetProgramSettings()
{
    return TheProgramSettings;
}

bool IDEMsgConcernsMaterial(const TIDEMSGRec& msg, TGLMaterial* material, TObject* obj)
{
    if (material == nullptr || obj == nullptr)
        return false;
    if (obj == material)
        return true;
    // Judged without making the parts a material creates on first use.
    TGLFaceProperties* front = material->FrontProperties();
    TGLFaceProperties* back = material->HasBackProperties() ? material->BackProperties() : nullptr;
    // The class of msg.Obj chooses which parts to compare, and obj is what is compared with them.
    // A null msg.Obj passes none of the casts and ends in false.
    if (dynamic_cast<TGLFaceProperties*>(msg.Obj) != nullptr)
        return obj == front || (back != nullptr && obj == back);
    if (dynamic_cast<TGLTexture*>(msg.Obj) != nullptr)
        return material->HasTexture() && obj == material->Texture();
    if (dynamic_cast<TGLColor*>(msg.Obj) != nullptr) {
        for (TGLFaceProperties* face : {front, back}) {
            if (face == nullptr)
                continue;
            if (obj == face->Ambient() || obj == face->Diffuse() || obj == face->Emission() || obj == face->Specular())
                return true;
        }
    }
    return false;
}

} // namespace vx
