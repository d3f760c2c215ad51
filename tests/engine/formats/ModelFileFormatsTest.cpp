// The model-format table: the rows the library registers after the mesh library's own, their order, descriptions,
// classes and capabilities, the dialog filters built from them, and the registration's start and end.
#include "engine/formats/ModelFileFormats.h"

#include "support/ErrorText.h"
#include "engine/formats/GLFileObj.h"
#include "engine/formats/GLFilePLY.h"
#include "engine/formats/GLFileSTL.h"
#include "engine/formats/support/ModelFixtures.h"
#include "support/TempFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

// One registry entry flattened to plain values. The defaulted equality lets two whole tables be
// compared with a single EXPECT_EQ, and the stream operator makes a mismatch print as readable
// rows instead of raw bytes.
struct TRow {
    std::string Extension;
    std::string Description;
    std::string ClassName;
    bool Writes;
    friend bool operator==(const TRow&, const TRow&) = default;
    friend std::ostream& operator<<(std::ostream& os, const TRow& r)
    {
        return os << r.Extension << " \"" << r.Description << "\" " << r.ClassName << (r.Writes ? " rw" : " r");
    }
};

// Flattens the global format list into rows, keeping its order. The checks inside are non-fatal
// and name the extension, so one bad row is reported and the rest are still collected. Reading is
// required of each row here, which is why TRow only carries the write flag.
std::vector<TRow> RegistryRows()
{
    std::vector<TRow> rows;
    TVectorFileFormatsList* formats = GetVectorFileFormats();
    for (int i = 0; i < formats->Count(); ++i) {
        TVectorFileFormat* f = formats->Items(i);
        const TDataFileCapabilities caps = f->VectorFileClass->Capabilities();
        EXPECT_TRUE(caps.Contains(dfcRead)) << f->Extension;
        EXPECT_EQ(f->DescResID, 0) << f->Extension;
        rows.push_back({f->Extension, f->Description, f->VectorFileClass->Class->Name(), caps.Contains(dfcWrite)});
    }
    return rows;
}

// The registry in table order, for the formats this library reads so far.
const std::vector<TRow> cExpectedRows = {
    {"glsm", "GLStage Mesh", "TGLGLSMVectorFile", true},
    {"obj", "WaveFront model file", "TGLOBJVectorFile", true},
    {"objf", "Stripe model file", "TGLOBJVectorFile", true},
    {"3ds", "3D Studio files", "TGL3DSVectorFile", false},
    {"prj", "3D Studio project files", "TGL3DSVectorFile", false},
    {"ply", "Stanford triangle format", "TGLPLYVectorFile", false},
    {"rtg", "RealTime Game file", "TGLRTGVectorFile", false},
    {"stl", "Stereolithography files", "TGLSTLVectorFile", true},
    {"lwo", "Lightwave3D object file (6.0 or above)", "TGLLWOVectorFile", false},
    {"q3bsp", "Quake3 BSP files", "TGLQ3BSPVectorFile", false},
    {"bsp", "BSP files", "TGLQ3BSPVectorFile", false},
    {"ms3d", "MilkShape3D files", "TGLMS3DVectorFile", false},
    {"nmf", "NormalMapper files", "TGLNMFVectorFile", true},
    {"oct", "FSRad OCT files", "TGLOCTVectorFile", false},
    {"gts", "GNU Triangulated Surface", "TGLGTSVectorFile", false},
    {"tin", "Triangular Irregular Network", "TGLTINVectorFile", false},
    {"nurbs", "Nurbs model files", "TGLNurbsVectorFile", false},
    {"lmts", "Pulsar Studio LMTS File Format", "TGLLMTSVectorFile", true},
    {"wrl", "VRML files", "TGLVRMLVectorFile", false},
    {"b3d", "Blitz 3D model files", "TGLB3DVectorFile", false},
    {"ase", "ASCII files", "TGLASEVectorFile", false},
    {"md2", "Quake II model files", "TGLMD2VectorFile", false},
    {"md3", "MD3 files", "TGLMD3VectorFile", false},
    {"smd", "Half-Life SMD files", "TGLSMDVectorFile", true},
    {"glm", "Ghoul2 (GLM) model files", "TGLGLMVectorFile", false},
    {"glx", "Ghoul2 (GLX) model files", "TGLGLMVectorFile", false},
    {"gla", "Ghoul2 (GLA) animation files", "TGLGLAVectorFile", false},
    {"mdc", "MDC files", "TGLMDCVectorFile", false},
    {"md5mesh", "Doom3 mesh files", "TGLMD5VectorFile", false},
    {"md5anim", "Doom3 animation files", "TGLMD5VectorFile", false},
};

