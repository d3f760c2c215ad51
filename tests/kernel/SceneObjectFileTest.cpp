// Scene-object files: the header bytes, loading under a parent with unique names, and what loads nothing.
#include "kernel/SceneObjectFile.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <sys/resource.h>
#include <memory>
#include <string>

namespace vx {
namespace {

TGLBaseSceneObject* Child(TGLBaseSceneObject* parent, const std::string& name)
{
    // CreateAsChild attaches the light to its parent, so callers use the returned pointer only to
    // look at it or to hang more children under it.
    auto* child = TGLBaseSceneObject::CreateAsChild<TGLLightSource>(parent);
    child->SetName(name);
    return child;
}

// A light named Cube1 with two children (Kid and Taken) and a grandchild (Deep) under Kid.
std::unique_ptr<TGLLightSource> SavedObject()
{
    auto obj = std::make_unique<TGLLightSource>(nullptr);
    obj->SetName("Cube1");
    TGLBaseSceneObject* kid = Child(obj.get(), "Kid");
    Child(obj.get(), "Taken");
    Child(kid, "Deep");
    return obj;
}

std::string Saved(TGLBaseSceneObject* obj)
{
    TStringStream stream;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function must
    // return a string.
    EXPECT_TRUE(SaveSceneObjectToStream(obj, &stream));
    return stream.DataString();
}

int32_t Int32At(const std::string& bytes, size_t at)
{
    int32_t value = 0;
    // Copying the bytes avoids an unaligned read. The value comes out in the host's byte order.
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

TEST(SceneObjectFile, TheHeaderHoldsSignatureMagicVersionAndClassNameThenTheComponentStream)
{
    std::unique_ptr<TGLLightSource> obj = SavedObject();
    const std::string bytes = Saved(obj.get());
    // The header takes 188 bytes and the component stream's signature 4, so the substr calls below
    // stay inside the string.
    ASSERT_GT(bytes.size(), 192u);
    // A length byte, 0x14 = 20, precedes 20 characters. These 21 bytes and the 51 zeros after them
    // end at 72, where the magic begins.
    EXPECT_EQ(bytes.substr(0, 21), "\x14Velmarax SceneObject");
    EXPECT_EQ(bytes.substr(21, 51), std::string(51, '\0'));
    EXPECT_EQ(Int32At(bytes, 72), 45959);
    EXPECT_EQ(Int32At(bytes, 76), 1);
    // The same layout with length 0x0E = 14: 15 bytes from 80 reach 95, and 93 zeros lead to 188.
    EXPECT_EQ(bytes.substr(80, 15), "\x0ETGLLightSource");
    EXPECT_EQ(bytes.substr(95, 93), std::string(93, '\0'));
    EXPECT_EQ(bytes.substr(188, 4), "TPF0");

    TSceneObjectFileHeader header;
    // Filled with 0xFF so that a byte the initialiser leaves untouched shows up in the comparison.
    // The first 80 bytes are all that precedes the class name.
    std::memset(&header, 0xFF, sizeof header);
    InitSceneObjectFileHeader(header);
    EXPECT_EQ(header.ClassName[0], 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&header), 80), bytes.substr(0, 80));

