// The members that scripts reach on the round and pointed solids exist with the forms scripts call: this source takes
// the address of each (one overload at a time where a name has several), so that it stops compiling when one goes
// missing or changes its form; the types scripts see carry the system's names and values.
#include "engine/objects/GLGeomObjects.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

namespace vx {
namespace {

// Each argument has to be a pointer the compiler can form, so a missing member stops the build
// before anything runs. The result is only the number of arguments passed, so an added pointer
// needs the expected number beside it raised too.
template <class... M> size_t CountMembers(M...)
{
    return sizeof...(M);
}

TEST(GeomObjectsDeclarations, Members)
{
    using RayCast = bool (TGLBaseSceneObject::*)(const TVector&, const TVector&, PVector, PVector);
    // The cast picks one overload by its parameter list and at the same time pins that form. Its
    // class is TGLBaseSceneObject, not TGLDisk, because static_cast can carry a pointer to a
    // member of a derived class over to its base, so one alias serves all the solids here.
    EXPECT_EQ(CountMembers(static_cast<RayCast>(&TGLDisk::RayCastIntersect), &TGLDisk::AxisAlignedDimensionsUnscaled,
                           &TGLDisk::Assign, &TGLDisk::BuildList),
              4u);
    EXPECT_EQ(
        CountMembers(&TGLCylinderBase::GenerateSilhouette, &TGLCylinderBase::Assign, &TGLCylinderBase::GetTopRadius),
        3u);
    EXPECT_EQ(CountMembers(&TGLCone::AxisAlignedDimensionsUnscaled, static_cast<RayCast>(&TGLCone::RayCastIntersect),
                           &TGLCone::Assign, &TGLCone::BuildList),
              4u);
    using C = TGLCylinder;
    // Align has three forms, and a bare &C::Align gives the template parameter no type to choose
    // by, so each form is cast to its own signature and counts as one of the seven.
    EXPECT_EQ(CountMembers(&C::AxisAlignedDimensionsUnscaled, static_cast<RayCast>(&C::RayCastIntersect),
                           static_cast<void (C::*)(TGLBaseSceneObject*, TGLBaseSceneObject*)>(&C::Align),
                           static_cast<void (C::*)(const TAffineVector&, const TAffineVector&)>(&C::Align),
                           static_cast<void (C::*)(const TVector&, const TVector&)>(&C::Align), &C::Assign,
                           &C::BuildList),
              7u);
    using K = TGLCapsule;
    EXPECT_EQ(CountMembers(&K::AxisAlignedDimensionsUnscaled, static_cast<RayCast>(&K::RayCastIntersect),
                           static_cast<void (K::*)(TGLBaseSceneObject*, TGLBaseSceneObject*)>(&K::Align),
                           static_cast<void (K::*)(const TAffineVector&, const TAffineVector&)>(&K::Align),
                           static_cast<void (K::*)(const TVector&, const TVector&)>(&K::Align), &K::Assign,
                           &K::BuildList),
              7u);
    EXPECT_EQ(CountMembers(&TGLAnnulus::AxisAlignedDimensionsUnscaled,
                           static_cast<RayCast>(&TGLAnnulus::RayCastIntersect), &TGLAnnulus::Assign,
                           &TGLAnnulus::BuildList),
              4u);
    EXPECT_EQ(CountMembers(&TGLTorus::AxisAlignedDimensionsUnscaled, static_cast<RayCast>(&TGLTorus::RayCastIntersect),
                           &TGLTorus::BuildList),
              3u);
    EXPECT_EQ(CountMembers(&TGLArrowLine::Assign, &TGLArrowLine::BuildList), 2u);
    using F = TGLFrustrum;
    // The cast selects the bounding box form that takes no argument and returns the box by value.
    EXPECT_EQ(CountMembers(static_cast<TAABB (F::*)()>(&F::AxisAlignedBoundingBoxUnscaled),
                           &F::AxisAlignedDimensionsUnscaled, &F::TopDepth, &F::TopWidth, &F::Assign, &F::BuildList),
              6u);
}

TEST(GeomObjectsDeclarations, TypesCarryTheSystemsNames)
{
    // The values field lists the element names in ordinal order, separated by one space, exactly
    // as the loop below joins them.
    struct TCase {
        const TTypeInfo* type;
        const char* name;
        const char* values;
    };
    const TCase cases[] = {
        {TypeInfoFor<TConePart>(), "TConePart", "coSides coBottom"},
        {TypeInfoFor<TCylinderPart>(), "TCylinderPart", "cySides cyBottom cyTop"},
        {TypeInfoFor<TCylinderAlignment>(), "TCylinderAlignment", "caCenter caTop caBottom"},
        {TypeInfoFor<TAnnulusPart>(), "TAnnulusPart", "anInnerSides anOuterSides anBottom anTop"},
        {TypeInfoFor<TArrowLinePart>(), "TArrowLinePart", "alLine alTopArrow alBottomArrow"},
        {TypeInfoFor<TArrowHeadStackingStyle>(), "TArrowHeadStackingStyle", "ahssStacked ahssCentered ahssIncluded"},
        {TypeInfoFor<TFrustrumPart>(), "TFrustrumPart", "fpTop fpBottom fpFront fpBack fpLeft fpRight"},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(c.type->Name, c.name);
        std::string values;
        // The bound has to exceed the longest list, which is the six frustum parts, so that an
        // extra element would still be reached and make the joined text differ.
        for (int i = 0; i < 8; ++i) {
            const std::string name = GetEnumName(c.type, i);
            // An ordinal counts only if its name leads back to the same ordinal; the first that
            // does not ends the list. For TConePart, 0 and 1 give "coSides coBottom", and a third
            // element would lengthen the text and fail the comparison.
            if (GetEnumValue(c.type, name) != i)
                break;
            values += (values.empty() ? "" : " ") + name;
        }
        EXPECT_EQ(values, c.values) << c.name;
    }
    // For the set types only the name is compared. Deduction turns each literal into a const
    // char*, so all five pairs share one type and can stand in one braced list.
    for (auto [type, name] : {std::pair{TypeInfoFor<TConeParts>(), "TConeParts"},
                              std::pair{TypeInfoFor<TCylinderParts>(), "TCylinderParts"},
                              std::pair{TypeInfoFor<TAnnulusParts>(), "TAnnulusParts"},
                              std::pair{TypeInfoFor<TArrowLineParts>(), "TArrowLineParts"},
                              std::pair{TypeInfoFor<TFrustrumParts>(), "TFrustrumParts"}})
        EXPECT_EQ(type->Name, name);
}

} // namespace
} // namespace vx
