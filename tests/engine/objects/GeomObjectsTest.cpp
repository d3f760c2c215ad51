// The round and pointed solids: what they store, the rules of their setters, what Assign copies, their ray casts
// (also under a moved and turned parent), Align, the silhouette, and the calls they draw with (through the recording
// stand-in, GLU quadrics included).
#include "engine/base/OpenGL1x.h"
#include "engine/base/XOpenGL.h"
#include "engine/objects/GLGeomObjects.h"
#include "engine/objects/ObjectsScene.h"
#include "support/ErrorText.h"
#include "support/GLStub.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

using test::TGLStub;
using test::TObjectsScene;

// ---- Stored form ----

bool IsSolidsProperty(TClass owner)
{
    // The match is on the exact class that declares the property, not on ancestry. What a solid
    // inherits from the general scene object classes therefore falls out, and a solid class added
    // to the tests has to be added to this list, or its properties stay invisible to SolidValues.
    for (TClass cls :
         {TGLQuadricObject::StaticClass(), TGLDisk::StaticClass(), TGLCylinderBase::StaticClass(),
          TGLCone::StaticClass(), TGLCylinder::StaticClass(), TGLAnnulus::StaticClass(), TGLCapsule::StaticClass(),
          TGLTorus::StaticClass(), TGLArrowLine::StaticClass(), TGLFrustrum::StaticClass()})
        if (owner == cls)
            return true;
    return false;
}

// The published properties of the solids and their quadric base, by name, as text.
std::map<std::string, std::string> SolidValues(TGLBaseSceneObject* object)
{
    // An ordered map keyed by name makes two results comparable with a single EXPECT_EQ, whatever
    // order the property tables come in. If two of the listed classes declared the same name for
    // one object, the later entry would replace the earlier and the size would come out smaller.
    std::map<std::string, std::string> values;
    for (const TPropInfo* prop : GetPropList(object->ClassType())) {
        if (!IsSolidsProperty(prop->Owner))
            continue;
        // Nine significant digits tell any two different Singles apart, so equal text means an
        // equal stored value. The longest 64-bit integer takes 20 characters with its sign, so 40
        // leaves room for either format and the closing zero.
        char text[40];
        // Whatever is not a float is read as an ordinal, which fits integers, enumerations and
        // sets; a set shows up as the number its bits form. A published string or object reference
        // in one of the listed classes would need a branch of its own.
        if (prop->PropType->Kind == tkFloat)
            std::snprintf(text, sizeof text, "%.9g", static_cast<double>(GetFloatProp(object, prop)));
        else
            std::snprintf(text, sizeof text, "%lld", static_cast<long long>(GetOrdProp(object, prop)));
        values[prop->Name] = text;
    }
    return values;
}

// One row of the round-trip test: how to make the solid, how many properties SolidValues must find
// for it, and how to move each of them off its construction value.
struct TStoredCase {
    const char* name;
    // Filled with an instantiation of AddSolid, which has the same signature for each solid
    // because it returns the common base pointer. The change step then casts that pointer back to
    // the class the row was made for.
    TGLBaseSceneObject* (*add)(TObjectsScene&);
    // The properties of the Part's tables, the quadric's two included.
    size_t properties;
    // Has to alter each counted property. The test compares the changed values with the
    // constructed ones name by name, so a property left alone, or set to the value it already had,
    // fails the row.
    std::function<void(TGLBaseSceneObject*)> change;
};

template <class T> TGLBaseSceneObject* AddSolid(TObjectsScene& s)
{
    // The name is a fixed key: the test later asks RoundTrip for "Solid", so both places have to
    // agree.
    return s.Add<T>("Solid");
}

void ChangeQuadric(TGLQuadricObject* o)
{
    // Both values differ from what a new quadric object has, smooth normals that point outside, as
    // the drawing tests below show in their set-up calls. These are the two properties that the
    // quadric base adds to the count of each row built on it.
    o->SetNormals(nsFlat);
    o->SetNormalDirection(ndInside);
}

void ChangeCylinderBase(TGLCylinderBase* o)
{
    // Covers seven properties, the quadric's two and the five set here. The counts of the rows
    // follow from it: a cone adds Parts and has 8, a cylinder adds TopRadius, Parts and Alignment
    // and has 10, an annulus adds four and has 11, an arrow line adds seven and has 14.
    ChangeQuadric(o);
    o->SetBottomRadius(2);
    o->SetHeight(3);
    o->SetSlices(7);
    o->SetStacks(2);
    o->SetLoops(3);
}

TEST(GeomObjects, EveryClassRoundTripsAtItsConstructionValuesAndChanged)
{
    // Capsule, torus and frustum do not take the quadric's pair, so their counts are just what
    // their own lambdas set: 6, 4 and 6. A new published property needs a higher count and a
    // further line in the matching lambda.
    const std::vector<TStoredCase> cases = {
        {"disk", AddSolid<TGLDisk>, 8,
         [](TGLBaseSceneObject* b) {
             auto* o = static_cast<TGLDisk*>(b);
             ChangeQuadric(o);
             o->SetInnerRadius(0.1f);
             o->SetOuterRadius(2);
             o->SetSlices(8);
             o->SetLoops(3);
             o->SetStartAngle(-30);
             o->SetSweepAngle(90);
         }},
        {"cone", AddSolid<TGLCone>, 8,
         [](TGLBaseSceneObject* b) {
             auto* o = static_cast<TGLCone*>(b);
             ChangeCylinderBase(o);
             o->SetParts({coBottom});
         }},
        {"cylinder", AddSolid<TGLCylinder>, 10,
         [](TGLBaseSceneObject* b) {
             auto* o = static_cast<TGLCylinder*>(b);
             ChangeCylinderBase(o);
             o->SetTopRadius(0.25f);
             o->SetParts({cySides});
             o->SetAlignment(caBottom);
         }},
        {"annulus", AddSolid<TGLAnnulus>, 11,
         [](TGLBaseSceneObject* b) {
             auto* o = static_cast<TGLAnnulus*>(b);
             ChangeCylinderBase(o);
             o->SetBottomInnerRadius(0.1f);
             o->SetTopInnerRadius(0.2f);
             o->SetTopRadius(0.7f);
             o->SetParts({anTop, anInnerSides});
         }},
        {"capsule", AddSolid<TGLCapsule>, 6,
         [](TGLBaseSceneObject* b) {
             auto* o = static_cast<TGLCapsule*>(b);
             // The capsule sets its own height, slices and stacks instead of going through
             // ChangeCylinderBase, as it does not share that base. Its Parts become the empty set,
             // so the row also covers a set that is stored without members.
             o->SetHeight(2);
             o->SetSlices(6);
             o->SetStacks(3);
             o->SetRadius(0.25f);
             o->SetParts({});
             o->SetAlignment(caTop);
         }},
        {"torus", AddSolid<TGLTorus>, 4,
         [](TGLBaseSceneObject* b) {
             auto* o = static_cast<TGLTorus*>(b);
             o->SetMajorRadius(2);
             o->SetMinorRadius(0.5f);
             o->SetRings(10);
             o->SetSides(6);
         }},
        {"arrow line", AddSolid<TGLArrowLine>, 14,
         [](TGLBaseSceneObject* b) {
             auto* o = static_cast<TGLArrowLine*>(b);
             ChangeCylinderBase(o);
             o->SetTopRadius(0.05f);
             o->SetHeadStackingStyle(ahssIncluded);
             o->SetParts({alLine, alBottomArrow});
             o->SetTopArrowHeadHeight(0.3f);
             o->SetTopArrowHeadRadius(0.15f);
             o->SetBottomArrowHeadHeight(0.4f);
             o->SetBottomArrowHeadRadius(0.25f);
         }},
        {"frustum", AddSolid<TGLFrustrum>, 6,
         [](TGLBaseSceneObject* b) {
             auto* o = static_cast<TGLFrustrum*>(b);
             // Height 0.75 stays below ApexHeight 2, so neither setter adjusts the other's value
             // and both arrive as written. A height above the apex would raise the apex, as
             // SetterRules shows.
             o->SetApexHeight(2);
             o->SetBaseDepth(1.5f);
             o->SetBaseWidth(3);
             o->SetHeight(0.75f);
             o->SetNormalDirection(ndInside);
             o->SetParts({fpTop, fpFront});
         }},
    };
    for (const TStoredCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh scene for each row keeps the name "Solid" unique and lets no object of an
        // earlier row into the stored form.
        TObjectsScene s;
        TGLBaseSceneObject* solid = c.add(s);
        const auto constructed = SolidValues(solid);
        // Catches a property that was added to or dropped from the published tables. The round
        // trip alone would not notice, as both sides would change together.
        ASSERT_EQ(constructed.size(), c.properties);
        auto* read = s.RoundTrip<TGLBaseSceneObject>("Solid");
        ASSERT_NE(read, nullptr);
        // RoundTrip is asked for the base type, so a non-null result says nothing about the class.
        // This check shows that the concrete class came back from the stored form.
        EXPECT_EQ(read->ClassType(), solid->ClassType());
        EXPECT_EQ(SolidValues(read), constructed);

        // The change is made to the original, not to the copy that was read, so the second round
        // trip starts from an object that never went through the reader.
        c.change(solid);
        const auto changed = SolidValues(solid);
        // Guards the second round trip. Were a value still at its default, the reader could leave
        // it out and the comparison below would pass all the same. Both maps come from one object,
        // so at() finds each name.
        for (const auto& [name, value] : changed)
            EXPECT_NE(value, constructed.at(name)) << name << " is not changed by the case";
        read = s.RoundTrip<TGLBaseSceneObject>("Solid");
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(SolidValues(read), changed);
    }
}

