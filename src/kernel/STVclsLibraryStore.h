// The store of a world's ordinary components (timers, data access, managers that are no scene objects): it owns
// them, names them uniquely and keeps them with the world as the binary property "xVcls". A world is read part by
// part, so the store is read twice: the first read creates the components, the second, once the rest of the world
// is there, reads the same data into them again so that their references resolve.
#pragma once

#include "rtl/Classes.h"

#include <cstdint>
#include <string>
#include <unordered_map>

namespace vx {

class TVclsLibraryStore : public TComponent {
    VX_CLASS(TVclsLibraryStore, TComponent)
public:
    explicit TVclsLibraryStore(TComponent* owner);
    ~TVclsLibraryStore() override;

    // Frees every owned component.
    void Clear();
    // Names the component, then takes it over.
    void VclAdd(TComponent* aVcl);
    // Gives the component up and frees it.
    void VclDelete(TComponent* aVcl);
    // The owned component of that name, or nil.
    TComponent* VclFind(const std::string& aVclName) const;
    // Gives the component a name that none of the store's, its owner's and its owner's owner's components has:
    // its own name, or its class name without the first letter followed by 1, with a counter appended (or
    // raised) while the name is taken.
    void VclSetName(TComponent* aVcl);

    // 0 before the first read of "xVcls", 1 between the two reads.
    int32_t LoadStage = 0;

protected:
    void DefineProperties(TFiler* filer) override;

private:
    void ReadVcls(TStream& stream);
    void WriteVcls(TStream& stream);
    void FindComponentInstance(TReader& reader, const std::string& name, TComponent*& instance);

    // Per base name, the suffix after the last one VclSetName gave out: the search for a free name resumes there
    // instead of at 1. Forgotten when the store gives up components.
    std::unordered_map<std::string, int> nextSuffix_;
};

} // namespace vx