    TStringStream stream;
    EXPECT_FALSE(SaveSceneObjectToStream(nullptr, &stream));
    EXPECT_FALSE(SaveSceneObjectToStream(obj.get(), nullptr));
    EXPECT_EQ(stream.Size(), 0);
}

TEST(SceneObjectFile, ALoadedObjectAndItsDirectChildrenTakeNamesFreeUnderTheParent)
{
    std::unique_ptr<TGLLightSource> saved = SavedObject();
    const std::string bytes = Saved(saved.get());

    // Three children; Taken and Deep are held further down.
    TGLLightSource root(nullptr);
    Child(&root, "Cube1");
    Child(&root, "Other");
    TGLBaseSceneObject* holder = Child(&root, "Holder");
    Child(holder, "Taken");
    Child(holder, "Deep");

    TStringStream first(bytes);
    TGLBaseSceneObject* loaded = LoadSceneObjectFromStream(&root, &first);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->ClassName(), "TGLLightSource");
    // Cube1 is taken under root, which had three children before the load, hence the suffix _3.
    EXPECT_EQ(loaded->Name(), "Cube1_3");
    EXPECT_EQ(loaded->Parent(), &root);
    EXPECT_EQ(root.Count(), 4);
    EXPECT_EQ(root.GetChild(3), loaded);
    ASSERT_EQ(loaded->Count(), 2);
    EXPECT_EQ(loaded->GetChild(0)->Name(), "Kid") << "a free name stays";
    // The only other Taken sits under Holder, so the search goes deeper than root's direct
    // children. The suffix is again 3, although root now has four children.
    EXPECT_EQ(loaded->GetChild(1)->Name(), "Taken_3");
    ASSERT_EQ(loaded->GetChild(0)->Count(), 1);
    EXPECT_EQ(loaded->GetChild(0)->GetChild(0)->Name(), "Deep") << "grandchildren keep their names";

    // Now Cube1_3 is taken as well, and the suffix is still that of three children... of four now.
    TGLLightSource other(nullptr);
    Child(&other, "Cube1");
    Child(&other, "Cube1_3");
    Child(&other, "X");
    TStringStream second(bytes);
    TGLBaseSceneObject* again = LoadSceneObjectFromStream(&other, &second);
    ASSERT_NE(again, nullptr);
    // The suffix is added to the name already tried: Cube1 becomes Cube1_3, which is taken too,
    // and so Cube1_3_3.
    EXPECT_EQ(again->Name(), "Cube1_3_3");

    TGLLightSource lone(nullptr);
    TGLLightSource* named = new TGLLightSource(nullptr);
    named->SetName("Lamp");
    // The call only settles the name and does not attach the object to lone, so the test deletes
    // it itself.
    MakeSceneObjectNameUnique(named, &lone);
    EXPECT_EQ(named->Name(), "Lamp");
    delete named;
}

// A header for the class name given, followed by a valid component stream.
std::string WithHeader(const std::string& bytes, int32_t magic, const std::string& className)
{
    std::string patched = bytes;
    std::memcpy(patched.data() + 72, &magic, 4);
    // One length byte and room for 100 characters, zero-filled so that nothing of the old name
    // remains.
    std::string name(101, '\0');
    name[0] = static_cast<char>(className.size());
    // Both sides are cut to 100 characters, which keeps the field at 101 bytes. For a name of 101
    // characters the length byte still says 101, one more than the field holds.
    name.replace(1, std::min<size_t>(className.size(), 100), className.substr(0, 100));
    patched.replace(80, 101, name);
    return patched;
}

TEST(SceneObjectFile, AWrongMagicOrAClassThatIsNoRegisteredSceneObjectLoadsNothing)
{
    std::unique_ptr<TGLLightSource> saved = SavedObject();
    const std::string bytes = Saved(saved.get());
    struct TCase {
        int32_t Magic;
        std::string ClassName;
    };
    // The first row spoils only the magic, by one; the others keep it and change only the class
    // name. The last has a length byte beyond the field's 100 characters.
    const TCase cases[] = {
        {45958, "TGLLightSource"},
        {45959, "TTimer"},
        {45959, "TNoSuchClass"},
        {45959, std::string(101, 'T')},
    };
    for (const TCase& c : cases) {
        TGLLightSource root(nullptr);
        TStringStream stream(WithHeader(bytes, c.Magic, c.ClassName));
        EXPECT_EQ(LoadSceneObjectFromStream(&root, &stream), nullptr) << c.ClassName;
        EXPECT_EQ(root.Count(), 0);
        // The whole header is consumed even when it is refused, while the component stream after
        // it stays unread.
        EXPECT_EQ(stream.Position(), 188) << "read past the header";
    }
    // Only the magic counts: another signature and version load all the same.
    std::string foreign = bytes;
    foreign.replace(0, 21, std::string(21, 'x'));
    // Byte 76 is the lowest of the version number in little-endian order, so 1 becomes 7.
    foreign[76] = 7;
    TGLLightSource host(nullptr);
    TStringStream foreignStream(foreign);
    EXPECT_NE(LoadSceneObjectFromStream(&host, &foreignStream), nullptr);

    TGLLightSource root(nullptr);
    // 100 bytes are fewer than the 188 of the header; this gives null and does not raise.
    TStringStream shortStream(bytes.substr(0, 100));
    EXPECT_EQ(LoadSceneObjectFromStream(&root, &shortStream), nullptr);
    TStringStream stream(bytes);
    EXPECT_EQ(LoadSceneObjectFromStream(nullptr, &stream), nullptr);
    EXPECT_EQ(LoadSceneObjectFromStream(&root, nullptr), nullptr);
}