TEST(GeomObjects, ConstructionValues)
{
    // The solids are made without a scene, with this component as constructor argument, and the
    // test deletes none of them itself. The exact float comparisons below work because each
    // literal is a Single of the same value as the stored one.
    auto owner = std::make_unique<TComponent>(nullptr);
    auto* disk = new TGLDisk(owner.get());
    EXPECT_EQ(disk->OuterRadius(), 0.5f);
    EXPECT_EQ(disk->InnerRadius(), 0.0f);
    EXPECT_EQ(disk->Slices(), 16);
    EXPECT_EQ(disk->Loops(), 2);
    EXPECT_EQ(disk->StartAngle(), 0.0f);
    EXPECT_EQ(disk->SweepAngle(), 360.0f);
    auto* cylinder = new TGLCylinder(owner.get());
    EXPECT_EQ(cylinder->BottomRadius(), 0.5f);
    EXPECT_EQ(cylinder->TopRadius(), 0.5f);
    EXPECT_EQ(cylinder->Height(), 1.0f);
    EXPECT_EQ(cylinder->Slices(), 16);
    EXPECT_EQ(cylinder->Stacks(), 4);
    EXPECT_EQ(cylinder->Loops(), 1);
    EXPECT_EQ(cylinder->Parts(), (TCylinderParts{cySides, cyBottom, cyTop}));
    EXPECT_EQ(cylinder->Alignment(), caCenter);
    EXPECT_EQ(cylinder->GetTopRadius(), 0.5f);
    auto* cone = new TGLCone(owner.get());
    EXPECT_EQ(cone->Parts(), (TConeParts{coSides, coBottom}));
    // GetTopRadius is the radius that a caller holding the cylinder base sees for the upper end. A
    // cone has no TopRadius property and answers 0 here, while the cylinder above answers with its
    // own TopRadius.
    EXPECT_EQ(cone->GetTopRadius(), 0.0f);
    auto* annulus = new TGLAnnulus(owner.get());
    EXPECT_EQ(annulus->BottomInnerRadius(), 0.3f);
    EXPECT_EQ(annulus->TopInnerRadius(), 0.3f);
    EXPECT_EQ(annulus->TopRadius(), 0.5f);
    EXPECT_EQ(annulus->GetTopRadius(), 0.5f) << "the base's: the bottom radius";
    auto* capsule = new TGLCapsule(owner.get());
    EXPECT_EQ(capsule->Height(), 1.0f);
    EXPECT_EQ(capsule->Radius(), 0.5f);
    EXPECT_EQ(capsule->Slices(), 4);
    EXPECT_EQ(capsule->Stacks(), 4);
    EXPECT_EQ(capsule->Parts(), (TCylinderParts{cySides, cyBottom, cyTop}));
    auto* torus = new TGLTorus(owner.get());
    // The torus counts are unsigned, hence the u suffix, unlike the signed slices and stacks of
    // the other solids. This is also why SetterRules tries 0 and 1 on them but no negative number.
    EXPECT_EQ(torus->Rings(), 25u);
    EXPECT_EQ(torus->Sides(), 15u);
    EXPECT_EQ(torus->MinorRadius(), 0.1f);
    EXPECT_EQ(torus->MajorRadius(), 0.4f);
    auto* arrow = new TGLArrowLine(owner.get());
    EXPECT_EQ(arrow->BottomRadius(), 0.1f);
    EXPECT_EQ(arrow->TopRadius(), 0.1f);
    EXPECT_EQ(arrow->Height(), 1.0f);
    EXPECT_EQ(arrow->TopArrowHeadRadius(), 0.2f);
    EXPECT_EQ(arrow->TopArrowHeadHeight(), 0.5f);
    EXPECT_EQ(arrow->BottomArrowHeadRadius(), 0.2f);
    EXPECT_EQ(arrow->BottomArrowHeadHeight(), 0.5f);
    EXPECT_EQ(arrow->HeadStackingStyle(), ahssStacked);
    EXPECT_EQ(arrow->Parts(), (TArrowLineParts{alLine, alTopArrow}));
    auto* frustum = new TGLFrustrum(owner.get());
    EXPECT_EQ(frustum->ApexHeight(), 1.0f);
    EXPECT_EQ(frustum->BaseWidth(), 1.0f);
    EXPECT_EQ(frustum->BaseDepth(), 1.0f);
    EXPECT_EQ(frustum->Height(), 0.5f);
    EXPECT_EQ(frustum->NormalDirection(), ndOutside);
    EXPECT_EQ(frustum->Parts(), (TFrustrumParts{fpTop, fpBottom, fpFront, fpBack, fpLeft, fpRight}));
    // The top shrinks in proportion to what is left of the way to the apex: BaseWidth ·
    // (ApexHeight - Height) / ApexHeight, here 1 · (1 - 0.5) / 1 = 0.5, and the same for the
    // depth.
    EXPECT_EQ(frustum->TopWidth(), 0.5f);
    EXPECT_EQ(frustum->TopDepth(), 0.5f);
}

// The hex digits of a binary property in a stored text form, between "Name = {" and "}".
std::string BinaryProperty(const std::string& text, const std::string& name)
{
    // Takes the first place where the name is followed by the opening brace. A name that ends
    // another property's name would match inside that longer one, so callers pass the full name.
    const size_t at = text.find(name + " = {");
    if (at == std::string::npos)
        return "";
    // The search starts at the property itself, so braces of earlier binary blocks do not count.
    const size_t end = text.find('}', at);
    std::string hex;
    // The start skips the name and the four characters of " = {". Keeping just the hex digits
    // drops the line breaks and indentation the text form may put into the block. The cast matters
    // because isxdigit is undefined for a negative char.
    for (size_t i = at + name.size() + 4; i < end; ++i)
        if (std::isxdigit(static_cast<unsigned char>(text[i])))
            hex += text[i];
    return hex;
}

TEST(GeomObjects, FrustrumSizeIsWrittenOnlyAwayFromItsDefaults)
{
    TObjectsScene s;
    // A frustum at its construction values must leave no trace but its name: neither the block of
    // sizes nor the two ordinary properties. The searches run over the whole stage text, so they
    // also rely on no other stored object writing one of these names.
    auto* frustum = s.Add<TGLFrustrum>("Frustum");
    std::string text = s.StoredText();
    EXPECT_EQ(text.find("FrustrumSize"), std::string::npos) << text;
    for (const char* name : {"ApexHeight", "BaseDepth", "BaseWidth", "Height", "Parts", "NormalDirection"})
        EXPECT_EQ(text.find(name), std::string::npos) << name << " in\n" << text;
    // Two changed sizes are enough for the block, which carries all four. A Single 2 is 40000000
    // in hex and is stored lowest byte first as 00000040; likewise 1 gives 0000803F, 3 gives
    // 00004040 and 0.5 gives 0000003F.
    frustum->SetApexHeight(2);
    frustum->SetBaseWidth(3);
    text = s.StoredText();
    // ApexHeight 2, BaseDepth 1, BaseWidth 3, Height 0.5 as little-endian Singles.
    EXPECT_EQ(BinaryProperty(text, "FrustrumSize"), "000000400000803F000040400000003F") << text;
    // With the sizes changed the single names still do not appear: they travel in the block alone,
    // so no value is stored twice.
    EXPECT_EQ(text.find("ApexHeight"), std::string::npos) << text;

    // A block too short for the four sizes is refused.
    const size_t at = text.find("000000400000803F");
    // Has to be an ASSERT, since replace with a start of npos would throw instead of reporting a
    // failed check.
    ASSERT_NE(at, std::string::npos);
    // The 32 digits are the whole block, four Singles of 8 digits each. What remains is one
    // Single, 4 bytes where the reader wants 16. The replacement counts on the digits standing in
    // one unbroken run.
    text.replace(at, 32, "00000040");
    TMemoryStream textStream;
    textStream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
    // Writing leaves the position at the end, so without the rewind the converter would find
    // nothing to read. The same holds for the binary stream after the conversion.
    textStream.SetPosition(0);
    TMemoryStream binary;
    ObjectTextToBinary(textStream, binary);
    binary.SetPosition(0);
    // The damaged form is loaded into a new stage with an owner of its own, so the failed load
    // does not touch the scene the text came from.
    auto copyOwner = std::make_unique<TComponent>(nullptr);
    auto* copy = new TGLStage(copyOwner.get());
    EXPECT_EQ(ErrorOf([&] { copy->LoadFromStream(binary); }), "Stream read error");
}

