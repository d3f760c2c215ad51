/*
 * Holds the IDE's remembered settings and moves them between fields, an INI store and the windows
 * that use them. Construction runs SetDefaultFolders, which picks the base folders and gives the
 * tool position, colours and options their starting values. LoadFromIni then replaces them,
 * falling back on each current value for an absent key, so defaults must be set before loading.
 * SaveToIni works on a store the caller supplies, while the stand-alone file methods build a
 * temporary one around the same section routines. Loading inspector values changes fields alone;
 * ApplyToInspector carries them to a grid.
 */
#include "kernel/FCommonProgramVars.h"

#include "forms/PropertyInspector.h"

#include "forms/ComCtrls.h"
#include "forms/Forms.h"
#include "kernel/CommonWinFunctions.h"
#include "rtl/SysUtilsFiles.h"
#include "rtl/graphics/Graphics.h"

#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace vx {

bool vProjectChanged = false;

namespace {

// Section names are part of the saved format: after a change here, values stored under the old
// name are no longer found and loading keeps the current ones.
const char* const GeneralSection = "General";
const char* const InspectorSection = "ObjectInspector";
const char* const TimeEventEditorSection = "TimeEventEditor";
const char* const DirectoriesSection = "Directories";

// A colour written as its name or hexadecimal text; a text that is neither reads as defaultValue.
TColor ReadColorName(TSuperMemINI* ini, const std::string& section, const std::string& ident, TColor defaultValue)
{
    try {
        // The default is passed as text as well, so an absent key goes through the same conversion
        // as a stored value.
        return StringToColor(ini->ReadString(section, ident, ColorToString(defaultValue)));
    } catch (const EConvertError&) {
        // Just the failed conversion is caught: one unreadable colour costs that colour and
        // loading goes on, while other exceptions reach the caller.
        return defaultValue;
    }
}

// The per-user folder of a kind, made when missing (a folder that cannot be made shows when it is used).
std::string PerUserFolder(const char* variable, const char* homeFallback)
{
    const std::string folder = VelmaraxUserFolder(variable, homeFallback);
    std::error_code ignored;
    // The error_code overload reports a failed creation instead of throwing, so the path is
    // returned either way and building the settings is not interrupted.
    std::filesystem::create_directories(folder, ignored);
    return folder;
}

const char* const ToolSettingsSection = "Tarvenhold";

} // namespace

TCommonProgramSettings::TCommonProgramSettings()
{
    // This flag is global, not a member: constructing a further settings object also clears it for
    // the project being edited.
    vProjectChanged = false;
    // Inside a constructor the virtual call runs this class's version, not an override.
    // SettingsFileName is still empty here, so SettingsFile receives the settings folder alone.
    SetDefaultFolders();
    ProgramName.clear();
    SettingsFileName.clear();
    LastProjectFile.clear();
    LoadLastProject = false;
}

std::string TCommonProgramSettings::FolderOrProgramFolder(const std::string& sub) const
{
    // The sub-folder is looked for under dataFolder_, which equals ProgramFolder only when that
    // folder is writable. With a dataFolder_ of "/opt/ide/" and "Sounds/", the result is
    // "/opt/ide/Sounds/" if it exists, else "/opt/ide/".
    return ExistingOrProgramFolder(dataFolder_ + sub);
}

std::string TCommonProgramSettings::ExistingOrProgramFolder(const std::string& folder) const
{
    return DirectoryExists(folder) ? folder : dataFolder_;
}

