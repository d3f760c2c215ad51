/*
 * Fills the registry of model file formats from one ordered table and empties it again in reverse.
 * A step of the table is either a row (extension, description, class) or a pair of register and
 * unregister functions. RegisterModelFileFormats walks the table forwards and
 * UnregisterModelFileFormats backwards, and a shared flag keeps a repeated call of either from
 * doing its work twice. The mesh library's own format has to be in the registry before the forward
 * walk starts.
 */
#include "engine/formats/ModelFileFormats.h"

#include "engine/formats/EngineFormatsUnitSections.h"
#include "engine/formats/GLFile3DS.h"
#include "engine/formats/GLBSP.h"
#include "engine/formats/GLFile3DSSceneObjects.h"
#include "engine/formats/GLFileASE.h"
#include "engine/formats/GLFileB3D.h"
#include "engine/formats/GLFileGL2.h"
#include "engine/formats/GLFileGTS.h"
#include "engine/formats/GLFileLMTS.h"
#include "engine/formats/GLFileLWO.h"
#include "engine/formats/GLFileObj.h"
#include "engine/formats/GLFileMD2.h"
#include "engine/formats/GLFileMD3.h"
#include "engine/formats/GLFileMD5.h"
#include "engine/formats/GLFileMDC.h"
#include "engine/formats/GLFileMS3D.h"
#include "engine/formats/GLFileNurbs.h"
#include "engine/formats/GLFileNMF.h"
#include "engine/formats/GLFileOCT.h"
#include "engine/formats/GLFilePLY.h"
#include "engine/formats/GLFileQ3BSP.h"
#include "engine/formats/GLFileSMD.h"
#include "engine/formats/GLFileSTL.h"
#include "engine/formats/GLFileTIN.h"
#include "engine/formats/GLFileVRML.h"
#include "engine/formats/GLParametricSurfaces.h"
#include "engine/formats/SGLRTGFile.h"
#include "rtl/System.h"