TEST(GeomObjects, SetterRules)
{
    auto owner = std::make_unique<TComponent>(nullptr);
    auto* torus = new TGLTorus(owner.get());
    // The torus raises counts that are too small to a minimum, 3 sides and 2 rings. Three is the
    // fewest that give the tube a cross-section with an area. The values 4 and 3 further down lie
    // above the minimum and pass unchanged.
    torus->SetSides(1);
    EXPECT_EQ(torus->Sides(), 3u);
    torus->SetRings(0);
    EXPECT_EQ(torus->Rings(), 2u);
    torus->SetSides(4);
    torus->SetRings(3);
    EXPECT_EQ(torus->Sides(), 4u);
    EXPECT_EQ(torus->Rings(), 3u);

    auto* cylinder = new TGLCylinder(owner.get());
    // Loops is the one count of the cylinder base that is held at 1 or more; both 0 and -2 end as
    // 1. Slices are not limited in the setter, so code that uses them has to cope with 0.
    cylinder->SetLoops(0);
    EXPECT_EQ(cylinder->Loops(), 1);
    cylinder->SetLoops(-2);
    EXPECT_EQ(cylinder->Loops(), 1);
    cylinder->SetLoops(5);
    EXPECT_EQ(cylinder->Loops(), 5);
    cylinder->SetSlices(0);
    EXPECT_EQ(cylinder->Slices(), 0) << "slices and stacks are stored as given";

    auto* capsule = new TGLCapsule(owner.get());
    // These values are stored although nothing can be drawn with them. The capsule tests for them
    // when it builds its list and then makes no calls, which CapsuleStrips checks.
    capsule->SetStacks(0);
    capsule->SetSlices(-1);
    EXPECT_EQ(capsule->Stacks(), 0);
    EXPECT_EQ(capsule->Slices(), -1);

    auto* frustum = new TGLFrustrum(owner.get());
    // A negative size is ignored and the old value stays; it is neither negated nor cut to 0. Zero
    // itself is accepted, as the width shows a few lines below.
    frustum->SetBaseWidth(-1);
    frustum->SetBaseDepth(-0.5f);
    EXPECT_EQ(frustum->BaseWidth(), 1.0f);
    EXPECT_EQ(frustum->BaseDepth(), 1.0f);
    frustum->SetBaseWidth(0);
    EXPECT_EQ(frustum->BaseWidth(), 0.0f);
    // The frustum keeps Height at or below ApexHeight, and the value set last wins: height 1.5
    // over apex 1 lifts the apex to 1.5, and apex 0.75 under height 1.5 pulls the height down to
    // 0.75.
    frustum->SetHeight(1.5f);
    EXPECT_EQ(frustum->Height(), 1.5f);
    EXPECT_EQ(frustum->ApexHeight(), 1.5f) << "raised to the new height";
    frustum->SetApexHeight(0.75f);
    EXPECT_EQ(frustum->ApexHeight(), 0.75f);
    EXPECT_EQ(frustum->Height(), 0.75f) << "lowered to the new apex height";
    frustum->SetApexHeight(2);
    EXPECT_EQ(frustum->Height(), 0.75f) << "a higher apex leaves the height";
    // Refused values must not set off the adjustment either. Had -1 been taken as an apex height,
    // the height would have been pulled down with it.
    frustum->SetHeight(-1);
    frustum->SetApexHeight(-1);
    EXPECT_EQ(frustum->Height(), 0.75f);
    EXPECT_EQ(frustum->ApexHeight(), 2.0f);
    // (2 - 0.75)·BaseWidth/2 with BaseWidth 0, and with the depth 1.
    EXPECT_EQ(frustum->TopWidth(), 0.0f);
    // The same proportion with numbers: (2 - 0.75) · 1 / 2 = 0.625.
    EXPECT_EQ(frustum->TopDepth(), 0.625f);
    // With both heights at 0 the proportion would divide zero by zero, and the NaN would spread
    // into each corner of the drawn faces. The expected answer is a top of size 0.
    frustum->SetHeight(0);
    frustum->SetApexHeight(0);
    EXPECT_EQ(frustum->TopWidth(), 0.0f) << "no 0/0";
    EXPECT_EQ(frustum->TopDepth(), 0.0f);
}

TEST(GeomObjects, AssignCopiesTheListedValues)
{
    auto owner = std::make_unique<TComponent>(nullptr);
    auto* cylinder = new TGLCylinder(owner.get());
    // Each value differs from the construction value and, among the numbers, from its neighbours.
    // A value that Assign forgets or puts into the wrong field therefore shows up below.
    cylinder->SetBottomRadius(2);
    cylinder->SetTopRadius(3);
    cylinder->SetHeight(4);
    cylinder->SetSlices(5);
    cylinder->SetStacks(6);
    cylinder->SetLoops(7);
    cylinder->SetParts({cyTop});
    // Set away from caCenter so that the copy's caCenter proves the alignment was left out, rather
    // than copied with an equal value.
    cylinder->SetAlignment(caTop);
    cylinder->SetNormals(nsFlat);
    auto* cylinderCopy = new TGLCylinder(owner.get());
    cylinderCopy->Assign(cylinder);
    EXPECT_EQ(cylinderCopy->BottomRadius(), 2.0f);
    EXPECT_EQ(cylinderCopy->TopRadius(), 3.0f);
    EXPECT_EQ(cylinderCopy->Height(), 4.0f);
    EXPECT_EQ(cylinderCopy->Slices(), 5);
    EXPECT_EQ(cylinderCopy->Stacks(), 6);
    EXPECT_EQ(cylinderCopy->Loops(), 7);
    EXPECT_EQ(cylinderCopy->Parts(), TCylinderParts{cyTop});
    EXPECT_EQ(cylinderCopy->Normals(), nsFlat);
    EXPECT_EQ(cylinderCopy->Alignment(), caCenter) << "not copied";

    // Between two classes of the cylinder base only the base's values pass.
    auto* cone = new TGLCone(owner.get());
    // Height 4 passes because both classes share the cylinder base. Parts belongs to each class on
    // its own, with different element types, so the cone keeps its sides and bottom.
    cone->Assign(cylinder);
    EXPECT_EQ(cone->Height(), 4.0f);
    EXPECT_EQ(cone->Parts(), (TConeParts{coSides, coBottom}));

    auto* capsule = new TGLCapsule(owner.get());
    capsule->SetHeight(3);
    capsule->SetRadius(2);
    capsule->SetSlices(9);
    capsule->SetStacks(8);
    capsule->SetAlignment(caBottom);
    capsule->SetParts({cySides});
    auto* capsuleCopy = new TGLCapsule(owner.get());
    // Height, slices and stacks were set to 3, 9 and 8 on the source, so the construction values
    // on the copy show that they were not taken over. Code that clones a capsule through Assign
    // has to set them itself.
    capsuleCopy->Assign(capsule);
    EXPECT_EQ(capsuleCopy->Radius(), 2.0f);
    EXPECT_EQ(capsuleCopy->Parts(), TCylinderParts{cySides});
    EXPECT_EQ(capsuleCopy->Height(), 1.0f) << "the capsule copies only Parts and Radius";
    EXPECT_EQ(capsuleCopy->Slices(), 4);
    EXPECT_EQ(capsuleCopy->Stacks(), 4);
    EXPECT_EQ(capsuleCopy->Alignment(), caCenter);

    auto* annulus = new TGLAnnulus(owner.get());
    annulus->SetBottomRadius(1);
    annulus->SetBottomInnerRadius(0.2f);
    annulus->SetTopInnerRadius(0.4f);
    annulus->SetTopRadius(0.9f);
    annulus->SetParts({anBottom});
    auto* annulusCopy = new TGLAnnulus(owner.get());
    annulusCopy->Assign(annulus);
    EXPECT_EQ(annulusCopy->BottomRadius(), 1.0f);
    EXPECT_EQ(annulusCopy->BottomInnerRadius(), 0.2f);
    EXPECT_EQ(annulusCopy->TopInnerRadius(), 0.4f);
    EXPECT_EQ(annulusCopy->TopRadius(), 0.9f);
    EXPECT_EQ(annulusCopy->Parts(), TAnnulusParts{anBottom});

    auto* disk = new TGLDisk(owner.get());
    disk->SetInnerRadius(0.1f);
    disk->SetOuterRadius(0.9f);
    disk->SetSlices(3);
    disk->SetLoops(4);
    disk->SetStartAngle(10);
    disk->SetSweepAngle(20);
    auto* diskCopy = new TGLDisk(owner.get());
    diskCopy->Assign(disk);
    // Compares the full set of published values, the quadric's two included, instead of one getter
    // after another. A property that the source left at its default is equal on both sides and
    // proves nothing, which is why the disk's own six are all changed above.
    EXPECT_EQ(SolidValues(diskCopy), SolidValues(disk));

    auto* arrow = new TGLArrowLine(owner.get());
    arrow->SetParts({alBottomArrow});
    arrow->SetTopRadius(0.3f);
    arrow->SetTopArrowHeadHeight(0.6f);
    arrow->SetTopArrowHeadRadius(0.7f);
    arrow->SetBottomArrowHeadHeight(0.8f);
    arrow->SetBottomArrowHeadRadius(0.9f);
    arrow->SetHeadStackingStyle(ahssCentered);
    // Height comes from the cylinder base, the other settings from the arrow line. Having both in
    // the comparison shows that the arrow's Assign still passes through the base's.
    arrow->SetHeight(5);
    auto* arrowCopy = new TGLArrowLine(owner.get());
    arrowCopy->Assign(arrow);
    EXPECT_EQ(SolidValues(arrowCopy), SolidValues(arrow));

    auto* frustum = new TGLFrustrum(owner.get());
    // Height 3 first raises the apex from 1 to 3, then the apex height of 5 leaves the height
    // alone, so the source ends at 3 and 5. The copy has to end with the same pair in spite of the
    // rule that ties the two.
    frustum->SetHeight(3);
    frustum->SetBaseDepth(2);
    frustum->SetBaseWidth(4);
    frustum->SetApexHeight(5);
    frustum->SetParts({fpLeft});
    frustum->SetNormalDirection(ndInside);
    auto* frustumCopy = new TGLFrustrum(owner.get());
    frustumCopy->Assign(frustum);
    EXPECT_EQ(SolidValues(frustumCopy), SolidValues(frustum));

    // The torus has no copy of its own: only the node's state passes.
    auto* torus = new TGLTorus(owner.get());
    torus->SetMajorRadius(3);
    auto* torusCopy = new TGLTorus(owner.get());
    torusCopy->Assign(torus);
    EXPECT_EQ(torusCopy->MajorRadius(), 0.4f);
}