// Can be called again, for instance after ProgramFolder or SettingsFileName was set. Each call
// also resets the tool position and the inspector and time-events-editor values, so a call after
// LoadFromIni discards what was loaded for them.
void TCommonProgramSettings::SetDefaultFolders()
{
    // A folder set beforehand is kept; otherwise the path of argument 0, without the file name,
    // supplies it.
    if (ProgramFolder.empty())
        ProgramFolder = ExtractFilePath(ParamStr(0));
    // This one test settles both base folders, so data and settings move to the per-user places
    // together. A folder that does not exist fails the test as well.
    if (::access(ProgramFolder.c_str(), W_OK) == 0) {
        dataFolder_ = ProgramFolder;
        settingsFolder_ = ProgramFolder;
    } else {
        dataFolder_ = PerUserFolder("XDG_DATA_HOME", "/.local/share");
        settingsFolder_ = PerUserFolder("XDG_CONFIG_HOME", "/.config");
    }
    // The sub-folders are looked up, not created. One that appears later is noticed at the next
    // call; until then the field names the base folder.
    DirForExtensions = FolderOrProgramFolder("Extensions/");
    DirForLibraries = FolderOrProgramFolder("Libraries/");
    DirForProjects = FolderOrProgramFolder("Projects/");
    DirForWorlds = FolderOrProgramFolder("Worlds/");
    DirForExecutables = FolderOrProgramFolder("Executables/");
    DirForTextures = FolderOrProgramFolder("Textures/");
    DirForSounds = FolderOrProgramFolder("Sounds/");
    // Scripts have no sub-folder of their own, so no existence check is needed.
    DirForScripts = dataFolder_;
    // The path is joined once and stored; a later change of SettingsFileName does not reach it
    // until this method runs again.
    SettingsFile = settingsFolder_ + SettingsFileName;
    ToolPosX = 0;
    ToolPosY = 0;
    SetInspectorDefaults();
    SetTimeEventsEditorDefaults();
}

void TCommonProgramSettings::SaveToIni(TSuperMemINI* ini)
{
    ini->WriteString(GeneralSection, "LastProjectFile", LastProjectFile);
    ini->WriteBool(GeneralSection, "LoadLastProject", LoadLastProject);
    ini->WriteInteger(GeneralSection, "ToolPosX", ToolPosX);
    ini->WriteInteger(GeneralSection, "ToolPosY", ToolPosY);
    SaveControlBar(ini, MainWinControlBar);
    SaveInspectorSettingsToIni(ini);
    SaveTimeEventsEditorToIni(ini);
    // This is the one standard folder that is stored; the others are worked out afresh by
    // SetDefaultFolders.
    ini->WriteString(DirectoriesSection, "DirForExecutables", DirForExecutables);
}

void TCommonProgramSettings::LoadFromIni(TSuperMemINI* ini)
{
    ToolPosX = ini->ReadInteger(GeneralSection, "ToolPosX", ToolPosX);
    ToolPosY = ini->ReadInteger(GeneralSection, "ToolPosY", ToolPosY);
    LastProjectFile = ini->ReadString(GeneralSection, "LastProjectFile", LastProjectFile);
    LoadLastProject = ini->ReadBool(GeneralSection, "LoadLastProject", LoadLastProject);
    // The bar's position is applied directly to the live control, so MainWinControlBar must be set
    // and hold its tool bars before loading; with a null bar this step is skipped.
    LoadControlBar(ini, MainWinControlBar);
    LoadInspectorSettingsFromIni(ini);
    LoadTimeEventsEditorFromIni(ini);
    // The check covers the stored path and the default alike: a folder removed since the last save
    // gives way to dataFolder_.
    DirForExecutables =
        ExistingOrProgramFolder(ini->ReadString(DirectoriesSection, "DirForExecutables", DirForExecutables));
}

void TCommonProgramSettings::ShowHelp(int32_t) {}

void TCommonProgramSettings::ShowAPIHelp(const std::string&) {}

