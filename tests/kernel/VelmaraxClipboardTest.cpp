// The IDE's typed clipboard: the kind of every class in the order the classes are tested, value and stream
// holders, pastes into other objects of the kind, the world with its run option, components, Clear, and a paste
// that does not fit its target.
#include "kernel/VelmaraxClipboard.h"

#include "kernel/ProgramSettings.h"

#include "engine/base/GLColor.h"
#include "engine/base/GLCoordinates.h"
#include "engine/objects/GLObjects.h"
#include "engine/objects/GLVectorFileObjects.h"
#include "engine/scene/GLMaterial.h"
#include "engine/scene/GLTexture.h"
#include "kernel/SBaseTimeEventsEngine.h"
#include "kernel/VelmarProject.h"
#include "kernel/VelmarWorld.h"
#include "kernel/WorldImageFixtures.h"
#include "rtl/graphics/Clipbrd.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

// Streams the object into a local TMemoryStream and copies the bytes out before that stream dies.
// Two objects can then be compared by what they write, which catches a lost property without
// naming it.
std::vector<uint8_t> FormOf(TPersistentObject& obj)
{
    TMemoryStream stream;
    obj.SaveToStream(&stream);
    return std::vector<uint8_t>(stream.Memory(), stream.Memory() + stream.Size());
}

// Gives each vertex its own position, so a lost, swapped or added vertex changes the streamed
// bytes. With 5 vertices and offset 0.5 the mesh is named "Mesh5" and its x values run from 0.5 to
// 4.5. It appends to the lists the mesh already has and returns the pointer it was given.
TMeshObject* FillMesh(TMeshObject* mesh, int vertices, float offset)
{
    mesh->SetName("Mesh" + std::to_string(vertices));
    for (int i = 0; i < vertices; ++i) {
        mesh->Vertices()->Add(AffineVectorMake(i + offset, 2.0f * i, -offset));
        mesh->Normals()->Add(AffineVectorMake(0, 1, 0));
    }
    return mesh;
}

TEST(VelmaraxClipboardTest, EveryClassHasItsKindInTheTablesOrder)
{
    TComponent owner(nullptr);
    auto* actor = new TGLActor(&owner);
    auto* world = new TVelmarWorld(&owner);
    TGLColor color(nullptr);
    TGLFaceProperties face(nullptr);
    TGLTexture texture(nullptr);
    TGLMaterial material(nullptr);
    TGLCoordinates3 coordinates(nullptr);
    TSkeletonFrame frame;
    TMorphableMeshObject morphable;
    TSkeletonMeshObject skinned;
    TMeshMorphTarget target;
    TMeshObject mesh;
    TMeshObjectList meshes;
    TSkeleton skeleton;
    TComponent component(nullptr);
    TGLCoordinates4 notOfAKind(nullptr);
    struct TCase {
        TObject* Obj;
        int32_t Kind;
    };
    // The order of the kind tests matters because some classes fit more than one kind. A morphable
    // mesh is also a mesh object, yet it must get 7 and not 9. The actor is also a component and
    // gets 13, while its animation list has kind 12 of its own. TGLCoordinates4 and null have no
    // kind and give -1.
    const TCase cases[] = {
        {&color, 0},       {&face, 1},
        {&texture, 2},     {&material, 3},
        {&coordinates, 4}, {world, 5},
        {&frame, 6},       {&morphable, 7},
        {&skinned, 7},     {&target, 8},
        {&mesh, 9},        {&meshes, 10},
        {&skeleton, 11},   {actor->Animations(), 12},
        {&component, 13},  {actor, 13},
        {&notOfAKind, -1}, {nullptr, -1},
    };
    TVelmaraxClipboard clipboard;
    for (const TCase& c : cases) {
        // The last case holds a null pointer, so the failure text has to test it before asking for
        // a class name.
        EXPECT_EQ(clipboard.KindOf(c.Obj), c.Kind) << (c.Obj ? c.Obj->ClassName() : "nil");
        EXPECT_FALSE(clipboard.CanPaste(c.Obj));
    }
    // An object of no kind copies nothing and makes no holder.
    clipboard.Copy(&notOfAKind);
    clipboard.Copy(nullptr);
    for (int32_t kind = 0; kind < TVelmaraxClipboard::KindCount; ++kind)
        EXPECT_FALSE(clipboard.HasKind(kind)) << kind;
    // Paste answers false in both refusals: here the object has no kind at all, and in the next
    // line the kind exists but nothing of it was copied.
    EXPECT_FALSE(clipboard.Paste(&notOfAKind));
    EXPECT_FALSE(clipboard.Paste(&mesh));
}

