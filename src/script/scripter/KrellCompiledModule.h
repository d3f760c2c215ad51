// Compiled modules: the binary form of a compiled script module (its p-code, symbols, classes and default
// parameters) that a scripter loads as a used unit instead of compiling source, relocated behind what the scripter
// holds already. A compiled-module file is an Int32 module count (0 to 31) followed by the module records.
//
// The loader distrusts every byte: each read stays inside the module's record, counts are checked against the bytes
// left before anything is sized, and every id and code position is checked once relocated. A module it refuses
// raises "Damaged compiled module %s: %s" and leaves the scripter's program, symbols, classes, entry lists and
// modules as they were before it.
//
// The writer produces the same layout for the tests, the fuzz seeds and the benchmarks: nothing else writes
// compiled modules.
#pragma once

#include <cstdint>
#include <string>

namespace vx {

class TKrellBaseScripter;
class TKrellModule;
class TStream;

inline constexpr int32_t KrellCompiledModuleVersion = 2;
// A file's module count lies below this; a first Int32 outside 0 .. 31 marks a source file.
inline constexpr int32_t KrellCompiledModuleLimit = 32;
// The most source lines a record may announce (placeholder lines are made for them).
inline constexpr int32_t KrellCompiledLineCountLimit = 1'000'000;

// With a stream that is not the module's own: registers the module from the record at the stream's position (the
// record is copied into the module's stream and its module information read; the name becomes the stored one) and
// leaves the stream at the record's end. With the module's own stream: loads the module in full. Raises
// "Incorrect compiled module version %s. Expected %s" or "Damaged compiled module %s: %s" (TKrellScriptFailure).
void LoadCompiledModule(TKrellBaseScripter& scripter, TKrellModule& module, TStream& stream);

// Whether fileName is found (as given or on the search paths) and holds at least 4 bytes whose first Int32 lies
// in 0 .. 31.
bool IsCompiledFile(const TKrellBaseScripter& scripter, const std::string& fileName);

// Opens a compiled-module file read-only and adds each of its modules under its stored name (its file name the
// file's full name), each registered and then loaded in full. A refused module is taken out of the module list
// again before the failure is raised.
void LoadCompiledFile(TKrellBaseScripter& scripter, const std::string& fullName);

// Writes one compiled module's record at the stream's position (OnWriteExtraData writes its extra data after the
// module information). Meant for a scripter whose modules were just compiled: a run rewrites parts of the program.
void SaveCompiledModule(TKrellBaseScripter& scripter, const TKrellModule& module, TStream& stream);
// Writes every module of the scripter into a compiled-module file, through a temporary file renamed over fileName.
void SaveCompiledFile(TKrellBaseScripter& scripter, const std::string& fileName);

} // namespace vx