TEST(GeomObjects, Extents)
{
    auto owner = std::make_unique<TComponent>(nullptr);
    // The extents are half sizes measured from the centre. Negative radii count by their absolute
    // value, so the flat disk of radius -2 gives 2 in x and y and 0 along its axis z.
    auto* disk = new TGLDisk(owner.get());
    disk->SetOuterRadius(-2);
    EXPECT_EQ(disk->AxisAlignedDimensionsUnscaled(), (TVector{2, 2, 0, 0}));
    auto* cone = new TGLCone(owner.get());
    // The axis of the cylinder family is y: radius 3 sideways and half of height 4 upwards. A
    // cylinder takes the wider of its two ends, here 1.5 from the top radius of -1.5 against 0.5
    // at the bottom.
    cone->SetBottomRadius(-3);
    cone->SetHeight(4);
    EXPECT_EQ(cone->AxisAlignedDimensionsUnscaled(), (TVector{3, 2, 3, 0}));
    auto* cylinder = new TGLCylinder(owner.get());
    cylinder->SetTopRadius(-1.5f);
    EXPECT_EQ(cylinder->AxisAlignedDimensionsUnscaled(), (TVector{1.5f, 0.5f, 1.5f, 0}));
    auto* annulus = new TGLAnnulus(owner.get());
    annulus->SetBottomRadius(0.75f);
    EXPECT_EQ(annulus->AxisAlignedDimensionsUnscaled(), (TVector{0.75f, 0.5f, 0.75f, 0}));
    auto* capsule = new TGLCapsule(owner.get());
    // The capsule reports half of Height along its axis, 1.5 for 3, without adding the radius of
    // the caps.
    capsule->SetRadius(-0.25f);
    capsule->SetHeight(3);
    EXPECT_EQ(capsule->AxisAlignedDimensionsUnscaled(), (TVector{0.25f, 1.5f, 0.25f, 0}));
    auto* torus = new TGLTorus(owner.get());
    // The torus lies in the xy plane: 0.5 + 0.25 = 0.75 in x and y, and just the tube's 0.25 in z.
    // The signs are dropped before the sum, or the negative minor radius would shrink it to 0.25.
    torus->SetMajorRadius(0.5f);
    torus->SetMinorRadius(-0.25f);
    EXPECT_EQ(torus->AxisAlignedDimensionsUnscaled(), (TVector{0.75f, 0.75f, 0.25f, 0}));
    auto* frustum = new TGLFrustrum(owner.get());
    // The vertical extent is half of Height, 0.25, not half of ApexHeight: the part cut away above
    // the top face does not count.
    frustum->SetBaseWidth(3);
    EXPECT_EQ(frustum->AxisAlignedDimensionsUnscaled(), (TVector{1.5f, 0.25f, 0.5f, 0}));
}

TEST(GeomObjects, FrustumBoxIsCentredAndTakesInItsChildren)
{
    TObjectsScene s;
    auto* frustum = s.Add<TGLFrustrum>("Frustum");
    TAABB box = frustum->AxisAlignedBoundingBoxUnscaled();
    EXPECT_EQ(box.min, (TAffineVector{-0.5f, -0.25f, -0.5f}));
    EXPECT_EQ(box.max, (TAffineVector{0.5f, 0.25f, 0.5f}));
    auto* child = s.Add<TGLCube>("Child", frustum);
    // The cube reaches 0.5 from its centre, so at x = 2 it spans 1.5 to 2.5. The joined box
    // therefore grows to 2.5 in x and to ±0.5 in y, where the frustum alone has ±0.25, and keeps
    // its z range.
    child->Position()->SetPoint(2, 0, 0);
    box = frustum->AxisAlignedBoundingBoxUnscaled();
    EXPECT_EQ(box.min, (TAffineVector{-0.5f, -0.5f, -0.5f}));
    EXPECT_EQ(box.max, (TAffineVector{2.5f, 0.5f, 0.5f}));
    // Through the base class the base's box, which here is the same.
    TAABB baseBox = static_cast<TGLBaseSceneObject*>(frustum)->AxisAlignedBoundingBoxUnscaled();
    EXPECT_EQ(baseBox.min, box.min);
    EXPECT_EQ(baseBox.max, box.max);
}

// ---- Ray casts ----

// The parent of the second pass: x → y, y → z, z → x (a third of a turn about (1, 1, 1)), then moved by (1, 2, 3).
TMatrix TurnedParentMatrix()
{
    // The first three rows are the images of the x, y and z axes and the fourth is the shift, as
    // the matrix is applied to row vectors. So (1, 0, 0) goes to (0, 1, 0) + (1, 2, 3) = (1, 3,
    // 3).
    return {TVector{0, 1, 0, 0}, TVector{0, 0, 1, 0}, TVector{1, 0, 0, 0}, TVector{1, 2, 3, 1}};
}

// A point (w = 1) or direction (w = 0) of the parent's space in absolute coordinates.
TVector ThroughTurnedParent(const TVector& v)
{
    // The matrix product written out by hand, so the expected values do not depend on the engine's
    // own transform. The shift is multiplied by w, which leaves directions and normals merely
    // turned. Without scaling in the matrix, normals can take the same path and keep their length.
    return {v[2] + v[3], v[0] + 2 * v[3], v[1] + 3 * v[3], v[3]};
}

using TAddSolid = std::function<TGLBaseSceneObject*(TObjectsScene&, TGLBaseSceneObject*)>;

template <class T> TAddSolid Solid(std::function<void(T*)> setup = nullptr)
{
    // The set-up is captured by value, because the returned function outlives this call and runs
    // later, once for each scene. It runs after the solid is in its scene and under its parent.
    return [setup](TObjectsScene& s, TGLBaseSceneObject* parent) {
        T* solid = s.Add<T>("Solid", parent);
        // A row without a set-up holds an empty function, and calling that would throw.
        if (setup)
            setup(solid);
        return solid;
    };
}

// The point and normal count only for rows that hit; missing rows leave them zero. The vector need
// not have length 1, and the normal is compared with its length, so a row must give the length the
// solid really returns.
struct TRayCase {
    std::string name;
    TAddSolid add;
    TVector start;
    TVector vector;
    bool hit;
    TVector point{};
    TVector normal{};
    // The quartic solver finds the torus's roots to about 3e-5.
    float tolerance = 2e-5f;
};

constexpr float cDeg = 3.14159265358979f / 180;

// The point at a quarter of the radius of the disc at an angle as the disc counts them (from +Y towards +X), and the
// ray straight down onto it.
TVector DiskPoint(float degrees, float z = 0)
{
    // Sine goes to x and cosine to y because the disc counts from +Y: 0° gives (0, 0.25) and 90°
    // gives (0.25, 0). Half the default outer radius keeps the point well away from the centre and
    // the rim, so the angle alone decides.
    return {0.25f * std::sin(degrees * cDeg), 0.25f * std::cos(degrees * cDeg), z, 1};
}

TRayCase DiskRow(const std::string& name, float start, float sweep, float at, bool hit)
{
    // The angle goes into the name because several rows share one sector. A sector may pass 360 or
    // start below 0: 300 + 120 ends at 420, that is 60, so 330 and 30 hit and 90 misses, and for
    // -30 + 60 the angle 345 counts as -15.
    return {name + " at " + std::to_string(int(at)),
            Solid<TGLDisk>([start, sweep](TGLDisk* d) {
                d->SetStartAngle(start);
                d->SetSweepAngle(sweep);
            }),
            DiskPoint(at, 5),
            {0, 0, -1, 0},
            hit,
            DiskPoint(at),
            {0, 0, 1, 0}};
}

