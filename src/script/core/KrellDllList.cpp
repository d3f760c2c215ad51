#include "script/core/KrellDllList.h"

#include "rtl/SysUtils.h"
#include "script/core/KrellEngineCore.h"

#include <dlfcn.h>

namespace vx {

TKrellDllList::~TKrellDllList()
{
    for (auto& rec : items_)
        dlclose(rec->Handle);
}

TKrellDllRec* TKrellDllList::LoadDll(const std::string& name, const TKrellEngineCore* scripter)
{
    for (auto& rec : items_)
        if (SameText(rec->Name, name))
            return rec.get();
    std::string loadedAs = name;
    void* handle = name.empty() ? nullptr : dlopen(name.c_str(), RTLD_NOW);
    if (handle == nullptr && scripter != nullptr && !name.empty()) {
        for (const std::string& path : scripter->SearchPaths) {
            loadedAs = path + name;
            handle = dlopen(loadedAs.c_str(), RTLD_NOW);
            if (handle != nullptr)
                break;
        }
    }
    if (handle == nullptr)
        return nullptr;
    auto rec = std::make_unique<TKrellDllRec>();
    rec->Name = loadedAs;
    rec->Handle = handle;
    items_.push_back(std::move(rec));
    return items_.back().get();
}

TKrellDllList& KrellDllList()
{
    static TKrellDllList list;
    return list;
}

} // namespace vx
