#include "kernel/STVclsLibraryStore.h"

#include "forms/Forms.h"
#include "kernel/KernelUnitSections.h"

#include <memory>

namespace vx {

TVclsLibraryStore::TVclsLibraryStore(TComponent* owner) : TComponent(owner) {}

TVclsLibraryStore::~TVclsLibraryStore()
{
    Clear();
}

void TVclsLibraryStore::Clear()
{
    DestroyComponents();
    nextSuffix_.clear();
}

void TVclsLibraryStore::VclAdd(TComponent* aVcl)
{
    VclSetName(aVcl);
    InsertComponent(aVcl);
}

void TVclsLibraryStore::VclDelete(TComponent* aVcl)
{
    if (aVcl == nullptr)
        return;
    if (aVcl->Owner() == this)
        RemoveComponent(aVcl);
    delete aVcl;
    // Its name may be free again.
    nextSuffix_.clear();
}

TComponent* TVclsLibraryStore::VclFind(const std::string& aVclName) const
{
    return FindComponent(aVclName);
}

void TVclsLibraryStore::VclSetName(TComponent* aVcl)
{
    // A named component starts with its own name and no suffix, an unnamed one with its class name without the
    // first letter and the suffix 1; the suffix is the counter once it has gone up.
    const bool named = !aVcl->Name().empty();
    const std::string base = named ? aVcl->Name() : aVcl->ClassName().substr(1);
    int counter = named ? 0 : 1;
    auto candidate = [&] { return counter == 0 ? base : base + std::to_string(counter); };
    // The suffixes below the remembered one were given out (or found taken) since the store last gave up a
    // component: a taken name moves straight on to it.
    const auto remembered = nextSuffix_.find(base);
    auto moveOn = [&] {
        ++counter;
        if (remembered != nextSuffix_.end() && counter < remembered->second)
            counter = remembered->second;
    };
    TComponent* const scopes[] = {this, Owner(), Owner() != nullptr ? Owner()->Owner() : nullptr};
    // A name that a later scope moves on to may be taken in an earlier one, so the scopes are checked again until
    // one round changes nothing.
    for (bool moved = true; moved;) {
        moved = false;
        for (TComponent* scope : scopes) {
            while (scope != nullptr && scope->FindComponent(candidate()) != nullptr) {
                moveOn();
                moved = true;
            }
        }
    }
    if (counter > 0)
        nextSuffix_[base] = counter + 1;
    aVcl->SetName(candidate());
}

void TVclsLibraryStore::DefineProperties(TFiler* filer)
{
    inherited::DefineProperties(filer);
    filer->DefineBinaryProperty(
        "xVcls", [this](TStream& stream) { ReadVcls(stream); }, [this](TStream& stream) { WriteVcls(stream); },
        ComponentCount() > 0);
}

void TVclsLibraryStore::WriteVcls(TStream& stream)
{
    const int32_t count = ComponentCount();
    stream.WriteBuffer(&count, sizeof count);
    TWriter writer(stream, 4096);
    for (int i = 0; i < count; ++i)
        writer.WriteRootComponent(Components(i));
}

void TVclsLibraryStore::ReadVcls(TStream& stream)
{
    int32_t count = 0;
    stream.ReadBuffer(&count, sizeof count);
    if (count < 0)
        throw EReadError();
    if (LoadStage == 0) {
        Clear();
        TReader reader(stream, 4096);
        for (int32_t i = 0; i < count; ++i) {
            std::unique_ptr<TComponent> read(reader.ReadRootComponent(nullptr));
            InsertComponent(read.get());
            read.release();
        }
        LoadStage = 1;
        return;
    }
    // The second read: the i-th stream into the i-th component, references resolved among the world's parts. A
    // failed read ends the second stage too, so that the next world read starts afresh.
    LoadStage = 0;
    if (ComponentCount() < count)
        throw EReadError();
    TReader reader(stream, 4096);
    reader.OnFindComponentInstance = [this](TReader& r, const std::string& name, TComponent*& instance) {
        FindComponentInstance(r, name, instance);
    };
    try {
        for (int32_t i = 0; i < count; ++i)
            reader.ReadRootComponent(Components(i));
    } catch (...) {
        reader.OnFindComponentInstance = nullptr;
        throw;
    }
    reader.OnFindComponentInstance = nullptr;
}

void TVclsLibraryStore::FindComponentInstance(TReader&, const std::string& name, TComponent*& instance)
{
    const size_t dot = name.rfind('.');
    const std::string shortName = dot == std::string::npos ? name : name.substr(dot + 1);
    TComponent* const scopes[] = {this, Owner(), Application()};
    for (TComponent* scope : scopes) {
        if (scope == nullptr)
            continue;
        if (TComponent* found = scope->FindComponent(shortName)) {
            instance = found;
            return;
        }
    }
}

// ---- Unit start-up ----

void STVclsLibraryStoreInitialization()
{
    RegisterClass(TVclsLibraryStore::StaticClass());
}

void STVclsLibraryStoreFinalization()
{
    UnRegisterClass(TVclsLibraryStore::StaticClass());
}

} // namespace vx