std::vector<TRayCase> RayCases()
{
    // The mantle runs from radius 0.5 to 0 over a height of 1, so its normal leans as (1, 0.5),
    // which is (2, 1) divided by √5. The y part is positive because the cone narrows upwards.
    const float unit = 1 / std::sqrt(5.0f); // the cone's normals are (±2, 1)/√5
    // Several vectors are longer than 1 to show that the hit point does not depend on their
    // length. Side normals of cylinders, annuli and capsules are the radial vector of the hit, as
    // long as the radius: (-0.5, 0, 0), or (0, 0, 0.3) from inside the annulus. The torus gives
    // the vector from the middle of the tube, so at x = -(0.4 + 0.1) it is (-0.1, 0, 0). Discs,
    // rings and the cone give unit normals.
    std::vector<TRayCase> cases = {
        DiskRow("sweep 90", 0, 90, 45, true),
        DiskRow("sweep 90", 0, 90, 135, false),
        DiskRow("300 + 120", 300, 120, 330, true),
        DiskRow("300 + 120", 300, 120, 30, true),
        DiskRow("300 + 120", 300, 120, 90, false),
        DiskRow("-30 + 60", -30, 60, 345, true),
        DiskRow("-30 + 60", -30, 60, 15, true),
        DiskRow("-30 + 60", -30, 60, 90, false),
        DiskRow("sweep 0", 0, 0, 45, false),
        {"disk rim inclusive", Solid<TGLDisk>(), {0, 0.5f, 5, 1}, {0, 0, -2, 0}, true, {0, 0.5f, 0, 1}, {0, 0, 1, 0}},
        {"disk beyond the rim", Solid<TGLDisk>(), {0, 0.51f, 5, 1}, {0, 0, -1, 0}, false},
        {"disk in the hole",
         Solid<TGLDisk>([](TGLDisk* d) { d->SetInnerRadius(0.2f); }),
         {0.1f, 0, 5, 1},
         {0, 0, -1, 0},
         false},
        {"disk from behind", Solid<TGLDisk>(), {0.1f, 0, -5, 1}, {0, 0, 1, 0}, true, {0.1f, 0, 0, 1}, {0, 0, 1, 0}},

        {"annulus ring from above",
         Solid<TGLAnnulus>(),
         {0.4f, 5, 0, 1},
         {0, -1, 0, 0},
         true,
         {0.4f, 0.5f, 0, 1},
         {0, 1, 0, 0}},
        {"annulus ring from below",
         Solid<TGLAnnulus>(),
         {0, -5, -0.35f, 1},
         {0, 3, 0, 0},
         true,
         {0, -0.5f, -0.35f, 1},
         {0, -1, 0, 0}},
        {"annulus hole", Solid<TGLAnnulus>(), {0.1f, 5, 0.1f, 1}, {0, -1, 0, 0}, false},
        {"annulus outer side",
         Solid<TGLAnnulus>(),
         {-5, 0, 0, 1},
         {1, 0, 0, 0},
         true,
         {-0.5f, 0, 0, 1},
         {-0.5f, 0, 0, 0}},
        {"annulus inner side from the hole",
         Solid<TGLAnnulus>(),
         {0, 0.25f, 0, 1},
         {0, 0, 1, 0},
         true,
         {0, 0.25f, 0.3f, 1},
         {0, 0, 0.3f, 0}},
        {"annulus without top, from above",
         Solid<TGLAnnulus>([](TGLAnnulus* a) { a->SetParts({anBottom}); }),
         {0.4f, 5, 0, 1},
         {0, -1, 0, 0},
         true,
         {0.4f, -0.5f, 0, 1},
         {0, -1, 0, 0}},

        {"cone sides only from below through the base",
         Solid<TGLCone>([](TGLCone* c) { c->SetParts({coSides}); }),
         {0, -5, 0, 1},
         {0, 1, 0, 0},
         false},
        {"cone with its base from below",
         Solid<TGLCone>(),
         {0, -5, 0, 1},
         {0, 1, 0, 0},
         true,
         {0, -0.5f, 0, 1},
         {0, -1, 0, 0}},
        // Without its base the cone is open: off the axis the ray meets the mantle from inside, where its radius
        // 0.5·(0.5 - y) is 0.1.
        {"cone sides only from below off the axis",
         Solid<TGLCone>([](TGLCone* c) { c->SetParts({coSides}); }),
         {0.1f, -5, 0, 1},
         {0, 1, 0, 0},
         true,
         {0.1f, 0.3f, 0, 1},
         {2 * unit, unit, 0, 0}},
        {"cone side at mid-height",
         Solid<TGLCone>(),
         {-5, 0, 0, 1},
         {4, 0, 0, 0},
         true,
         {-0.25f, 0, 0, 1},
         {-2 * unit, unit, 0, 0}},
        {"cone above its apex", Solid<TGLCone>(), {-5, 0.6f, 0, 1}, {1, 0, 0, 0}, false},
        {"cone of height 0", Solid<TGLCone>([](TGLCone* c) { c->SetHeight(0); }), {-5, 0, 0, 1}, {1, 0, 0, 0}, false},

        {"cylinder side at mid-height",
         Solid<TGLCylinder>(),
         {-5, 0, 0, 1},
         {2, 0, 0, 0},
         true,
         {-0.5f, 0, 0, 1},
         {-0.5f, 0, 0, 0}},
        {"cylinder above its top", Solid<TGLCylinder>(), {-5, 0.6f, 0, 1}, {1, 0, 0, 0}, false},
        {"cylinder top from above",
         Solid<TGLCylinder>(),
         {0.2f, 5, 0.1f, 1},
         {0, -1, 0, 0},
         true,
         {0.2f, 0.5f, 0.1f, 1},
         {0, 1, 0, 0}},
        {"cylinder without top from above",
         Solid<TGLCylinder>([](TGLCylinder* c) { c->SetParts({cyBottom}); }),
         {0.2f, 5, 0.1f, 1},
         {0, -1, 0, 0},
         true,
         {0.2f, -0.5f, 0.1f, 1},
         {0, -1, 0, 0}},
        // Entering through the top and leaving through the side: the top is met first.
        {"cylinder top from above, slanting out",
         Solid<TGLCylinder>(),
         {0, 1, 0, 1},
         {0.5f, -1, 0, 0},
         true,
         {0.25f, 0.5f, 0, 1},
         {0, 1, 0, 0}},
        {"cylinder side from below, leaving through the top",
         Solid<TGLCylinder>(),
         {-1, -0.5f, 0, 1},
         {1, 1, 0, 0},
         true,
         {-0.5f, 0, 0, 1},
         {-0.5f, 0, 0, 0}},
        {"caBottom side near the top",
         Solid<TGLCylinder>([](TGLCylinder* c) { c->SetAlignment(caBottom); }),
         {-5, 0.9f, 0, 1},
         {1, 0, 0, 0},
         true,
         {-0.5f, 0.9f, 0, 1},
         {-0.5f, 0, 0, 0}},
        {"caBottom below the origin",
         Solid<TGLCylinder>([](TGLCylinder* c) { c->SetAlignment(caBottom); }),
         {-5, -0.1f, 0, 1},
         {1, 0, 0, 0},
         false},
        {"caBottom top at Height",
         Solid<TGLCylinder>([](TGLCylinder* c) { c->SetAlignment(caBottom); }),
         {0, 5, 0, 1},
         {0, -1, 0, 0},
         true,
         {0, 1, 0, 1},
         {0, 1, 0, 0}},
        {"caBottom bottom at 0",
         Solid<TGLCylinder>([](TGLCylinder* c) { c->SetAlignment(caBottom); }),
         {0.1f, -5, 0, 1},
         {0, 1, 0, 0},
         true,
         {0.1f, 0, 0, 1},
         {0, -1, 0, 0}},
        {"caTop top at 0",
         Solid<TGLCylinder>([](TGLCylinder* c) { c->SetAlignment(caTop); }),
         {0, 5, 0, 1},
         {0, -1, 0, 0},
         true,
         {0, 0, 0, 1},
         {0, 1, 0, 0}},

        {"capsule side",
         Solid<TGLCapsule>(),
         {0, 0.25f, -5, 1},
         {0, 0, 1, 0},
         true,
         {0, 0.25f, -0.5f, 1},
         {0, 0, -0.5f, 0}},
        {"capsule caTop cap at 0",
         Solid<TGLCapsule>([](TGLCapsule* c) { c->SetAlignment(caTop); }),
         {0.1f, 5, 0, 1},
         {0, -1, 0, 0},
         true,
         {0.1f, 0, 0, 1},
         {0, 1, 0, 0}},

        {"torus along its axis", Solid<TGLTorus>(), {0, 0, 5, 1}, {0, 0, -1, 0}, false},
        {"torus through the tube",
         Solid<TGLTorus>(),
         {-2, 0, 0, 1},
         {1, 0, 0, 0},
         true,
         {-0.5f, 0, 0, 1},
         {-0.1f, 0, 0, 0},
         1e-4f},
        {"torus pointing away", Solid<TGLTorus>(), {-2, 0, 0, 1}, {-1, 0, 0, 0}, false},
        {"torus tube from above",
         Solid<TGLTorus>(),
         {0, 0.4f, 5, 1},
         {0, 0, -3, 0},
         true,
         {0, 0.4f, 0.1f, 1},
         {0, 0, 0.1f, 0},
         1e-4f},
    };
    return cases;
}

void ExpectNear(const TVector& actual, const TVector& expected, const std::string& what, float tolerance = 2e-5f)
{
    // The fourth component is compared as well, so a point has to come back with w = 1 and a
    // normal with w = 0.
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << what << " [" << i << "]";
}

TEST(GeomObjects, RayCastsAtHomeAndUnderATurnedParent)
{
    // The same rows run twice, first with the solid at the top of the scene and then under the
    // moved and turned parent. The ray goes in and the results come out in absolute coordinates,
    // so a solid that skipped a conversion would pass the first round and fail the second.
    for (bool turned : {false, true}) {
        for (const TRayCase& c : RayCases()) {
            SCOPED_TRACE(c.name + (turned ? " (turned parent)" : ""));
            TObjectsScene s;
            TGLBaseSceneObject* parent = nullptr;
            TVector start = c.start;
            TVector vector = c.vector;
            TVector point = c.point;
            TVector normal = c.normal;
            if (turned) {
                parent = s.Add<TGLDummyCube>("Parent");
                parent->SetMatrix(TurnedParentMatrix());
                // Checks the hand-written transform against the engine's before the rows rely on
                // it. If the two used different matrix conventions, this would fail first and
                // point at the set-up instead of the ray cast.
                ExpectNear(parent->LocalToAbsolute(TVector{1, 0, 0, 1}), TVector{1, 3, 3, 1}, "parent");
                start = ThroughTurnedParent(start);
                vector = ThroughTurnedParent(vector);
                point = ThroughTurnedParent(point);
                normal = ThroughTurnedParent(normal);
            }
            TGLBaseSceneObject* solid = c.add(s, parent);
            // No row expects a 9, so an output that was not written is easy to tell from a real
            // result.
            TVector hit{9, 9, 9, 9};
            TVector hitNormal{9, 9, 9, 9};
            ASSERT_EQ(solid->RayCastIntersect(start, vector, &hit, &hitNormal), c.hit);
            // Both output pointers may be left out, and the answer must be the same as with them.
            EXPECT_EQ(solid->RayCastIntersect(start, vector), c.hit) << "without the outputs";
            if (!c.hit) {
                EXPECT_EQ(hit, (TVector{9, 9, 9, 9})) << "untouched on a miss";
                // A missing row carries no expected point or normal, so the comparisons below
                // would test against zeros.
                continue;
            }
            ExpectNear(hit, point, "point", c.tolerance);
            ExpectNear(hitNormal, normal, "normal", c.tolerance);
        }
    }
}

// ---- Align ----

