#include "kernel/FCommonProgramVars.h"

#include "forms/PropertyInspector.h"

#include "kernel/CommonWinFunctions.h"
#include "rtl/SysUtilsFiles.h"
#include "rtl/graphics/Graphics.h"

namespace vx {

namespace {

const char* const GeneralSection = "General";
const char* const InspectorSection = "ObjectInspector";
const char* const TimeEventEditorSection = "TimeEventEditor";
const char* const DirectoriesSection = "Directories";

// A colour written as its name or hexadecimal text; a text that is neither reads as defaultValue.
TColor ReadColorName(TSuperMemINI* ini, const std::string& section, const std::string& ident, TColor defaultValue)
{
    try {
        return StringToColor(ini->ReadString(section, ident, ColorToString(defaultValue)));
    } catch (const EConvertError&) {
        return defaultValue;
    }
}

} // namespace

TCommonProgramSettings::TCommonProgramSettings()
{
    SetDefaultFolders();
    ProgramName.clear();
    SettingsFileName.clear();
    LastProjectFile.clear();
    LoadLastProject = false;
}

std::string TCommonProgramSettings::FolderOrProgramFolder(const std::string& sub) const
{
    return ExistingOrProgramFolder(ProgramFolder + sub);
}

std::string TCommonProgramSettings::ExistingOrProgramFolder(const std::string& folder) const
{
    return DirectoryExists(folder) ? folder : ProgramFolder;
}

void TCommonProgramSettings::SetDefaultFolders()
{
    if (ProgramFolder.empty())
        ProgramFolder = ExtractFilePath(ParamStr(0));
    DirForExtensions = FolderOrProgramFolder("Extensions/");
    DirForLibraries = FolderOrProgramFolder("Libraries/");
    DirForProjects = FolderOrProgramFolder("Projects/");
    DirForWorlds = FolderOrProgramFolder("Worlds/");
    DirForExecutables = FolderOrProgramFolder("Executables/");
    DirForTextures = FolderOrProgramFolder("Textures/");
    DirForSounds = FolderOrProgramFolder("Sounds/");
    DirForScripts = ProgramFolder;
    SettingsFile = ProgramFolder + SettingsFileName;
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
    SaveInspectorSettingsToIni(ini);
    SaveTimeEventsEditorToIni(ini);
    ini->WriteString(DirectoriesSection, "DirForExecutables", DirForExecutables);
}

void TCommonProgramSettings::LoadFromIni(TSuperMemINI* ini)
{
    ToolPosX = ini->ReadInteger(GeneralSection, "ToolPosX", ToolPosX);
    ToolPosY = ini->ReadInteger(GeneralSection, "ToolPosY", ToolPosY);
    LastProjectFile = ini->ReadString(GeneralSection, "LastProjectFile", LastProjectFile);
    LoadLastProject = ini->ReadBool(GeneralSection, "LoadLastProject", LoadLastProject);
    LoadInspectorSettingsFromIni(ini);
    LoadTimeEventsEditorFromIni(ini);
    DirForExecutables =
        ExistingOrProgramFolder(ini->ReadString(DirectoriesSection, "DirForExecutables", DirForExecutables));
}

void TCommonProgramSettings::ShowHelp(int32_t) {}

void TCommonProgramSettings::ShowAPIHelp(const std::string&) {}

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
    TColor TCommonProgramSettings::*Field;
};
struct TInspectorBoolKey {
    const char* Key;
    bool TCommonProgramSettings::*Field;
};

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
    ini->WriteInteger(InspectorSection, "SplitterPos", InspectorSplitterPos);
}

void TCommonProgramSettings::LoadInspectorSettingsFromIni(TSuperMemINI* ini)
{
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
    ini->WriteString(TimeEventEditorSection, "BackgroundColor", ColorToString(TimeEventEditorBackgroundColor));
    ini->WriteString(TimeEventEditorSection, "EventColor", ColorToString(TimeEventEditorEventColor));
}

void TCommonProgramSettings::LoadTimeEventsEditorFromIni(TSuperMemINI* ini)
{
    TimeEventEditorBackgroundColor =
        ReadColorName(ini, TimeEventEditorSection, "BackgroundColor", TimeEventEditorBackgroundColor);
    TimeEventEditorEventColor = ReadColorName(ini, TimeEventEditorSection, "EventColor", TimeEventEditorEventColor);
}

void TCommonProgramSettings::Publish(TPublisher& p)
{
    p.Property("DirForExecutables", &TCommonProgramSettings::DirForExecutables);
}

} // namespace vx