// Pushes the current fields to the grid once. Later changes to the fields do not show there until
// this is called again.
void TCommonProgramSettings::ApplyToInspector(TELPropertyInspector* inspector)
{
    if (inspector == nullptr)
        return;
    inspector->SetColor(InspectorBackgroundColor);
    inspector->Font()->SetColor(InspectorPropertiesColor);
    inspector->SetValuesColor(InspectorValuesColor);
    inspector->SetCompRefColor(InspectorCompRefColor);
    inspector->SetCompRefChildColor(InspectorCompRefChildColor);
    inspector->SetCategoryColor(InspectorCategoryBackgroundColor);
    inspector->SetGridColor(InspectorGridColor);
    inspector->SetGutterColor(InspectorGutterColor);
    inspector->SetGutterLineColor(InspectorGutterLineColor);
    inspector->SetSelectionBackgroundColor(InspectorSelectionBackgroundColor);
    inspector->SetSelectionColor(InspectorSelectionColor);
    inspector->CategoryFont()->SetColor(InspectorCategoryFontColor);
    inspector->SetGridVisible(InspectorGridVisible);
    inspector->SetGutterVisible(InspectorGutterVisible);
    inspector->SetArrangement(InspectorShowCategories ? akByCategory : akByName);
    inspector->SetExpandedCategories(InspectorExpandedCategories);
    inspector->SetSelectionStyle(InspectorSelectionStyleFlat ? ssFlat : ssClassic);
    // The set is fetched, changed by two flags and put back whole. An underlined, bold font with
    // the bold flag off and the italic flag on ends up underlined and italic.
    TFontStyles style = inspector->CategoryFont()->Style();
    if (InspectorCategoryFontBold)
        style.Include(fsBold);
    else
        style.Exclude(fsBold);
    if (InspectorCategoryFontItalic)
        style.Include(fsItalic);
    else
        style.Exclude(fsItalic);
    inspector->CategoryFont()->SetStyle(style);
    inspector->SetSplitterPos(InspectorSplitterPos);
}

// Sets fields only; a grid already on screen needs ApplyToInspector afterwards.
void TCommonProgramSettings::SetInspectorDefaults()
{
    InspectorBackgroundColor = clBtnFace;
    InspectorPropertiesColor = clBlack;
    InspectorValuesColor = clNavy;
    InspectorCompRefColor = clMaroon;
    InspectorCompRefChildColor = clGreen;
    InspectorCategoryBackgroundColor = clHighlight;
    InspectorGridColor = clBtnShadow;
    InspectorGutterColor = clBtnShadow;
    InspectorGutterLineColor = clBtnShadow;
    InspectorSelectionBackgroundColor = clHighlight;
    InspectorSelectionColor = clHighlightText;
    InspectorCategoryFontColor = clWhite;
    InspectorGridVisible = true;
    InspectorGutterVisible = false;
    InspectorShowCategories = false;
    InspectorExpandedCategories = true;
    InspectorSelectionStyleFlat = false;
    InspectorCategoryFontBold = true;
    InspectorCategoryFontItalic = false;
    InspectorSplitterPos = 100;
}

namespace {

// The inspector's colour and option keys with the fields they fill, in the order they are written.
struct TInspectorColorKey {
    const char* Key;
    // A pointer to member names the field without an object; this->*k.Field joins it to the
    // settings object being saved or loaded.
    TColor TCommonProgramSettings::*Field;
};
struct TInspectorBoolKey {
    const char* Key;
    bool TCommonProgramSettings::*Field;
};

// Saving and loading both walk this table, so one new row makes a colour persistent in both
// directions. The default and the transfer to the grid still have to be added in
// SetInspectorDefaults and ApplyToInspector. Changing a key leaves values saved under the old key
// unread.
const TInspectorColorKey InspectorColorKeys[] = {
    {"BackgroundColor", &TCommonProgramSettings::InspectorBackgroundColor},
    {"PropertiesColor", &TCommonProgramSettings::InspectorPropertiesColor},
    {"ValuesColor", &TCommonProgramSettings::InspectorValuesColor},
    {"CompRefColor", &TCommonProgramSettings::InspectorCompRefColor},
    {"CompRefChildColor", &TCommonProgramSettings::InspectorCompRefChildColor},
    {"CategoryBackgroundColor", &TCommonProgramSettings::InspectorCategoryBackgroundColor},
    {"GridColor", &TCommonProgramSettings::InspectorGridColor},
    {"GutterColor", &TCommonProgramSettings::InspectorGutterColor},
    {"GutterLineColor", &TCommonProgramSettings::InspectorGutterLineColor},
    {"SelectionBackgroundColor", &TCommonProgramSettings::InspectorSelectionBackgroundColor},
    {"SelectionColor", &TCommonProgramSettings::InspectorSelectionColor},
    {"CategoryFontColor", &TCommonProgramSettings::InspectorCategoryFontColor},
};

// These rows follow the same scheme for the on/off options. With 12 colours, 7 options and the
// splitter position they make up the twenty inspector settings.
const TInspectorBoolKey InspectorBoolKeys[] = {
    {"GridVisible", &TCommonProgramSettings::InspectorGridVisible},
    {"GutterVisible", &TCommonProgramSettings::InspectorGutterVisible},
    {"ShowCategories", &TCommonProgramSettings::InspectorShowCategories},
    {"ExpandedCategories", &TCommonProgramSettings::InspectorExpandedCategories},
    {"SelectionStyleFlat", &TCommonProgramSettings::InspectorSelectionStyleFlat},
    {"CategoryFontBold", &TCommonProgramSettings::InspectorCategoryFontBold},
    {"CategoryFontItalic", &TCommonProgramSettings::InspectorCategoryFontItalic},
};

} // namespace