TEST(GeomObjects, AlignSpansFromStartToEnd)
{
    TObjectsScene s;
    auto* cylinder = s.Add<TGLCylinder>("Cylinder");
    auto* capsule = s.Add<TGLCapsule>("Capsule");
    // Moved off the centre so that the checks below can see Align put it back. The solid is placed
    // at the midpoint of the two ends, which fits just when its own origin lies in its middle.
    cylinder->SetAlignment(caTop);
    capsule->SetAlignment(caBottom);
    // The two solids take the two vector forms of Align, with and without w. From (0, 0, 0) to (0,
    // 2, 0) both must give the midpoint (0, 1, 0) and a height of 2.
    cylinder->Align(TVector{0, 0, 0, 1}, TVector{0, 2, 0, 1});
    capsule->Align(TAffineVector{0, 0, 0}, TAffineVector{0, 2, 0});
    for (TGLBaseSceneObject* solid :
         {static_cast<TGLBaseSceneObject*>(cylinder), static_cast<TGLBaseSceneObject*>(capsule)})
        EXPECT_EQ(solid->Position()->AsVector(), (TVector{0, 1, 0, 1})) << solid->Name();
    EXPECT_EQ(cylinder->Height(), 2.0f);
    EXPECT_EQ(capsule->Height(), 2.0f);
    EXPECT_EQ(cylinder->Alignment(), caCenter);
    EXPECT_EQ(capsule->Alignment(), caCenter);

    // Under a moved and turned parent, from one object to another: the ends of the axis land on them.
    auto* parent = s.Add<TGLDummyCube>("Parent");
    parent->SetMatrix(TurnedParentMatrix());
    auto* from = s.Add<TGLDummyCube>("From");
    auto* to = s.Add<TGLDummyCube>("To");
    // These two hang under no parent, so their positions are absolute while the solids live in the
    // turned space. Align has to bring the ends into the parent's space before it sets position
    // and direction.
    from->Position()->SetPoint(1, 1, 1);
    to->Position()->SetPoint(2, 3, 4);
    auto* turnedCylinder = s.Add<TGLCylinder>("TurnedCylinder", parent);
    auto* turnedCapsule = s.Add<TGLCapsule>("TurnedCapsule", parent);
    turnedCylinder->Align(from, to);
    turnedCapsule->Align(from, to);
    for (auto [solid, height] : {std::pair<TGLBaseSceneObject*, float>{turnedCylinder, turnedCylinder->Height()},
                                 std::pair<TGLBaseSceneObject*, float>{turnedCapsule, turnedCapsule->Height()}}) {
        SCOPED_TRACE(solid->Name());
        // The ends differ by (1, 2, 3), so the length is √(1 + 4 + 9) = √14, about 3.742. The
        // parent does not scale, hence the height in its space is the same.
        EXPECT_NEAR(height, std::sqrt(14.0f), 1e-5);
        // The axis is local y and the solid is centred, so its ends are at -height / 2 and height
        // / 2. The first must land on the start object and the second on the end object; a swap of
        // the two would fail here.
        ExpectNear(solid->LocalToAbsolute(TVector{0, -height / 2, 0, 1}), TVector{1, 1, 1, 1}, "start");
        ExpectNear(solid->LocalToAbsolute(TVector{0, height / 2, 0, 1}), TVector{2, 3, 4, 1}, "end");
    }
    // The end cap answers a ray cast at the end object.
    TVector hit{};
    // The ray starts one full axis length beyond the end, at (2, 3, 4) + (1, 2, 3), and runs back
    // along the axis. The first thing it can meet is the centre of the top disc.
    ASSERT_TRUE(turnedCylinder->RayCastIntersect(TVector{3, 5, 7, 1}, TVector{-1, -2, -3, 0}, &hit));
    ExpectNear(hit, TVector{2, 3, 4, 1}, "cap centre");
}

// ---- Silhouette ----

// The silhouette edges whose both ends lie at height y.
int EdgesAtHeight(const TGLSilhouette& silhouette, float y)
{
    int count = 0;
    // The indices come in pairs, one pair an edge. Testing i + 1 keeps the loop inside the list
    // even if the number of indices were odd or zero.
    for (int i = 0; i + 1 < silhouette.Indices()->Count(); i += 2) {
        const TVector& a = silhouette.Vertices()->Items((*silhouette.Indices())[i]);
        const TVector& b = silhouette.Vertices()->Items((*silhouette.Indices())[i + 1]);
        // Exact comparison is meant: the callers ask for heights such as 0.5 and -0.5, which a
        // Single holds without rounding.
        if (a[1] == y && b[1] == y)
            ++count;
    }
    return count;
}

TEST(GeomObjects, SilhouetteHasAtLeastFiveSegmentsOfFourTriangles)
{
    auto owner = std::make_unique<TComponent>(nullptr);
    auto* cone = new TGLCone(owner.get());
    // Three slices are below the minimum of five that the silhouette uses, so the cap count is 5 ·
    // 4 · 3 = 60 rather than 36. The property itself must stay at 3, as the minimum is for the
    // silhouette alone.
    cone->SetSlices(3);
    // From the centre every face looks away: all are capped, three indices a triangle.
    TGLSilhouetteParameters params{};
    params.SeenFrom = {0, 0, 0};
    params.CappingRequired = true;
    // The caller owns the silhouette it gets back. The smart pointer frees it, and each later
    // reset frees the one before.
    std::unique_ptr<TGLSilhouette> silhouette(cone->GenerateSilhouette(params));
    EXPECT_EQ(silhouette->CapIndices()->Count(), 5 * 4 * 3);
    EXPECT_EQ(cone->Slices(), 3);
    // From straight below only the base looks at the point: its rim, one edge a segment, is the outline.
    params.SeenFrom = {0, -100, 0};
    params.CappingRequired = false;
    silhouette.reset(cone->GenerateSilhouette(params));
    EXPECT_EQ(EdgesAtHeight(*silhouette, -0.5f), 5);
    // Above the minimum the slices are used as they stand, so the outline follows with 7 edges.
    cone->SetSlices(7);
    silhouette.reset(cone->GenerateSilhouette(params));
    EXPECT_EQ(EdgesAtHeight(*silhouette, -0.5f), 7);

    // A cylinder widening upwards, from straight above: the top's rim at the top radius.
    auto* cylinder = new TGLCylinder(owner.get());
    // Four slices are again raised to five. The wide top hides the side from a point above, so the
    // outline is the rim and nothing else: 5 edges with 2 indices each. A seam left open between
    // the last and first segment would add edges of its own.
    cylinder->SetSlices(4);
    cylinder->SetTopRadius(0.75f);
    params.SeenFrom = {0, 100, 0};
    silhouette.reset(cylinder->GenerateSilhouette(params));
    ASSERT_EQ(EdgesAtHeight(*silhouette, 0.5f), 5);
    EXPECT_EQ(silhouette->Indices()->Count(), 5 * 2) << "the rim alone: the seam is closed";
    for (int i = 0; i < silhouette->Vertices()->Count(); ++i) {
        const TVector& v = silhouette->Vertices()->Items(i);
        // The vertex list also holds points at other heights, which say nothing about the top
        // radius and are passed over.
        if (v[1] == 0.5f) {
            EXPECT_NEAR(std::hypot(v[0], v[2]), 0.75f, 1e-6) << i;
        }
    }
}

// ---- Drawing calls ----

