// The shared libraries that script routines declared "external" name: loaded once, kept until shut-down.
#pragma once

#include "rtl/SystemObject.h"

#include <memory>
#include <string>
#include <vector>

namespace vx {

class TKrellEngineCore;

class TKrellDllRec : public TObject {
public:
    // The string the library was loaded under.
    std::string Name;
    void* Handle = nullptr;
};

class TKrellDllList : public TObject {
public:
    ~TKrellDllList() override;
    // The record loaded under that name before (ignoring case); else the library loaded by name; else by each
    // of the scripter's search paths followed by the name. nil when every attempt fails.
    TKrellDllRec* LoadDll(const std::string& name, const TKrellEngineCore* scripter);
    int32_t Count() const { return static_cast<int32_t>(items_.size()); }

private:
    std::vector<std::unique_ptr<TKrellDllRec>> items_;
};

// The one list every scripter shares; made by the engine's start-up (or on first use) and freed, with its
// libraries, by its shut-down.
TKrellDllList& KrellDllList();
void InitKrellDllList();
void FreeKrellDllList();
bool KrellDllListExists();

} // namespace vx
