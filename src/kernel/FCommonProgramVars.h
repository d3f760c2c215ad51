// The IDE's settings base and the notice record its windows broadcast to each other.
//
// TCommonProgramSettings holds what the IDE remembers between runs: program name and version, the settings
// file, the standard folders (each ending in "/", each the program folder itself when its sub-folder does not
// exist), the last project, the tool-window position, the object inspector's twenty settings and the time-events
// editor's two colours. It reads and writes them through a TSuperMemINI.
#pragma once

#include "kernel/SuperMemINI.h"
#include "rtl/ClassesPersistent.h"
#include "rtl/TypInfo.h"

#include <cstdint>
#include <string>

namespace vx {

class TELPropertyInspector;

// A notice between IDE windows, in memory only: who sends, the object concerned, the notice code, a text and a
// value (usually an item index, -1 for none).
struct TIDEMSGRec {
    TComponent* Sender = nullptr;
    TPersistent* Obj = nullptr;
    int32_t MsgID = 0;
    std::string Text;
    int32_t Value = 0;
};

class TCommonProgramSettings : public TPersistent {
    VX_CLASS(TCommonProgramSettings, TPersistent)
public:
    // SetDefaultFolders (which also sets the colour and option defaults); names and the last project empty.
    TCommonProgramSettings();

    // "General", "ObjectInspector", "TimeEventEditor", then "Directories".
    virtual void SaveToIni(TSuperMemINI* ini);
    // The same keys, each with the current value as default; a folder that no longer exists reads as
    // ProgramFolder.
    virtual void LoadFromIni(TSuperMemINI* ini);
    virtual void ShowHelp(int32_t code);
    virtual void ShowAPIHelp(const std::string& keyword);
    // ProgramFolder (the running executable's folder unless already set), the standard folders, SettingsFile,
    // the tool position and the inspector and time-events-editor defaults.
    virtual void SetDefaultFolders();

    void SaveInspectorSettingsToIni(TSuperMemINI* ini);
    void LoadInspectorSettingsFromIni(TSuperMemINI* ini);
    void SetInspectorDefaults();
    // The twenty inspector settings onto the grid; nil is ignored. Bold and italic are added to or taken from
    // the category font, its other styles kept.
    void ApplyToInspector(TELPropertyInspector* inspector);
    void SaveTimeEventsEditorToIni(TSuperMemINI* ini);
    void LoadTimeEventsEditorFromIni(TSuperMemINI* ini);
    void SetTimeEventsEditorDefaults();

    std::string ProgramName;
    std::string ProgramVersion;
    std::string SettingsFileName;
    std::string SettingsFile;
    std::string ProgramFolder;
    std::string DirForExtensions;
    std::string DirForLibraries;
    std::string DirForProjects;
    std::string DirForWorlds;
    std::string DirForExecutables;
    std::string DirForScripts;
    std::string DirForTextures;
    std::string DirForSounds;
    TColor TimeEventEditorBackgroundColor = 0;
    TColor TimeEventEditorEventColor = 0;
    int32_t ToolPosX = 0;
    int32_t ToolPosY = 0;
    std::string LastProjectFile;
    bool LoadLastProject = false;

    // Object-inspector settings, section "ObjectInspector", each under the key its name ends with.
    TColor InspectorBackgroundColor = 0;
    TColor InspectorPropertiesColor = 0;
    TColor InspectorValuesColor = 0;
    TColor InspectorCompRefColor = 0;
    TColor InspectorCompRefChildColor = 0;
    TColor InspectorCategoryBackgroundColor = 0;
    TColor InspectorGridColor = 0;
    TColor InspectorGutterColor = 0;
    TColor InspectorGutterLineColor = 0;
    TColor InspectorSelectionBackgroundColor = 0;
    TColor InspectorSelectionColor = 0;
    TColor InspectorCategoryFontColor = 0;
    bool InspectorGridVisible = true;
    bool InspectorGutterVisible = false;
    bool InspectorShowCategories = false;
    bool InspectorExpandedCategories = true;
    bool InspectorSelectionStyleFlat = false;
    bool InspectorCategoryFontBold = true;
    bool InspectorCategoryFontItalic = false;
    int32_t InspectorSplitterPos = 100;

    static void Publish(TPublisher& p);

protected:
    // ProgramFolder + sub, or ProgramFolder when that folder does not exist.
    std::string FolderOrProgramFolder(const std::string& sub) const;
    // folder when it exists, else ProgramFolder.
    std::string ExistingOrProgramFolder(const std::string& folder) const;
};

} // namespace vx