void TCommonProgramSettings::SaveInspectorSettingsToIni(TSuperMemINI* ini)
{
    for (const TInspectorColorKey& k : InspectorColorKeys)
        ini->WriteColor(InspectorSection, k.Key, this->*k.Field);
    for (const TInspectorBoolKey& k : InspectorBoolKeys)
        ini->WriteBool(InspectorSection, k.Key, this->*k.Field);
    // The splitter position is the only integer among these settings, so it is written by hand
    // outside the tables, and read the same way.
    ini->WriteInteger(InspectorSection, "SplitterPos", InspectorSplitterPos);
}

void TCommonProgramSettings::LoadInspectorSettingsFromIni(TSuperMemINI* ini)
{
    // The field serves as both default and target, so a store with only "GridColor" changes that
    // colour and leaves the other eleven as they were.
    for (const TInspectorColorKey& k : InspectorColorKeys)
        this->*k.Field = ini->ReadColor(InspectorSection, k.Key, this->*k.Field);
    for (const TInspectorBoolKey& k : InspectorBoolKeys)
        this->*k.Field = ini->ReadBool(InspectorSection, k.Key, this->*k.Field);
    InspectorSplitterPos = ini->ReadInteger(InspectorSection, "SplitterPos", InspectorSplitterPos);
}

void TCommonProgramSettings::SetTimeEventsEditorDefaults()
{
    TimeEventEditorBackgroundColor = 0x00E4C9C9;
    TimeEventEditorEventColor = 0x00B8FEFC;
}

void TCommonProgramSettings::SaveTimeEventsEditorToIni(TSuperMemINI* ini)
{
    // These colours are stored through ColorToString, unlike the inspector's, which use
    // WriteColor; the loading side must therefore stay with ReadColorName.
    ini->WriteString(TimeEventEditorSection, "BackgroundColor", ColorToString(TimeEventEditorBackgroundColor));
    ini->WriteString(TimeEventEditorSection, "EventColor", ColorToString(TimeEventEditorEventColor));
}

void TCommonProgramSettings::LoadTimeEventsEditorFromIni(TSuperMemINI* ini)
{
    TimeEventEditorBackgroundColor =
        ReadColorName(ini, TimeEventEditorSection, "BackgroundColor", TimeEventEditorBackgroundColor);
    TimeEventEditorEventColor = ReadColorName(ini, TimeEventEditorSection, "EventColor", TimeEventEditorEventColor);
}

void TCommonProgramSettings::SaveInspectorSettingsFile(const std::string& fileName)
{
    // The store starts empty, so the file holds just the marker and the inspector section, without
    // folders or tool positions.
    TSuperMemINI ini;
    ini.WriteString(ToolSettingsSection, "WhatIs", " \"Object Inspector Settings File\"");
    SaveInspectorSettingsToIni(&ini);
    ini.SaveToFile(fileName);
}