// Comparing vectors checks length, order and each field at once, so a format added to the library
// needs its row here, at the position where it is registered.
TEST(ModelFileFormats, TheRegistryHoldsTheTableInItsOrder)
{
    EXPECT_EQ(RegistryRows(), cExpectedRows);
    for (const TRow& row : cExpectedRows) {
        // The class must also be found by its name alone. Rows that share a class, such as obj and
        // objf, simply look it up again.
        const TClass registered = GetClass(row.ClassName);
        // Fatal, because the next line dereferences the pointer.
        ASSERT_NE(registered, nullptr) << row.ClassName;
        EXPECT_EQ(registered->Name(), row.ClassName);
    }
}

TEST(ModelFileFormats, RegisteringAgainChangesNothingAndTheRowsComeBackAfterTheirRemoval)
{
    // The rows are expected to be there already, so this call must not append a second copy of
    // them.
    RegisterModelFileFormats();
    EXPECT_EQ(RegistryRows(), cExpectedRows);
    UnregisterModelFileFormats();
    // A second removal must be harmless too: it finds none of these rows left and must not touch
    // the remaining one.
    UnregisterModelFileFormats();
    // Only the first row, glsm, stays. It belongs to the mesh library and is not taken out with
    // the model formats.
    EXPECT_EQ(RegistryRows(), std::vector<TRow>(cExpectedRows.begin(), cExpectedRows.begin() + 1));
    // Needed beyond this test: the registry is shared by the whole process, and tests that run
    // later expect the full table.
    RegisterModelFileFormats();
    EXPECT_EQ(RegistryRows(), cExpectedRows);
}

TEST(ModelFileFormats, TheSaveFilterListsTheWritableRowsInTableOrder)
{
    // Each writable row gives "description (*.ext)|*.ext", joined by a bar. The seven entries are
    // the rows marked true in cExpectedRows, so changing a Writes flag there changes this string
    // as well.
    EXPECT_EQ(VectorFileFormatsSaveFilter(),
              "GLStage Mesh (*.glsm)|*.glsm|WaveFront model file (*.obj)|*.obj|"
              "Stripe model file (*.objf)|*.objf|Stereolithography files (*.stl)|*.stl|"
              "NormalMapper files (*.nmf)|*.nmf|Pulsar Studio LMTS File Format (*.lmts)|*.lmts|"
              "Half-Life SMD files (*.smd)|*.smd");
}

TEST(ModelFileFormats, ExtensionsAreFoundInAnyLetterCase)
{
    // A folder in front of the name must not matter, only the extension.
    for (const char* name : {"part.stl", "part.STL", "dir/part.Stl"})
        EXPECT_EQ(GetVectorFileFormats()->FindFromFileName(name), VectorFileClassOf<TGLSTLVectorFile>()) << name;
    EXPECT_EQ(GetVectorFileFormats()->FindFromFileName("part.PLY"), VectorFileClassOf<TGLPLYVectorFile>());
    // Two extensions lead to one class, so the class alone does not tell which row matched.
    for (const char* name : {"part.OBJ", "part.Obj", "part.objf"})
        EXPECT_EQ(GetVectorFileFormats()->FindFromFileName(name), VectorFileClassOf<TGLOBJVectorFile>()) << name;
}

TEST(ModelFileFormats, SavingThroughAReaderOnlyRowFailsAndLeavesNoFile)
{
    TTempFolder folder("formats_save");
    TGLFreeForm freeForm(nullptr);
    // The mesh is created into the free form's own list; the test keeps just a raw pointer for
    // filling it and never deletes it.
    TMeshObject* mesh = TMeshObject::CreateOwned(freeForm.MeshObjects());
    // One real triangle, so that the refusal comes from the format and not from an empty model.
    mesh->Vertices()->Add(TAffineVector{0, 0, 0}, TAffineVector{1, 0, 0}, TAffineVector{0, 1, 0});
    // The ply row can be found by extension but has no write capability, so the save gets as far
    // as the reader class and is refused there.
    const std::string path = (folder.Path() / "mesh.ply").string();
    // The base data file's internal check, which names where it stands after the message.
    EXPECT_THAT(ErrorOf([&] { freeForm.SaveToFile(path); }),
                testing::StartsWith("Export for TGLPLYVectorFile to TFileStream not available."));
    // A refused save must not leave an empty or partial file behind. The folder was created for
    // this test, so anything in it would come from the save.
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
}

} // namespace
} // namespace vx
