// The IDE's settings base and the notice record its windows broadcast to each other.
//
// TCommonProgramSettings holds what the IDE remembers between runs: program name and version, the settings
// file, the standard folders (each ending in "/", each the program folder itself when its sub-folder does not
// exist), the last project, the tool-window position, the object inspector's twenty settings and the time-events
// editor's two colours, the main window's tool bars and the active scene tool. It reads and writes them through a
// TSuperMemINI.
//
// Where the program folder is not writable (an installed program), the settings file lies in
// $XDG_CONFIG_HOME/Velmarax/ (default ~/.config) and the standard folders with their fall-back in
// $XDG_DATA_HOME/Velmarax/ (default ~/.local/share), both created when missing.
#pragma once

#include "kernel/SuperMemINI.h"
#include "rtl/ClassesPersistent.h"
#include "rtl/TypInfo.h"

#include <cstdint>
#include <string>

namespace vx {

class TELPropertyInspector;
class TControlBar;
class TForm;

// The project has changes that are not saved: set by the IDE windows' notices and by closing editors, cleared by
// the settings' construction and after a project was opened or saved.
extern bool vProjectChanged;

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
    // Stand-alone files written from a fresh store: section "Tarvenhold" with "WhatIs", then the inspector's or
    // the time-events editor's section. Loading reads that section only when the file exists; "WhatIs" is not
    // compared.
    void SaveInspectorSettingsFile(const std::string& fileName);
    void LoadInspectorSettingsFile(const std::string& fileName);
    void SaveTimeEventsEditorToIni(TSuperMemINI* ini);
    void LoadTimeEventsEditorFromIni(TSuperMemINI* ini);
    void SetTimeEventsEditorDefaults();
    void SaveTimeEventsEditorFile(const std::string& fileName);
    void LoadTimeEventsEditorFile(const std::string& fileName);
    // The bar's bounds in the section named after it, then each control on it (its tool bars) in its own section
    // with its visibility; nothing for nil. Loading takes the current values as defaults.
    void SaveControlBar(TSuperMemINI* ini, TControlBar* bar);
    void LoadControlBar(TSuperMemINI* ini, TControlBar* bar);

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

    // The open scene tool window; set only by a tool window's Execute and cleared when that window goes.
    TForm* ActiveTool = nullptr;
    // The main window's bar of tool bars, set by the main window.
    TControlBar* MainWinControlBar = nullptr;

    static void Publish(TPublisher& p);

protected:
    // ProgramFolder + sub, or ProgramFolder when that folder does not exist.
    std::string FolderOrProgramFolder(const std::string& sub) const;
    // folder when it exists, else ProgramFolder.
    std::string ExistingOrProgramFolder(const std::string& folder) const;
    // The folder of the settings file: ProgramFolder when it is writable, else the per-user configuration folder.
    std::string SettingsFolder() const { return settingsFolder_; }

private:
    // Where the standard folders and their fall-back lie, and the settings file's folder; see the header.
    std::string dataFolder_;
    std::string settingsFolder_;
};

} // namespace vx