TEST(VelmaraxClipboardTest, AMaterialPastesWithAllItsSettingsAndATextureOnlyOnceOneIsCopied)
{
    TGLMaterial source(nullptr);
    // These fractions are exact in binary floating point, so the colours can be compared with
    // plain equality after the round trip.
    source.FrontProperties()->Diffuse()->SetColor(0.25f, 0.5f, 0.75f, 0.5f);
    source.FrontProperties()->SetShininess(77);
    source.BackProperties()->Emission()->SetColor(1, 0, 0, 1);
    source.SetBlendingMode(bmAdditive);
    source.SetFaceCulling(fcNoCull);
    source.Texture()->SetTextureMode(tmReplace);
    source.Texture()->SetDisabled(false);

    TVelmaraxClipboard clipboard;
    TGLTexture texture(nullptr);
    EXPECT_FALSE(clipboard.CanPaste(&texture));
    clipboard.Copy(&source);
    // The material carries its texture settings along, but copying it fills only the material
    // kind. A texture cannot be pasted until a texture itself has been copied, as happens further
    // down.
    EXPECT_FALSE(clipboard.CanPaste(&texture));
    ASSERT_TRUE(clipboard.HasKind(TVelmaraxClipboard::ckMaterial));
    // The holder is the clipboard's own copy: changing the source later changes nothing pasted.
    source.SetBlendingMode(bmModulate);

    TGLMaterial target(nullptr);
    ASSERT_TRUE(clipboard.Paste(&target));
    EXPECT_EQ(target.FrontProperties()->Diffuse()->Color(), (TColorVector{0.25f, 0.5f, 0.75f, 0.5f}));
    EXPECT_EQ(target.FrontProperties()->Shininess(), 77);
    EXPECT_EQ(target.BackProperties()->Emission()->Color(), (TColorVector{1, 0, 0, 1}));
    EXPECT_EQ(target.BlendingMode(), bmAdditive);
    EXPECT_EQ(target.FaceCulling(), fcNoCull);
    EXPECT_EQ(target.Texture()->TextureMode(), tmReplace);
    EXPECT_FALSE(target.Texture()->Disabled());

    // The texture mode was set before the first copy and has not changed since, so the value
    // expected from the pasted texture is still tmReplace.
    clipboard.Copy(source.Texture());
    EXPECT_TRUE(clipboard.CanPaste(&texture));
    ASSERT_TRUE(clipboard.Paste(&texture));
    EXPECT_EQ(texture.TextureMode(), tmReplace);
}

TEST(VelmaraxClipboardTest, ValueKindsAssignAndLaterCopiesReplaceTheHolder)
{
    TVelmaraxClipboard clipboard;
    TGLColor color(nullptr);
    color.SetColor(0.1f, 0.2f, 0.3f, 0.4f);
    clipboard.Copy(&color);
    // Both coordinate objects start at the origin, so the X of 4 and the Z of 6 checked below can
    // only have come through the clipboard.
    TGLCoordinates3 coordinates(nullptr, VectorMake(0, 0, 0, 1), csPoint);
    coordinates.SetPoint(4, 5, 6);
    clipboard.Copy(&coordinates);
    TGLFaceProperties face(nullptr);
    face.SetPolygonMode(pmLines);
    clipboard.Copy(&face);

    color.SetColor(0.9f, 0.9f, 0.9f, 0.9f);
    // The second copy of a colour replaces the first, so the paste gives 0.9 and not 0.1. The
    // coordinates and the face copied in between must survive it, since each kind has a holder of
    // its own.
    clipboard.Copy(&color);
    TGLColor pasted(nullptr);
    ASSERT_TRUE(clipboard.Paste(&pasted));
    EXPECT_EQ(pasted.Color(), (TColorVector{0.9f, 0.9f, 0.9f, 0.9f}));
    TGLCoordinates3 where(nullptr, VectorMake(0, 0, 0, 1), csPoint);
    ASSERT_TRUE(clipboard.Paste(&where));
    EXPECT_EQ(where.X(), 4);
    EXPECT_EQ(where.Z(), 6);
    TGLFaceProperties otherFace(nullptr);
    ASSERT_TRUE(clipboard.Paste(&otherFace));
    EXPECT_EQ(otherFace.PolygonMode(), pmLines);
}

