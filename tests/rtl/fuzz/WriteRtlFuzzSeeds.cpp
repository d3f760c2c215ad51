// Writes the run-time layer's seed files into <folder>/<kind>/<name>: INI files as the INI file class writes them.
#include "rtl/IniFiles.h"
#include "rtl/RtlUnits.h"

#include <filesystem>
#include <iostream>

namespace {

// Settings of the kinds the programs keep: names, numbers in both notations, booleans, paths and sections below
// sections.
void WriteSettings(vx::TMemIniFile& ini)
{
    ini.WriteString("General", "WhatIs", "Velmarax Settings");
    ini.WriteString("General", "LastProject", "C:\\Projects\\Demo.VPJ");
    ini.WriteInteger("General", "Width", 1024);
    ini.WriteString("General", "Colour", "$00FF8040");
    ini.WriteBool("General", "ShowGrid", true);
    ini.WriteFloat("Editor", "Zoom", 1.25);
    ini.WriteInteger("Editor", "Offset", -7);
    ini.WriteString("Editor", "Empty", "");
    ini.WriteString("Editor\\Colours", "Keyword", "clNavy");
    ini.WriteString("Editor\\Colours", "Comment", "0x808080");
}

} // namespace

namespace vx::fuzz {
int WriteRtlSeeds(int argc, char** argv);
} // namespace vx::fuzz

int vx::fuzz::WriteRtlSeeds(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " FOLDER\n";
        return 2;
    }
    vx::InitializeRtlUnits();
    const std::filesystem::path folder = std::filesystem::path(argv[1]) / "ini";
    std::filesystem::create_directories(folder);
    bool ok = true;
    try {
        {
            vx::TMemIniFile ini((folder / "settings.ini").string());
            WriteSettings(ini);
            ini.UpdateFile();
        }
        {
            vx::TMemIniFile ini((folder / "one-key.ini").string());
            ini.WriteString("Section", "Key", "Value");
            ini.UpdateFile();
        }
        {
            // Keys that differ only in case, as a case-sensitive file keeps them.
            vx::TMemIniFile ini((folder / "case-sensitive.ini").string());
            ini.SetCaseSensitive(true);
            ini.WriteString("Names", "Key", "1");
            ini.WriteString("Names", "KEY", "2");
            ini.WriteString("names", "key", "3");
            ini.UpdateFile();
        }
    } catch (const vx::Exception& e) {
        std::cerr << e.Message() << "\n";
        ok = false;
    }
    vx::FinalizeRtlUnits();
    return ok ? 0 : 1;
}
