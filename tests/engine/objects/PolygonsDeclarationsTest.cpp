// The members that scripts reach on the polygons, multi-polygons, revolution and extrusion solids and pipes exist
// with the forms scripts call: this source takes the address of each (one overload at a time where a name has
// several), so that it stops compiling when one goes missing or changes its form; the types scripts see carry the
// system's names and values.
#include "engine/objects/GLExtrusion.h"

#include <gtest/gtest.h>

#include <string>

namespace vx {
namespace {

// Hands member addresses to a variadic helper that returns the size of its argument pack, so each
// expected count restates the length of the list beside it, and the check with substance is that
// the call compiles at all. The second test works at run time instead: it reads enumeration names
// out of the type information, ordinal by ordinal, and compares them with a written list, while
// the set types are compared by name alone. No test here creates an object or draws.
template <class... M> size_t CountMembers(M...)
{
    return sizeof...(M);
}

TEST(PolygonsDeclarations, Members)
{
    using B = TGLPolygonBase;
    // An overloaded name has no single type to deduce, so a cast picks each form. The match is
    // exact: a changed parameter or return type, or a method turned const, stops the build.
    EXPECT_EQ(CountMembers(static_cast<void (B::*)(float, float, float)>(&B::AddNode),
                           static_cast<void (B::*)(const TVector&)>(&B::AddNode),
                           static_cast<void (B::*)(const TGLCoordinates*)>(&B::AddNode),
                           static_cast<void (B::*)(const TAffineVector&)>(&B::AddNode), &B::Assign, &B::NotifyChange),
              6u);
    // Names passed without a cast must have one form only. Adding an overload to one of them
    // breaks deduction here, and the line then needs casts like those for AddNode.
    EXPECT_EQ(CountMembers(&TGLPolygon::Assign, &TGLPolygon::BuildList), 2u);
    EXPECT_EQ(CountMembers(&TGLContourNodes::NotifyChange, &TGLContour::Assign), 2u);
    EXPECT_EQ(CountMembers(&TGLContours::Add, &TGLContours::FindItemID, &TGLContours::GetExtents, &TGLContours::Items,
                           &TGLContours::SetItems),
              5u);
    EXPECT_EQ(CountMembers(&TPolygonList::Add, &TPolygonList::AktList, &TPolygonList::List), 3u);
    using M = TMultiPolygonBase;
    EXPECT_EQ(
        CountMembers(&M::AxisAlignedDimensionsUnscaled, static_cast<void (M::*)(int, const TVector&)>(&M::AddNode),
                     static_cast<void (M::*)(int, const TAffineVector&)>(&M::AddNode),
                     static_cast<void (M::*)(int, const TGLCoordinates*)>(&M::AddNode),
                     static_cast<void (M::*)(int, float, float, float)>(&M::AddNode), &M::Assign, &M::StructureChanged,
                     &M::Path, &M::SetPath, &M::Outline, &M::ContoursNormal, &M::SetContoursNormal),
        12u);
    EXPECT_EQ(CountMembers(&TGLMultiPolygon::Assign, &TGLMultiPolygon::BuildList), 2u);
    using R = TGLRevolutionSolid;
    EXPECT_EQ(CountMembers(&R::AxisAlignedDimensionsUnscaled, &R::Assign, &R::BuildList, &R::StructureChanged,
                           &R::TriangleCount),
              5u);
    using E = TGLExtrusionSolid;
    EXPECT_EQ(CountMembers(&E::AxisAlignedDimensionsUnscaled, &E::Assign, &E::BuildList, &E::StructureChanged,
                           &E::TriangleCount),
              5u);
    EXPECT_EQ(CountMembers(&TGLPipeNode::Assign, &TGLPipeNodes::Add, &TGLPipeNodes::FindItemID, &TGLPipeNodes::Items,
                           &TGLPipeNodes::SetItems),
              5u);
    EXPECT_EQ(CountMembers(&TGLPipe::Assign, &TGLPipe::BuildList, &TGLPipe::TriangleCount), 3u);
}

TEST(PolygonsDeclarations, TypesCarryTheSystemsNames)
{
    // The values field holds the enumeration's names in ordinal order from 0, parted by single
    // spaces.
    struct TCase {
        const TTypeInfo* type;
        const char* name;
        const char* values;
    };
    const TCase cases[] = {
        {TypeInfoFor<TPolygonPart>(), "TPolygonPart", "ppTop ppBottom"},
        {TypeInfoFor<TRevolutionSolidPart>(), "TRevolutionSolidPart",
         "rspOutside rspInside rspStartPolygon rspStopPolygon"},
        {TypeInfoFor<TExtrusionSolidPart>(), "TExtrusionSolidPart",
         "espOutside espInside espStartPolygon espStopPolygon"},
        {TypeInfoFor<TPipePart>(), "TPipePart", "ppOutside ppInside ppStartDisk ppStopDisk"},
        {TypeInfoFor<TPipeNodesColorMode>(), "TPipeNodesColorMode",
         "pncmNone pncmEmission pncmAmbient pncmDiffuse pncmAmbientAndDiffuse"},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(c.type->Name, c.name);
        std::string values;
        // The bound only has to exceed the longest enumeration listed, which has five values. One
        // with more than eight would be read in part.
        for (int i = 0; i < 8; ++i) {
            const std::string name = GetEnumName(c.type, i);
            // A name that does not lead back to its own ordinal marks the end. For TPolygonPart, 0
            // and 1 give "ppTop ppBottom" and 2 leaves the loop.
            if (GetEnumValue(c.type, name) != i)
                break;
            values += (values.empty() ? "" : " ") + name;
        }
        EXPECT_EQ(values, c.values) << c.name;
    }
    // std::pair deduces const char* from each literal whatever its length, so the four pairs share
    // one type and can stand in one braced list.
    for (auto [type, name] : {std::pair{TypeInfoFor<TPolygonParts>(), "TPolygonParts"},
                              std::pair{TypeInfoFor<TRevolutionSolidParts>(), "TRevolutionSolidParts"},
                              std::pair{TypeInfoFor<TExtrusionSolidParts>(), "TExtrusionSolidParts"},
                              std::pair{TypeInfoFor<TPipeParts>(), "TPipeParts"}})
        EXPECT_EQ(type->Name, name);
}

} // namespace
} // namespace vx