// The recording stand-in with a quadric that GLU makes.
class GeomCalls : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The plus turns the lambda into a plain function pointer, which can then be cast to
        // void*. Such a lambda cannot capture, so it can reach nothing but static members, and
        // that is why the dummy quadric is static.
        stub.Override("gluNewQuadric", reinterpret_cast<void*>(+[]() { return reinterpret_cast<GLUquadric*>(&fake); }));
        xglMapTexCoordToMain();
        owner = std::make_unique<TComponent>(nullptr);
    }

    std::vector<std::string> Build(TGLBaseSceneObject* object)
    {
        // The record is emptied first, so the returned list and any stub.Count afterwards refer to
        // this build alone. Tests that need both have to ask before the next Build.
        stub.Clear();
        TRenderContextInfo rci;
        object->BuildList(rci);
        return stub.Calls();
    }

    // The quadric's set-up for the normal settings in force.
    static std::vector<std::string> SetUpCalls(GLenum normals, GLenum orientation)
    {
        // The order is part of the check, as whole call lists are compared. The handle is recorded
        // as "ptr", so its address does not enter the text.
        return {TGLStub::Call("gluQuadricDrawStyle", "ptr", GLU_FILL),
                TGLStub::Call("gluQuadricNormals", "ptr", normals),
                TGLStub::Call("gluQuadricOrientation", "ptr", orientation),
                TGLStub::Call("gluQuadricTexture", "ptr", GL_TRUE)};
    }

    // Stands for the quadric by its address only: the solids need a pointer that is not null to go
    // on drawing.
    static inline int fake = 0;
    TGLStub stub;
    std::unique_ptr<TComponent> owner;
};

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b)
{
    // The first list is taken by value, so the caller's set-up list stays as it was and can be
    // joined again.
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::string cPush = "glPushMatrix()";
const std::string cPop = "glPopMatrix()";
const std::string cDelete = "gluDeleteQuadric(ptr)";

std::string Orientation(GLenum orientation)
{
    return TGLStub::Call("gluQuadricOrientation", "ptr", orientation);
}

std::string Translate(float z)
{
    // GLU builds its tubes along +z. The solids with a y axis first turn by -90° about x, which
    // carries +z to +y, so this z shift moves the solid along its own height. The arrow line makes
    // no such turn and stays on z.
    return TGLStub::Call("glTranslatef", 0.0f, 0.0f, z);
}

std::string Cylinder(double base, double top, double height, int slices = 16, int stacks = 4)
{
    // The default slices and stacks are the construction values of the cylinder base, so a test
    // names them just where it departs from them. Disk does the same with the base's single loop.
    return TGLStub::Call("gluCylinder", "ptr", base, top, height, slices, stacks);
}

std::string Disk(double inner, double outer, int slices = 16, int loops = 1)
{
    return TGLStub::Call("gluDisk", "ptr", inner, outer, slices, loops);
}

TEST_F(GeomCalls, DiskConeCylinderAndAnnulusInTheirOrder)
{
    auto* disk = new TGLDisk(owner.get());
    disk->SetStartAngle(300);
    disk->SetSweepAngle(120);
    EXPECT_EQ(Build(disk), Join(SetUpCalls(GLU_SMOOTH, GLU_OUTSIDE),
                                {TGLStub::Call("gluPartialDisk", "ptr", 0.0, 0.5, 16, 2, 300.0, 120.0), cDelete}));

    // The cone is shifted down by half its height and drawn upwards from there. Its base is a GLU
    // disc, which faces +z, so the orientation is reversed before it to make the normals look down
    // and out.
    auto* cone = new TGLCone(owner.get());
    EXPECT_EQ(Build(cone), Join(SetUpCalls(GLU_SMOOTH, GLU_OUTSIDE),
                                {cPush, TGLStub::Call("glRotated", -90.0, 1.0, 0.0, 0.0), Translate(-0.5f),
                                 Cylinder(0.5, 0, 1), Orientation(GLU_INSIDE), Disk(0, 0.5), cPop, cDelete}));

    // Inward normals swap both orientations; the top at the origin.
    auto* cylinder = new TGLCylinder(owner.get());
    // With the top at the origin the solid starts at -Height, here -2. The top disc sits inside a
    // push and pop of its own, moved up by 2, so that the bottom disc afterwards is again at the
    // lower end.
    cylinder->SetNormalDirection(ndInside);
    cylinder->SetNormals(nsFlat);
    cylinder->SetAlignment(caTop);
    cylinder->SetTopRadius(0.25f);
    cylinder->SetHeight(2);
    const std::string rotate = TGLStub::Call("glRotatef", -90.0f, 1.0f, 0.0f, 0.0f);
    EXPECT_EQ(Build(cylinder), Join(SetUpCalls(GLU_FLAT, GLU_INSIDE),
                                    {cPush, rotate, Translate(-2), Cylinder(0.5, 0.25, 2), cPush, Translate(2),
                                     Disk(0, 0.25), cPop, Orientation(GLU_OUTSIDE), Disk(0, 0.5), cPop, cDelete}));
    // The bottom at the origin: no shift; without a top the bottom still turns the orientation.
    cylinder->SetAlignment(caBottom);
    // Without a top the inner push, shift and pop disappear as well, and the start at 0 needs no
    // translate call. The expected list checks that these calls are absent, not merely harmless.
    cylinder->SetParts({cySides, cyBottom});
    cylinder->SetNormalDirection(ndOutside);
    EXPECT_EQ(Build(cylinder),
              Join(SetUpCalls(GLU_FLAT, GLU_OUTSIDE),
                   {cPush, rotate, Cylinder(0.5, 0.25, 2), Orientation(GLU_INSIDE), Disk(0, 0.5), cPop, cDelete}));

    // The inverted orientation stays for the inner side after the bottom ring.
    auto* annulus = new TGLAnnulus(owner.get());
    // Two loops show up in both rings and not in the tubes, which have stacks instead. The inner
    // side needs normals towards the axis, the same reversed orientation as the bottom ring, so no
    // further orientation call comes between them.
    annulus->SetLoops(2);
    EXPECT_EQ(Build(annulus),
              Join(SetUpCalls(GLU_SMOOTH, GLU_OUTSIDE),
                   {cPush, rotate, Translate(-0.5f), Cylinder(0.5, 0.5, 1), cPush, Translate(1), Disk(0.3, 0.5, 16, 2),
                    cPop, Orientation(GLU_INSIDE), Disk(0.3, 0.5, 16, 2), Cylinder(0.3, 0.3, 1), cPop, cDelete}));
    // Neither of the two parts needs the reversed orientation, so no such call may appear after
    // the set-up.
    annulus->SetParts({anOuterSides, anTop});
    EXPECT_EQ(Build(annulus),
              Join(SetUpCalls(GLU_SMOOTH, GLU_OUTSIDE), {cPush, rotate, Translate(-0.5f), Cylinder(0.5, 0.5, 1), cPush,
                                                         Translate(1), Disk(0.3, 0.5, 16, 2), cPop, cPop, cDelete}));
}

TEST_F(GeomCalls, ArrowLineSteps)
{
    auto* arrow = new TGLArrowLine(owner.get());
    const std::vector<std::string> setUp = SetUpCalls(GLU_SMOOTH, GLU_OUTSIDE);
    // Stacked top arrow: the head from Height/2 on, its base a ring around the shaft; the shaft keeps its length.
    EXPECT_EQ(Build(arrow), Join(setUp, {cPush, Translate(0.5f), Cylinder(0.2, 0, 0.5), Orientation(GLU_INSIDE),
                                         Disk(0.1, 0.2), cPop, cPush, Translate(-0.5f), Orientation(GLU_OUTSIDE),
                                         Cylinder(0.1, 0.1, 1), Orientation(GLU_INSIDE), Disk(0, 0.1), cPop, cDelete}));

    // Centred heads: half of each head over the shaft, which is shortened and moved by it.
    arrow->SetParts({alLine, alTopArrow, alBottomArrow});
    arrow->SetHeadStackingStyle(ahssCentered);
    arrow->SetBottomArrowHeadHeight(0.3f);
    arrow->SetBottomArrowHeadRadius(0.25f);
    EXPECT_EQ(Build(arrow), Join(setUp, {cPush,
                                         Translate(0.25f),
                                         Cylinder(0.2, 0, 0.5),
                                         Orientation(GLU_INSIDE),
                                         Disk(0.1, 0.2),
                                         cPop,
                                         cPush,
                                         TGLStub::Call("glRotatef", 180.0f, 1.0f, 0.0f, 0.0f),
                                         Translate(0.35f),
                                         Orientation(GLU_OUTSIDE),
                                         Cylinder(0.25, 0, 0.3f),
                                         Orientation(GLU_INSIDE),
                                         Disk(0.1, 0.25),
                                         cPop,
                                         cPush,
                                         Translate(-0.35f),
                                         Orientation(GLU_OUTSIDE),
                                         Cylinder(0.1, 0.1, 0.6f),
                                         cPop,
                                         cDelete}));

    // Heads alone close their bases; the line alone has both discs.
    arrow->SetParts({alTopArrow});
    EXPECT_EQ(Build(arrow), Join(setUp, {cPush, Translate(0.25f), Cylinder(0.2, 0, 0.5), Orientation(GLU_INSIDE),
                                         Disk(0, 0.2), cPop, cDelete}));
    // The stacking style is still centred, yet the shaft has its full length: it is shortened only
    // by heads that are drawn.
    arrow->SetParts({alLine});
    EXPECT_EQ(Build(arrow),
              Join(setUp, {cPush, Translate(-0.5f), Orientation(GLU_OUTSIDE), Cylinder(0.1, 0.1, 1), cPush,
                           Translate(1), Disk(0, 0.1), cPop, Orientation(GLU_INSIDE), Disk(0, 0.1), cPop, cDelete}));
    // Included heads longer than the line leave no shaft.
    arrow->SetParts({alLine, alTopArrow, alBottomArrow});
    // Included heads take their height from the line: 0.5 + 0.3 = 0.8 is more than 0.7, so nothing
    // is left for the shaft and its tube is skipped. The two tubes counted are the heads.
    arrow->SetHeadStackingStyle(ahssIncluded);
    arrow->SetHeight(0.7f);
    Build(arrow);
    EXPECT_EQ(stub.Count("gluCylinder"), 2);
}

TEST_F(GeomCalls, NothingWithoutAQuadric)
{
    // Replaces the working function from SetUp. With a null quadric the solids must stop before
    // the first call, so not even a lone push may be left in the record. The classes listed are
    // those that draw through GLU.
    stub.Override("gluNewQuadric", reinterpret_cast<void*>(+[]() { return static_cast<GLUquadric*>(nullptr); }));
    for (TGLBaseSceneObject* object : {static_cast<TGLBaseSceneObject*>(new TGLDisk(owner.get())),
                                       static_cast<TGLBaseSceneObject*>(new TGLCone(owner.get())),
                                       static_cast<TGLBaseSceneObject*>(new TGLCylinder(owner.get())),
                                       static_cast<TGLBaseSceneObject*>(new TGLAnnulus(owner.get())),
                                       static_cast<TGLBaseSceneObject*>(new TGLArrowLine(owner.get()))})
        EXPECT_THAT(Build(object), testing::IsEmpty()) << object->ClassName();
}

// The (x, y, z) of the calls of one name, in order.
std::vector<TAffineVector> Triples(const std::vector<std::string>& calls, const std::string& name)
{
    std::vector<TAffineVector> result;
    // The name doubles as a scan pattern, which works for the float and the double calls because
    // both are recorded as decimal text.
    const std::string format = name + "(%f, %f, %f)";
    for (const std::string& call : calls) {
        float x, y, z;
        // The opening bracket in the prefix keeps a longer call name that starts the same way out.
        // The variables are read only after all three were scanned, as the test stops at the first
        // condition that fails.
        if (call.rfind(name + "(", 0) == 0 && std::sscanf(call.c_str(), format.c_str(), &x, &y, &z) == 3)
            result.push_back({x, y, z});
    }
    return result;
}

void ExpectNear(const TAffineVector& actual, const TAffineVector& expected, const std::string& what)
{
    // Tighter than the ray cast version, since these numbers are computed directly and lose little
    // more than the rounding of the text.
    for (size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(actual[i], expected[i], 2e-6) << what << " [" << i << "]";
}

TEST_F(GeomCalls, CapsuleStrips)
{
    auto* capsule = new TGLCapsule(owner.get());
    std::vector<std::string> calls = Build(capsule);
    // n = 16 columns: the side strip and 4 + 1 rings at each end, 17 vertex pairs each.
    EXPECT_EQ(stub.Count("glBegin"), 11);
    // Each of the 11 strips has 17 pairs, the 17th repeating the first column to close the round,
    // so 34 vertices and as many normals.
    EXPECT_EQ(stub.Count("glVertex3d"), 11 * 34);
    EXPECT_EQ(stub.Count("glNormal3d"), 11 * 34);
    EXPECT_EQ(stub.Count("glPushMatrix"), 11);
    // An unmatched push would leave the matrix stack changed for whatever is drawn next.
    EXPECT_EQ(stub.Count("glPushMatrix"), stub.Count("glPopMatrix"));
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0], cPush);
    EXPECT_EQ(calls[1], TGLStub::Call("glRotatef", -90.0f, 1.0f, 0.0f, 0.0f));
    EXPECT_EQ(calls[2], Translate(0.5f));
    // The vertices are those passed to GL, before the matrix acts. The side's heights 0 and -1
    // plus the shift of 0.5 give 0.5 and -0.5, the ends of a centred capsule of height 1.
    const std::vector<TAffineVector> vertices = Triples(calls, "glVertex3d");
    // The side strip starts at (0, R): the top at Height/2 - 0.5, the bottom at -Height/2 - 0.5; a quarter round
    // later (four columns) it is at (-R, 0).
    ExpectNear(vertices[0], {0, 0.5f, 0}, "side top");
    ExpectNear(vertices[1], {0, 0.5f, -1}, "side bottom");
    // Two vertices a column make index 8 the upper vertex of column 4, and 4 of 16 columns are a
    // quarter turn.
    ExpectNear(vertices[8], {-0.5f, 0, 0}, "side, a quarter round");
    // The first top ring: latitude 22.5° over the equator, from the column at angle 0; z is Height/2 + R·sin.
    ExpectNear(vertices[34], {0.5f * 0.92387953f, 0, 0.5f + 0.5f * 0.38268343f}, "top ring, upper");
    // Index 34 is the first vertex after the side strip. The step of 22.5° is 90° over 4 stacks,
    // so the upper edge has radius 0.5 · cos 22.5° and lies 0.5 · sin 22.5°, about 0.191, above
    // the equator.
    ExpectNear(vertices[35], {0.5f, 0, 0.5f}, "top ring, equator");
    // The first bottom ring: the equator first, then 22.5° below.
    ExpectNear(vertices[34 * 6], {0.5f, 0, -0.5f}, "bottom ring, equator");
    // The side and five top rings come first, 6 strips of 34, so the bottom rings begin at 34 · 6
    // = 204.
    ExpectNear(vertices[34 * 6 + 1], {0.5f * 0.92387953f, 0, -0.5f - 0.5f * 0.38268343f}, "bottom ring, lower");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), Translate(-0.5f)), 10) << "each ring is moved by -0.5";

    // caTop shifts by 0.5 - Height/2, caBottom by 0.5 + Height/2.
    capsule->SetHeight(3);
    capsule->SetAlignment(caTop);
    // Index 2 is the shift after the push and the turn. For height 3 the two alignments give 0.5 -
    // 1.5 = -1 and 0.5 + 1.5 = 2.
    EXPECT_EQ(Build(capsule)[2], Translate(-1));
    capsule->SetAlignment(caBottom);
    EXPECT_EQ(Build(capsule)[2], Translate(2));

    capsule->SetParts({cySides});
    Build(capsule);
    EXPECT_EQ(stub.Count("glBegin"), 1);
    // The setters store such counts, so the guard sits in the drawing. One value below 1 is enough
    // to stop it, and it stops before the first push, as the record has to be empty.
    for (auto [slices, stacks] : {std::pair{4, 0}, std::pair{0, 4}, std::pair{-1, 3}}) {
        capsule->SetSlices(slices);
        capsule->SetStacks(stacks);
        EXPECT_THAT(Build(capsule), testing::IsEmpty()) << slices << " × " << stacks;
    }
}