TEST(VelmaraxClipboardTest, OneMeshObjectPastedIntoTwoGivesBothItsContent)
{
    TMeshObject source;
    FillMesh(&source, 5, 0.5f);
    TVelmaraxClipboard clipboard;
    clipboard.Copy(&source);
    // This is the clipboard's own stream, so the test only looks at it and does not free it. Copy
    // has to leave it at position 0, where the next paste starts reading.
    TMemoryStream* holder = clipboard.StreamHolder(TVelmaraxClipboard::ckMeshObject);
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->Position(), 0);
    EXPECT_EQ(std::vector<uint8_t>(holder->Memory(), holder->Memory() + holder->Size()), FormOf(source));

    TMeshObject first;
    TMeshObject second;
    // The second target starts with nine vertices at offset 7. Pasting must replace them: the
    // count becomes 5, while appending would give 14.
    FillMesh(&second, 9, 7);
    ASSERT_TRUE(clipboard.Paste(&first));
    // Pasting again from the same holder works only if the first paste did not use the stream up.
    ASSERT_TRUE(clipboard.Paste(&second));
    EXPECT_EQ(first.Name(), "Mesh5");
    ASSERT_EQ(second.Vertices()->Count(), 5);
    // The fifth vertex has x = 4 + 0.5 = 4.5. The value this target held there before was 4 + 7 =
    // 11.
    EXPECT_EQ(second.Vertices()->Items(4)[0], 4.5f);
    EXPECT_EQ(FormOf(first), FormOf(source));
    EXPECT_EQ(FormOf(second), FormOf(source));
}

TEST(VelmaraxClipboardTest, TheOtherStreamKindsPasteTheirObjects)
{
    TVelmaraxClipboard clipboard;
    TSkeletonFrame frame;
    frame.SetName("walk01");
    frame.Position()->Add(AffineVectorMake(1, 2, 3));
    clipboard.Copy(&frame);
    TSkeletonFrame frameTarget;
    ASSERT_TRUE(clipboard.Paste(&frameTarget));
    EXPECT_EQ(frameTarget.Name(), "walk01");
    EXPECT_EQ(FormOf(frameTarget), FormOf(frame));

    TMeshObjectList list;
    // The two meshes differ in size, 3 and 4 vertices, so a swapped order would show in the bytes
    // compared below.
    FillMesh(TMeshObject::CreateOwned(&list), 3, 1);
    FillMesh(TMeshObject::CreateOwned(&list), 4, 2);
    clipboard.Copy(&list);
    TMeshObjectList listTarget;
    ASSERT_TRUE(clipboard.Paste(&listTarget));
    ASSERT_EQ(listTarget.Count(), 2);
    EXPECT_EQ(FormOf(listTarget), FormOf(list));

    TComponent owner(nullptr);
    auto* actor = new TGLActor(&owner);
    auto* animation = actor->Animations()->Add();
    animation->SetName("run");
    animation->SetStartFrame(3);
    animation->SetEndFrame(12);
    clipboard.Copy(actor->Animations());
    auto* other = new TGLActor(&owner);
    // The paste goes into the list the other actor already has; the list object itself is not
    // exchanged.
    ASSERT_TRUE(clipboard.Paste(other->Animations()));
    ASSERT_EQ(other->Animations()->Count(), 1);
    EXPECT_EQ(other->Animations()->Items(0)->Name(), "run");
    EXPECT_EQ(other->Animations()->Items(0)->AsString(), animation->AsString());
}

TEST(VelmaraxClipboardTest, AWorldPastedLoadsWithRunOptionZero)
{
    TComponent owner(nullptr);
    auto* sourceProject = new TProject(&owner, XPlayerNP);
    auto* source = TVelmarWorld::CreateEx(&owner, sourceProject, nullptr);
    test::FillSampleWorld(*source);
    TVelmaraxClipboard clipboard;
    clipboard.Copy(source);
    ASSERT_TRUE(clipboard.HasKind(TVelmaraxClipboard::ckWorld));
    EXPECT_GT(clipboard.StreamHolder(TVelmaraxClipboard::ckWorld)->Size(), 0);

    auto* targetProject = new TProject(&owner, XPlayerNP);
    auto* target = TVelmarWorld::CreateEx(&owner, targetProject, nullptr);
    // The engine must be off before the paste, or finding it on afterwards would prove nothing
    // about the load.
    EXPECT_FALSE(target->TimeEventsEngine()->Enabled());
    ASSERT_TRUE(clipboard.Paste(target));
    EXPECT_NE(target->World()->Obj_FindByName("SampleCube"), nullptr);
    // Run option 0 runs everything: the world's time events are switched on.
    EXPECT_TRUE(target->TimeEventsEngine()->Enabled());
    target->TimeEventsEngine()->SetEnabled(false);
}

