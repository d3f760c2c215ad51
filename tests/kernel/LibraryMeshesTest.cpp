// Free forms and actors that load their model from a world's files library: names, library changes, missing
// items, the animation to play, the stored form and the library going away.
#include "kernel/SGLVectorFileObjects.h"

#include "rtl/ClassesFiler.h"
#include "rtl/ClassesStreams.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

namespace vx {
namespace {

// A glsm model of `meshes` mesh objects; the first has `frames` morph targets of one triangle moved along X.
std::string Model(int meshes, int frames)
{
    TGLFreeForm source(nullptr);
    for (int m = 0; m < meshes; ++m) {
        auto* mo = new TMorphableMeshObject();
        source.MeshObjects()->Add(mo);
        // Each mesh gets one triangle, so it is the number of mesh objects that tells the models
        // in these tests apart.
        mo->Vertices()->Add(TAffineVector{0, 0, 0}, {1, 0, 0}, {0, 1, 0});
        // The test on m in the loop condition gives morph targets to the first mesh only. Target
        // 2, for example, has its corners at (2,0,0), (3,0,0) and (2,1,0).
        for (int f = 0; m == 0 && f < frames; ++f) {
            const float x = static_cast<float>(f);
            TMeshMorphTarget::CreateOwned(mo->MorphTargets())
                ->Vertices()
                ->Add(TAffineVector{x, 0, 0}, {x + 1, 0, 0}, {x, 1, 0});
        }
    }
    TStringStream stream("");
    // The bytes go to the string stream and no file is written; the name serves for its extension,
    // which selects the format.
    source.SaveToStream("model.glsm", &stream);
    return stream.DataString();
}

// Puts a model into the library under a name, without a file on disk. The bytes are not parsed at
// this point: a name with an extension that no reader knows is accepted, and the error comes only
// when a form loads the item.
void AddItem(TBaseFilesLibrary& library, const std::string& name, const std::string& bytes)
{
    TxFile* item = library.Files()->Add();
    item->SetName(name);
    TStringStream source(bytes);
    item->LoadFromStream(source);
}

TEST(LibraryFreeForm, FileNameKeepsTheNamePartAndLoadsTheItem)
{
    TComponent owner(nullptr);
    auto* library = new TFreeFormsLibrary(&owner);
    AddItem(*library, "tree.glsm", Model(2, 0));
    AddItem(*library, "rock.glsm", Model(3, 0));
    AddItem(*library, "tree.xyz", Model(1, 0));
    auto* ff = new TGLXFreeForm(&owner);
    // The name is set before there is a library. The form keeps it, and setting the library later
    // starts the load.
    ff->SetFileName("/models/tree.glsm");
    EXPECT_EQ(ff->FileName(), "tree.glsm");
    EXPECT_EQ(ff->MeshObjects()->Count(), 0) << "no library yet";
    ff->SetFileLibrary(library);
    EXPECT_EQ(ff->MeshObjects()->Count(), 2);
    // Backslashes are cut like slashes, so a path in the Windows style also leaves just the name
    // to look up.
    ff->SetFileName("C:\\models\\rock.glsm");
    EXPECT_EQ(ff->FileName(), "rock.glsm");
    EXPECT_EQ(ff->MeshObjects()->Count(), 3);
    // A missing item and a library set to nil leave the mesh.
    ff->SetFileName("missing.glsm");
    EXPECT_EQ(ff->FileName(), "missing.glsm");
    EXPECT_EQ(ff->MeshObjects()->Count(), 3);
    ff->SetFileLibrary(nullptr);
    EXPECT_EQ(ff->MeshObjects()->Count(), 3);
    // A format nobody reads raises out of the setter.
    ff->SetFileLibrary(library);
    // The bytes stored under this name are a valid model of one mesh, so it is the extension that
    // is refused and not the content.
    EXPECT_THROW(ff->SetFileName("tree.xyz"), EInvalidVectorFile);

    // Freeing the library clears the reference; the mesh stays.
    ff->SetFileName("tree.glsm");
    delete library;
    EXPECT_EQ(ff->FileLibrary(), nullptr);
    EXPECT_EQ(ff->MeshObjects()->Count(), 2);
    // The rock model has three meshes, so a count that stays at two proves that nothing was loaded
    // after the library had gone.
    ff->SetFileName("rock.glsm");
    EXPECT_EQ(ff->MeshObjects()->Count(), 2);
}

TEST(LibraryFreeForm, WithoutALibraryAnExistingFileIsLoadedFromDisk)
{
    TTempFolder folder("library_meshes");
    const std::string path = (folder.Path() / "disk.glsm").string();
    {
        // The inner block closes the file, so all bytes are on disk before the form reads it.
        std::ofstream out(path, std::ios::binary);
        out << Model(4, 0);
    }
    TGLXFreeForm ff(nullptr);
    // The load uses the full path although FileName keeps only the last part; LastLoadedFilename
    // still holds the whole of it.
    ff.SetFileName(path);
    EXPECT_EQ(ff.FileName(), "disk.glsm");
    EXPECT_EQ(ff.MeshObjects()->Count(), 4);
    EXPECT_EQ(ff.LastLoadedFilename(), path);
}

TEST(LibraryActor, LoadingResetsTheRangeAndPlaysTheNamedAnimation)
{
    TComponent owner(nullptr);
    auto* library = new TActorsLibrary(&owner);
    AddItem(*library, "walker.glsm", Model(1, 10));
    auto* actor = new TGLXActor(&owner);
    actor->SetFileLibrary(library);
    actor->SetFileName("walker.glsm");
    // The ten morph targets become ten frames, numbered 0 to 9.
    EXPECT_EQ(actor->FrameCount(), 10);
    EXPECT_EQ(actor->EndFrame(), 9);

    // The string holds the quoted name, the first frame and the last frame. The two animations
    // together cover the whole model, 0 to 4 and 5 to 9.
    actor->Animations()->Add()->SetAsString("\"Walk\",0,4");
    actor->Animations()->Add()->SetAsString("\"Run\",5,9");
    // The name is matched without regard to case, and FindPlayAnimation later returns the spelling
    // stored in the animation.
    actor->SetPlayAnimation("run");
    EXPECT_EQ(actor->StartFrame(), 5);
    EXPECT_EQ(actor->CurrentFrame(), 5);
    EXPECT_EQ(actor->FindPlayAnimation(), "Run");
    // An empty name selects the whole model, so the range goes back to 0 to 9.
    actor->SetPlayAnimation("");
    EXPECT_EQ(actor->StartFrame(), 0);
    EXPECT_EQ(actor->EndFrame(), 9);
    EXPECT_EQ(actor->CurrentFrame(), 0);
    EXPECT_EQ(actor->FindPlayAnimation(), "") << "the range spans two animations";
    // FindPlayAnimation goes by the current range: the start is 0 already, and an end of 4 makes
    // the range equal to that of "Walk".
    actor->SetEndFrame(4);
    EXPECT_EQ(actor->FindPlayAnimation(), "Walk");

    // A reload from the library empties the animations and plays the whole model again.
    actor->SetPlayAnimation("Run");
    // Assigning the library that is already set still loads the model again.
    actor->SetFileLibrary(library);
    EXPECT_EQ(actor->Animations()->Count(), 0);
    // "Run" had moved the start to 5, so 0 shows that the range was really reset.
    EXPECT_EQ(actor->StartFrame(), 0);
    EXPECT_EQ(actor->EndFrame(), 9);

    delete library;
    EXPECT_EQ(actor->FileLibrary(), nullptr);
    EXPECT_EQ(actor->FrameCount(), 10);
}

// A root that writes the components it owns, as a world does.
class TTestModule : public TComponent {
    VX_CLASS(TTestModule, TComponent)
public:
    using TComponent::TComponent;
    void GetChildren(const TGetChildProc& proc, TComponent*) override
    {
        for (int i = 0; i < ComponentCount(); ++i)
            proc(Components(i));
    }
};

TEST(LibraryMeshes, AWorldStreamLoadsTheMeshesWhenTheLibrariesAreResolved)
{
    TTestModule root(nullptr);
    root.SetName("World");
    auto* freeForms = new TFreeFormsLibrary(&root);
    freeForms->SetName("FreeForms");
    AddItem(*freeForms, "tree.glsm", Model(2, 0));
    auto* actors = new TActorsLibrary(&root);
    actors->SetName("Actors");
    AddItem(*actors, "walker.glsm", Model(1, 6));
    auto* ff = new TGLXFreeForm(&root);
    ff->SetName("Tree");
    ff->SetFileLibrary(freeForms);
    ff->SetFileName("tree.glsm");
    auto* actor = new TGLXActor(&root);
    actor->SetName("Walker");
    actor->SetFileLibrary(actors);
    actor->SetFileName("walker.glsm");
    // No animation has this name. It is kept all the same, and must survive the trip through the
    // stream.
    actor->SetPlayAnimation("nothing");

    TMemoryStream binary;
    WriteComponentToStream(binary, &root);
    binary.SetPosition(0);
    TMemoryStream text;
    ObjectBinaryToText(binary, text);
    const std::string stored(reinterpret_cast<const char*>(text.Memory()), static_cast<size_t>(text.Size()));
    for (const char* expected :
         {"FileLibrary = FreeForms", "FileName = 'tree.glsm'", "FileLibrary = Actors", "PlayAnimation = 'nothing'"})
        EXPECT_NE(stored.find(expected), std::string::npos) << expected << " in\n" << stored;

    // The conversion to text has read the stream to its end, so it is rewound once more.
    binary.SetPosition(0);
    TTestModule copy(nullptr);
    ReadComponentFromStream(binary, &copy);
    auto* readForm = dynamic_cast<TGLXFreeForm*>(copy.FindComponent("Tree"));
    auto* readActor = dynamic_cast<TGLXActor*>(copy.FindComponent("Walker"));
    ASSERT_NE(readForm, nullptr);
    ASSERT_NE(readActor, nullptr);
    // The reference must lead to the library inside the copy, not to the one in the root that was
    // written.
    EXPECT_EQ(readForm->FileLibrary(), copy.FindComponent("FreeForms"));
    EXPECT_EQ(readForm->MeshObjects()->Count(), 2);
    EXPECT_EQ(readActor->FrameCount(), 6);
    EXPECT_EQ(readActor->PlayAnimation(), "nothing");
}

} // namespace
} // namespace vx