TEST_F(GeomCalls, TorusStrips)
{
    auto* torus = new TGLTorus(owner.get());
    const std::vector<std::string> calls = Build(torus);
    EXPECT_EQ(stub.Count("glBegin"), 25);
    EXPECT_EQ(stub.Count("glEnd"), 25);
    // Each of the 25 rings is one strip. The 15 sides need 16 pairs because the last pair repeats
    // the first to close the tube, which makes 32 vertices a ring.
    EXPECT_EQ(stub.Count("glVertex3f"), 25 * 16 * 2);
    EXPECT_EQ(calls[0], TGLStub::Call("glBegin", GL_QUAD_STRIP));
    // The first ring's first vertex: θ = 14.4°, φ = 24° before use: m = 0.1·cos 24° + 0.4.
    EXPECT_EQ(calls[1], TGLStub::Call("glTexCoord2f", 0.96f, 1.0f));
    const std::vector<TAffineVector> vertices = Triples(calls, "glVertex3f");
    // The distance of the tube point from the torus axis, about 0.491. The angles are 360° / 25 =
    // 14.4° round the ring and 360° / 15 = 24° round the tube; the other constants are their
    // cosines and sines.
    const float m = 0.1f * 0.91354546f + 0.4f;
    ExpectNear(vertices[0], {m * 0.96858316f, -m * 0.24868989f, 0.1f * 0.40673664f}, "ring 1");
    ExpectNear(vertices[1], {m, 0, 0.1f * 0.40673664f}, "ring 0");
    // The normal has the same angles as the vertex but neither radius in it, so it comes out with
    // length 1.
    const std::vector<TAffineVector> normals = Triples(calls, "glNormal3f");
    ExpectNear(normals[0], {0.91354546f * 0.96858316f, -0.91354546f * 0.24868989f, 0.40673664f}, "normal");
    // The last vertex pair closes the tube at φ = 16·24°.
    ExpectNear(vertices[31], {0.1f * 0.91354546f + 0.4f, 0, 0.1f * 0.40673664f}, "closing");
}

TEST_F(GeomCalls, FrustumFacesNormalsAndThePyramid)
{
    auto* frustum = new TGLFrustrum(owner.get());
    // The corners are compared in the order they are drawn, so the front has to come before the
    // top and each face has to keep its winding. Exact equality works because the halves and
    // quarters have no rounding.
    frustum->SetParts({fpFront, fpTop});
    std::vector<std::string> calls = Build(frustum);
    // The top of half width and depth 0.25 at y 0.25, the base of 0.5 at -0.25; the front's slope α = arctan(1/0.5).
    EXPECT_EQ(Triples(calls, "glVertex3f"), (std::vector<TAffineVector>{{0.25f, 0.25f, 0.25f},
                                                                        {-0.25f, 0.25f, 0.25f},
                                                                        {-0.5f, -0.25f, 0.5f},
                                                                        {0.5f, -0.25f, 0.5f},
                                                                        {-0.25f, 0.25f, -0.25f},
                                                                        {-0.25f, 0.25f, 0.25f},
                                                                        {0.25f, 0.25f, 0.25f},
                                                                        {0.25f, 0.25f, -0.25f}}));
    std::vector<TAffineVector> normals = Triples(calls, "glNormal3f");
    // One normal serves a whole face. The ASSERT protects the two index accesses that follow.
    ASSERT_EQ(normals.size(), 2u);
    // With a slope whose tangent is 2 the normal is (0, cos α, sin α) = (0, 1, 2) / √5, tilted
    // upwards because the face leans back towards the apex.
    ExpectNear(normals[0], {0, 1 / std::sqrt(5.0f), 2 / std::sqrt(5.0f)}, "front");
    ExpectNear(normals[1], {0, 1, 0}, "top");
    // Inside: the normals turn, the corners stay.
    frustum->SetNormalDirection(ndInside);
    const std::vector<std::string> inside = Build(frustum);
    EXPECT_EQ(Triples(inside, "glVertex3f"), Triples(calls, "glVertex3f"));
    normals = Triples(inside, "glNormal3f");
    ExpectNear(normals[0], {0, -1 / std::sqrt(5.0f), -2 / std::sqrt(5.0f)}, "inside front");
    ExpectNear(normals[1], {0, -1, 0}, "inside top");

    // A pyramid: five quads, the top corners at the apex, no top face.
    frustum->SetNormalDirection(ndOutside);
    frustum->SetParts({fpTop, fpBottom, fpFront, fpBack, fpLeft, fpRight});
    // The apex comes down to the height and no further, so the height is kept and the top shrinks
    // to a point.
    frustum->SetApexHeight(0.5f);
    EXPECT_EQ(frustum->Height(), 0.5f);
    EXPECT_EQ(frustum->TopWidth(), 0.0f);
    EXPECT_EQ(frustum->TopDepth(), 0.0f);
    calls = Build(frustum);
    EXPECT_EQ(stub.Count("glBegin"), 1);
    const std::vector<TAffineVector> corners = Triples(calls, "glVertex3f");
    ASSERT_EQ(corners.size(), 20u);
    // The four sides have two top corners each, and all eight fall on the apex at half the height,
    // 0.25. The bottom adds the last four of the 20 corners.
    EXPECT_EQ(std::count(corners.begin(), corners.end(), TAffineVector{0, 0.25f, 0}), 8);
    // The flat pyramid of apex height 0: level normals, no NaN.
    frustum->SetHeight(0);
    // The order does not matter to the result, since an apex of 0 would pull the height down as
    // well. With the size proportion and the slope both at their limit, a NaN would pass silently
    // to GL, so each corner and normal is tested for being finite.
    frustum->SetApexHeight(0);
    calls = Build(frustum);
    for (const TAffineVector& v : Triples(calls, "glVertex3f"))
        EXPECT_TRUE(std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]));
    for (const TAffineVector& n : Triples(calls, "glNormal3f"))
        EXPECT_TRUE(std::isfinite(n[0]) && std::isfinite(n[1]) && std::isfinite(n[2]));
}

} // namespace
} // namespace vx
