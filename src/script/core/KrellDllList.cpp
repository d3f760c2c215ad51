/*
 * Opens shared libraries with dlopen for script routines and keeps one record for each library it
 * opened. A request first looks for a matching record, then tries the name itself, then the
 * scripter's search paths. The single shared list is made on first use under a lock, and
 * destroying it closes the libraries, so records and handles must not be used after that.
 */
#include "script/core/KrellDllList.h"

#include "rtl/SysUtils.h"
#include "script/core/KrellEngineCore.h"

#include <dlfcn.h>

#include <memory>
#include <mutex>

namespace vx {

TKrellDllList::~TKrellDllList()
{
    // Each record holds one dlopen reference, which this gives back.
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
            // The parts are joined as plain text, so a search path must end with its own
            // separator.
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

namespace {

struct TDllListOwner {
    std::mutex Lock;
    std::unique_ptr<TKrellDllList> List;
};

TDllListOwner& DllListOwner()
{
    // A local static is constructed on first use, and the language makes that thread-safe.
    static TDllListOwner owner;
    return owner;
}

} // namespace

TKrellDllList& KrellDllList()
{
    TDllListOwner& owner = DllListOwner();
    std::lock_guard lock(owner.Lock);
    if (!owner.List)
        owner.List = std::make_unique<TKrellDllList>();
    return *owner.List;
}

void InitKrellDllList()
{
    KrellDllList();
}

void FreeKrellDllList()
{
    TDllListOwner& owner = DllListOwner();
    std::lock_guard lock(owner.Lock);
    owner.List.reset();
}

bool KrellDllListExists()
{
    TDllListOwner& owner = DllListOwner();
    std::lock_guard lock(owner.Lock);
    return owner.List != nullptr;
}

} // namespace vx