TEST(VelmaraxClipboardTest, AComponentPastesIntoAnotherAndComesBackAsANewOneOfItsClass)
{
    TVelmaraxClipboard clipboard;
    EXPECT_FALSE(clipboard.HasComponent());
    EXPECT_EQ(clipboard.GetComponent(), nullptr);
    // Makes a holder without copying anything into it, so the next two checks depend on content
    // and not on the holder being there.
    clipboard.EnsureHolder(TVelmaraxClipboard::ckComponent);
    // An empty holder is no component.
    EXPECT_FALSE(clipboard.HasComponent());
    EXPECT_EQ(clipboard.GetComponent(), nullptr);

    TGLCube cube(nullptr);
    cube.SetName("Box");
    cube.SetCubeWidth(2.5f);
    clipboard.Copy(&cube);
    EXPECT_TRUE(clipboard.HasComponent());
    // GetComponent builds a new object and leaves it to the caller to free, hence the unique_ptr.
    // The null Owner checked below shows that no other component would delete it as well.
    std::unique_ptr<TComponent> made(clipboard.GetComponent());
    ASSERT_NE(made, nullptr);
    // This has to be an ASSERT: the static_cast two lines down is valid only for a real TGLCube.
    ASSERT_EQ(made->ClassType(), TGLCube::StaticClass());
    EXPECT_EQ(made->Name(), "Box");
    EXPECT_EQ(static_cast<TGLCube*>(made.get())->CubeWidth(), 2.5f);
    EXPECT_EQ(made->Owner(), nullptr);

    TGLCube into(nullptr);
    ASSERT_TRUE(clipboard.Paste(&into));
    EXPECT_EQ(into.CubeWidth(), 2.5f);
}

TEST(VelmaraxClipboardTest, ClearEmptiesEveryKindAndTheSystemClipboard)
{
    TVelmaraxClipboard clipboard;
    TGLColor color(nullptr);
    TMeshObject mesh;
    TComponent component(nullptr);
    clipboard.Copy(&color);
    clipboard.Copy(&mesh);
    clipboard.Copy(&component);
    // With a holder for every kind, Clear meets both filled kinds (0, 9 and 13 here) and kinds
    // that hold nothing.
    for (int32_t kind = 0; kind < TVelmaraxClipboard::KindCount; ++kind)
        clipboard.EnsureHolder(kind);
    Clipboard()->SetAsText("system text");
    // Proves the text was really there, so that its absence after Clear is the work of Clear.
    ASSERT_TRUE(Clipboard()->HasFormat(CF_TEXT));

    clipboard.Clear();
    for (int32_t kind = 0; kind < TVelmaraxClipboard::KindCount; ++kind)
        EXPECT_FALSE(clipboard.HasKind(kind)) << kind;
    EXPECT_FALSE(clipboard.CanPaste(&color));
    EXPECT_FALSE(clipboard.CanPaste(&mesh));
    EXPECT_FALSE(clipboard.HasComponent());
    EXPECT_FALSE(Clipboard()->HasFormat(CF_TEXT));
    EXPECT_EQ(Clipboard()->FormatCount(), 0);
}

TEST(VelmaraxClipboardTest, AMorphableMeshPastedIntoASkinnedOneRaisesAndLeavesItsFormAsItWas)
{
    TMorphableMeshObject morphable;
    FillMesh(&morphable, 4, 1);
    auto* morph = TMeshMorphTarget::CreateOwned(morphable.MorphTargets());
    morph->SetName("smile");
    morph->Vertices()->Add(AffineVectorMake(9, 9, 9));

    TSkeletonMeshObject skinned;
    FillMesh(&skinned, 6, 3);
    // Taken before the paste, with six vertices against the four on the clipboard, so even a
    // partly finished load would change the bytes.
    const std::vector<uint8_t> before = FormOf(skinned);

    TVelmaraxClipboard clipboard;
    clipboard.Copy(&morphable);
    // CanPaste goes by the kind alone, and both mesh classes share kind 7. Whether the content
    // fits shows only when the stream is read, so a true answer here does not promise that Paste
    // succeeds.
    ASSERT_TRUE(clipboard.CanPaste(&skinned));
    // A stream that does not fit raises, whereas a missing kind only returns false; callers have
    // to be ready for both.
    EXPECT_ANY_THROW(clipboard.Paste(&skinned));
    EXPECT_EQ(FormOf(skinned), before);
    EXPECT_EQ(skinned.Vertices()->Count(), 6);
    // The holder is untouched and still pastes where it fits.
    TMorphableMeshObject fits;
    ASSERT_TRUE(clipboard.Paste(&fits));
    EXPECT_EQ(FormOf(fits), FormOf(morphable));
}

TEST(VelmaraxClipboardTest, TheSettingsOwnOneClipboardAndFreeItWithThemselves)
{
    Clipboard()->SetAsText("kept until the settings go");
    {
        // The inner block ends the life of the settings, and with them their clipboard, before the
        // last check.
        TProgramSettings settings;
        ASSERT_NE(settings.Clipboard(), nullptr);
        TGLColor color(nullptr);
        settings.Clipboard()->Copy(&color);
        EXPECT_TRUE(settings.Clipboard()->CanPaste(&color));
        // Copying to the typed clipboard leaves the system clipboard's text alone; only clearing
        // or freeing it removes the text.
        EXPECT_TRUE(Clipboard()->HasFormat(CF_TEXT));
    }
    // Freeing the clipboard clears it, the system clipboard too.
    EXPECT_FALSE(Clipboard()->HasFormat(CF_TEXT));
}

} // namespace
} // namespace vx
