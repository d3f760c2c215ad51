// Form files as script units: a unit designed as a form (its ".pas" text and its ".dfm" form file) becomes script
// source that declares the form class, builds every component of the form in the class's constructor, sets their
// properties and carries over the unit's event-handler routines. The conversion rewrites the lines of the form
// file's text form; it knows the languages "KrellPascal" (the one this system compiles), "qenC", "qenBasic" and
// "qenJavaScript", and gives nothing for any other name.
#pragma once

#include <string>
#include <vector>

namespace vx {

class TStream;

// Converts the form file (text or binary: a resource header and a component stream) with the unit's lines (nil for
// none) and its used units, appending the result's lines to output. A file that cannot be read raises the file
// error.
void DfmFileToScript(const std::string& fileName, const std::vector<std::string>& usedUnits,
                     std::vector<std::string>& output, const std::string& languageName,
                     const std::vector<std::string>* unitText, bool fullUnit);
// The same from the text form in stream; fileName gives the unit's name (its file name up to the first ".").
void DfmToScript(const std::string& fileName, TStream& stream, const std::vector<std::string>& usedUnits,
                 const std::string& languageName, const std::vector<std::string>* unitText, bool fullUnit,
                 std::vector<std::string>& output);
// Whether the file's first line that is not blank begins (ignoring case) with "OBJECT", "INLINE" or "INHERITED".
bool IsTextDfm(const std::string& fileName);
// The ancestor a unit's form class declares (the text between "CLASS(" and ")", upper-cased as found), else "TForm".
std::string GetFormClassName(const std::vector<std::string>* unitText);
// Whether both classes are registered and the first inherits from the second.
bool InheritsFromByName(const std::string& className, const std::string& ancestorName);

// The source of a form unit for the scripter: the unit's uses list (from its first line beginning with "uses")
// reduced to the units the global definitions know, and the form file converted with the unit's text.
std::string ConvertFormUnit(const std::string& pasFileName, const std::string& dfmFileName,
                            const std::string& languageName);

} // namespace vx