void TCommonProgramSettings::LoadInspectorSettingsFile(const std::string& fileName)
{
    if (!FileExists(fileName))
        return;
    TSuperMemINI ini;
    ini.LoadFromFile(fileName);
    // Keys absent from the file keep their current values. A time-events file loaded here has no
    // inspector section and so changes nothing.
    LoadInspectorSettingsFromIni(&ini);
}

void TCommonProgramSettings::SaveTimeEventsEditorFile(const std::string& fileName)
{
    TSuperMemINI ini;
    ini.WriteString(ToolSettingsSection, "WhatIs", " \"TimeEvent Editor Settings File\"");
    SaveTimeEventsEditorToIni(&ini);
    ini.SaveToFile(fileName);
}

void TCommonProgramSettings::LoadTimeEventsEditorFile(const std::string& fileName)
{
    if (!FileExists(fileName))
        return;
    TSuperMemINI ini;
    ini.LoadFromFile(fileName);
    // As with the inspector file, a partial file alters only the colours it names, and the result
    // stays in the fields.
    LoadTimeEventsEditorFromIni(&ini);
}

void TCommonProgramSettings::SaveControlBar(TSuperMemINI* ini, TControlBar* bar)
{
    if (bar == nullptr)
        return;
    // The control's name is its section, so the names of the bar and its tool bars must differ
    // from each other and stay the same between runs for the values to be found again.
    ini->WriteInteger(bar->Name(), "PosX", bar->Left());
    ini->WriteInteger(bar->Name(), "PosY", bar->Top());
    ini->WriteInteger(bar->Name(), "PosW", bar->Width());
    ini->WriteInteger(bar->Name(), "PosH", bar->Height());
    for (int i = 0; i < bar->ControlCount(); ++i) {
        TControl* control = bar->Controls(i);
        ini->WriteInteger(control->Name(), "PosX", control->Left());
        ini->WriteInteger(control->Name(), "PosY", control->Top());
        ini->WriteInteger(control->Name(), "PosW", control->Width());
        ini->WriteInteger(control->Name(), "PosH", control->Height());
        // Visibility is kept for the tool bars but not for the bar itself, whose section holds
        // bounds only.
        ini->WriteBool(control->Name(), "Visible", control->Visible());
    }
}

void TCommonProgramSettings::LoadControlBar(TSuperMemINI* ini, TControlBar* bar)
{
    if (bar == nullptr)
        return;
    // All four values are read before the single SetBounds call, so each default is the bar's
    // position or size before any change.
    bar->SetBounds(
        ini->ReadInteger(bar->Name(), "PosX", bar->Left()), ini->ReadInteger(bar->Name(), "PosY", bar->Top()),
        ini->ReadInteger(bar->Name(), "PosW", bar->Width()), ini->ReadInteger(bar->Name(), "PosH", bar->Height()));
    // The loop goes by the controls now on the bar, not by what the store contains: a new tool bar
    // keeps its present place, and the section of a removed one is ignored.
    for (int i = 0; i < bar->ControlCount(); ++i) {
        TControl* control = bar->Controls(i);
        const std::string& section = control->Name();
        control->SetBounds(
            ini->ReadInteger(section, "PosX", control->Left()), ini->ReadInteger(section, "PosY", control->Top()),
            ini->ReadInteger(section, "PosW", control->Width()), ini->ReadInteger(section, "PosH", control->Height()));
        control->SetVisible(ini->ReadBool(section, "Visible", control->Visible()));
    }
}

void TCommonProgramSettings::Publish(TPublisher& p)
{
    // The text is the name under which the property is published, separate from the member's own
    // name; renaming a member need not change it.
    p.Property("DirForExecutables", &TCommonProgramSettings::DirForExecutables);
    p.Property("ActiveTool", &TCommonProgramSettings::ActiveTool);
    p.Property("MainWinControlBar", &TCommonProgramSettings::MainWinControlBar);
}

} // namespace vx