TEST(SceneObjectFile, ABrokenComponentStreamRaisesAndAddsNothing)
{
    std::unique_ptr<TGLLightSource> saved = SavedObject();
    const std::string bytes = Saved(saved.get());
    TGLLightSource root(nullptr);
    // Cutting 10 bytes off the end leaves the header whole, so the load gets as far as the
    // components and fails there with an exception.
    TStringStream stream(bytes.substr(0, bytes.size() - 10));
    EXPECT_THROW(LoadSceneObjectFromStream(&root, &stream), EReadError);
    // The partly read object must not stay behind under root.
    EXPECT_EQ(root.Count(), 0);
}

TEST(SceneObjectFile, FilesSaveAndLoadAndNamesThatNameNoFileGiveNothing)
{
    TTempFolder folder("vx_sceneobject");
    const std::string fileName = (folder.Path() / "obj.vof").string();
    std::unique_ptr<TGLLightSource> saved = SavedObject();
    EXPECT_FALSE(SaveSceneObjectToFile(saved.get(), ""));
    EXPECT_FALSE(SaveSceneObjectToFile(nullptr, fileName));
    // Neither refused save may leave a file, not even an empty one; the second had a usable file
    // name.
    EXPECT_FALSE(FileExists(fileName));
    ASSERT_TRUE(SaveSceneObjectToFile(saved.get(), fileName));

    TGLLightSource root(nullptr);
    TGLBaseSceneObject* loaded = LoadSceneObjectFromFile(&root, fileName);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->Name(), "Cube1");
    EXPECT_EQ(LoadSceneObjectFromFile(&root, ""), nullptr);
    EXPECT_EQ(LoadSceneObjectFromFile(&root, fileName + ".missing"), nullptr);
    // Still one child: the two failed loads added nothing.
    EXPECT_EQ(root.Count(), 1);
}

TEST(SceneObjectFile, AFailingSaveLeavesTheOldFile)
{
    TTempFolder folder("vx_sceneobject_fail");
    const std::filesystem::path target = folder.Path() / "obj.vof";
    // The temporary stream closes at the end of this statement, so the old content is on disk
    // before the limit applies.
    std::ofstream(target, std::ios::binary) << "old content";
    TGLLightSource light(nullptr);
    light.SetName("Light1");
    // Writes beyond the first bytes of any file fail while the limit holds.
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    // By default SIGXFSZ ends the process. Ignored, it lets the write fail with an error that the
    // save can raise.
    auto* savedHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // Only the soft limit is lowered; the hard one stays, so the process may raise it again
    // afterwards.
    limited.rlim_cur = 3;
    setrlimit(RLIMIT_FSIZE, &limited);
    EXPECT_THROW(SaveSceneObjectToFile(&light, target.string()), EWriteError);
    // The limit holds for the whole process, so it is lifted before anything else is written.
    // EXPECT_THROW above goes on after a failure, so this line is still reached.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedHandler);
    std::ifstream in(target, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old content");
    // One entry means that the failed save left no second file beside the target.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1);
}

} // namespace
} // namespace vx