namespace vx {

namespace {

// True from the end of a complete registration to the end of the removal. It is a plain bool
// without a lock, so the two functions that use it must not run at the same time.
bool vModelFileFormatsRegistered = false;

// Stores the address of VectorFileClassOf<T>, not its result, so the class is looked up when a
// step runs and not when the table is built. The two null function pointers mark the step as a
// row. The text pointers are kept as they are, so the text must outlive the table, as string
// literals do.
template <class T> TModelFileFormatStep Row(const char* extension, const char* description)
{
    return {extension, description, &VectorFileClassOf<T>, nullptr, nullptr};
}

} // namespace

// The table is a local static, built on the first call, so the returned reference stays valid and
// both walks see the same steps. A class may stand in several rows: TGLOBJVectorFile serves both
// obj and objf.
const std::vector<TModelFileFormatStep>& ModelFileFormatSteps()
{
    // The registry's rows after the mesh library's own, in the order the open and save dialogs list them; each
    // format is added at its place in this one list.
    static const std::vector<TModelFileFormatStep> steps{
        {nullptr, nullptr, nullptr, RegisterBSPClasses, UnregisterBSPClasses},
        {nullptr, nullptr, nullptr, RegisterFile3DSSceneObjectClasses, UnregisterFile3DSSceneObjectClasses},
        Row<TGLOBJVectorFile>("obj", "WaveFront model file"),
        Row<TGLOBJVectorFile>("objf", "Stripe model file"),
        {nullptr, nullptr, nullptr, RegisterOBJClasses, UnregisterOBJClasses},
        {nullptr, nullptr, nullptr, RegisterFile3DSClasses, UnregisterFile3DSClasses},
        Row<TGL3DSVectorFile>("3ds", "3D Studio files"),
        Row<TGL3DSVectorFile>("prj", "3D Studio project files"),
        Row<TGLPLYVectorFile>("ply", "Stanford triangle format"),
        Row<TGLRTGVectorFile>("rtg", "RealTime Game file"),
        Row<TGLSTLVectorFile>("stl", "Stereolithography files"),
        {nullptr, nullptr, nullptr, RegisterLWChunkClasses, UnregisterLWChunkClasses},
        Row<TGLLWOVectorFile>("lwo", "Lightwave3D object file (6.0 or above)"),
        Row<TGLQ3BSPVectorFile>("q3bsp", "Quake3 BSP files"),
        Row<TGLQ3BSPVectorFile>("bsp", "BSP files"),
        Row<TGLMS3DVectorFile>("ms3d", "MilkShape3D files"),
        Row<TGLNMFVectorFile>("nmf", "NormalMapper files"),
        Row<TGLOCTVectorFile>("oct", "FSRad OCT files"),
        Row<TGLGTSVectorFile>("gts", "GNU Triangulated Surface"),
        Row<TGLTINVectorFile>("tin", "Triangular Irregular Network"),
        {nullptr, nullptr, nullptr, RegisterParametricSurfaceClasses, UnregisterParametricSurfaceClasses},
        Row<TGLNurbsVectorFile>("nurbs", "Nurbs model files"),
        Row<TGLLMTSVectorFile>("lmts", "Pulsar Studio LMTS File Format"),
        Row<TGLVRMLVectorFile>("wrl", "VRML files"),
        Row<TGLB3DVectorFile>("b3d", "Blitz 3D model files"),
        Row<TGLASEVectorFile>("ase", "ASCII files"),
        {nullptr, nullptr, nullptr, RegisterASESettings, UnregisterASESettings},
        Row<TGLMD2VectorFile>("md2", "Quake II model files"),
        Row<TGLMD3VectorFile>("md3", "MD3 files"),
        Row<TGLSMDVectorFile>("smd", "Half-Life SMD files"),
        Row<TGLGLMVectorFile>("glm", "Ghoul2 (GLM) model files"),
        Row<TGLGLMVectorFile>("glx", "Ghoul2 (GLX) model files"),
        Row<TGLGLAVectorFile>("gla", "Ghoul2 (GLA) animation files"),
        Row<TGLMDCVectorFile>("mdc", "MDC files"),
        Row<TGLMD5VectorFile>("md5mesh", "Doom3 mesh files"),
        Row<TGLMD5VectorFile>("md5anim", "Doom3 animation files"),
    };
    return steps;
}

void RegisterModelFileFormats()
{
    if (vModelFileFormatsRegistered)
        return;
    TVectorFileFormatsList* formats = GetVectorFileFormats();
    // Rows are appended, so the mesh library's format keeps the first place only if it is already
    // there. The count is tested first because an empty list has no item 0.
    Assert(formats->Count() > 0 && formats->Items(0)->VectorFileClass == VectorFileClassOf<TGLGLSMVectorFile>(),
           "The mesh library must register its own format before the model formats");
    for (const TModelFileFormatStep& step : ModelFileFormatSteps()) {
        // Register alone decides the kind of step. A step that sets it has null row fields, so
        // calling VectorFileClass on it would go through a null pointer.
        if (step.Register != nullptr)
            step.Register();
        else
            RegisterVectorFileFormat(step.Extension, step.Description, step.VectorFileClass());
    }
    // Set after the loop, so the flag stands for a walk that reached the last step.
    vModelFileFormatsRegistered = true;
}

void UnregisterModelFileFormats()
{
    if (!vModelFileFormatsRegistered)
        return;
    const std::vector<TModelFileFormatStep>& steps = ModelFileFormatSteps();
    // Backwards, so that each step is undone while the steps made before it are still in place:
    // md5anim goes first and the BSP classes go last.
    for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
        if (step->Register != nullptr) {
            // A registration may leave Unregister null when it has nothing to take back.
            if (step->Unregister != nullptr)
                step->Unregister();
        } else {
            // The class is looked up again through the row's function, as the table holds no class
            // itself. Removal goes by class and not by extension, so a class with two rows, such
            // as the one for 3ds and prj, comes through here twice.
            TVectorFileClass cls = step->VectorFileClass();
            UnregisterVectorFileClass(cls);
            UnRegisterClass(cls->Class);
        }
    }
    // Cleared last, which lets a later RegisterModelFileFormats run the whole table again.
    vModelFileFormatsRegistered = false;
}

void ModelFileFormatsInitialization()
{
    RegisterModelFileFormats();
}

void ModelFileFormatsFinalization()
{
    UnregisterModelFileFormats();
}

} // namespace vx
