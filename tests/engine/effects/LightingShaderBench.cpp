// The eight-light GLSL bump shader's program texts and their build, beside the same texts appended to one string
// and the same build through the GL calls alone; and a 512 × 512 frame of a lit 10,000-triangle sphere under the
// GLSL bump shader and the diffuse-specular shader, beside the same frame lit by the fixed pipeline.
#include "engine/base/GLContext.h"
#include "engine/effects/GLSLBumpShader.h"
#include "engine/effects/GLSLDiffuseSpecularShader.h"
#include "engine/objects/GLVectorFileObjects.h"
#include "engine/scene/GLStage.h"
#include "rtl/graphics/Graphics.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>

namespace vx {
namespace {

// An off-screen GL context that is current for as long as the object lives. Declare it before any
// shader: locals are destroyed in reverse order, so the shader then releases its GL objects while
// the context is still active.
class TContextBed {
public:
    TContextBed()
    {
        context_.reset(GLContextManager->CreateContext());
        context_->SetDepthBits(24);
        context_->CreateMemoryContext(0, 64, 64, 1);
        context_->Activate();
    }
    ~TContextBed() { context_->Deactivate(); }

private:
    std::unique_ptr<TGLContext> context_;
};

const TGLLightSourceSet kEightLights{1, 2, 3, 4, 5, 6, 7, 8};

void BM_EightLightBumpTexts(benchmark::State& state)
{
    TStringList vertex, fragment;
    for (auto _ : state) {
        // The fragment text is put together in a fixed order: the head, one block for each light
        // from 0 to 7, and the closing part, which is told that there were 8 lights.
        BuildMLBumpVertexProgram(&vertex);
        BuildMLBumpFragmentHead(&fragment, true, true);
        for (int i = 0; i < 8; ++i)
            AddMLBumpLight(&fragment, i);
        FinishMLBumpFragment(&fragment, 8, 0.5f);
        // Keeps the optimiser from treating the result as unused and dropping the work.
        benchmark::DoNotOptimize(fragment.Count());
    }
}
BENCHMARK(BM_EightLightBumpTexts);

// The peer: the same lines appended to one string.
void BM_SameLinesIntoOneString(benchmark::State& state)
{
    TStringList vertex, fragment;
    BuildMLBumpVertexProgram(&vertex);
    BuildMLBumpFragmentHead(&fragment, true, true);
    for (int i = 0; i < 8; ++i)
        AddMLBumpLight(&fragment, i);
    FinishMLBumpFragment(&fragment, 8, 0.5f);
    // The lines are built and copied to plain strings outside the timed loop, so that only the
    // appending is measured.
    std::vector<std::string> lines;
    for (TStringList* list : {&vertex, &fragment})
        for (int i = 0; i < list->Count(); ++i)
            lines.push_back((*list)[i]);
    std::string text;
    for (auto _ : state) {
        // Clearing a string keeps its buffer in practice, so after the first round the appends run
        // without new allocations.
        text.clear();
        for (const std::string& line : lines) {
            text += line;
            text += "\r\n";
        }
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_SameLinesIntoOneString);

void BM_EightLightBumpBuild(benchmark::State& state)
{
    TContextBed bed;
    TGLSLMLBumpShader shader(nullptr);
    shader.SetLightSources(kEightLights);
    TRenderContextInfo rci;
    for (auto _ : state) {
        // Without this release the program would be built in the first round only, and the later
        // ones would time a mere switch of programs.
        shader.ReleaseShader();
        shader.Apply(rci, nullptr);
        shader.UnApply(rci);
    }
    // A shader that failed to build is no longer enabled. Reporting that as an error prevents a
    // failed build from passing as a fast one.
    if (!shader.Enabled())
        state.SkipWithError("not built");
}
BENCHMARK(BM_EightLightBumpBuild)->Unit(benchmark::kMillisecond);

// The peer: compiling and linking the same texts through the GL calls alone.
void BM_SameTextsCompiledDirectly(benchmark::State& state)
{
    TContextBed bed;
    TGLSLMLBumpShader shader(nullptr);
    shader.SetLightSources(kEightLights);
    TRenderContextInfo rci;
    // One untimed use lets the shader generate its texts, which are then copied so that both
    // benchmarks compile the same source.
    shader.Apply(rci, nullptr);
    shader.UnApply(rci);
    const std::string vertexText = shader.VertexProgram()->Code()->Text();
    const std::string fragmentText = shader.FragmentProgram()->Code()->Text();
    for (auto _ : state) {
        const GLhandleARB program = glCreateProgramObjectARB();
        for (auto [type, text] :
             {std::pair{GL_VERTEX_SHADER_ARB, &vertexText}, std::pair{GL_FRAGMENT_SHADER_ARB, &fragmentText}}) {
            const GLhandleARB object = glCreateShaderObjectARB(type);
            const char* source = text->c_str();
            // A null length array tells GL that the source ends at its terminating zero, which
            // c_str() provides.
            glShaderSourceARB(object, 1, &source, nullptr);
            glCompileShaderARB(object);
            glAttachObjectARB(program, object);
            // An attached object is only marked for deletion here. It stays usable for the link
            // below and goes when the program itself is deleted.
            glDeleteObjectARB(object);
        }
        glLinkProgramARB(program);
        glValidateProgramARB(program);
        // Deleted in the same round, so programs do not pile up over the iterations.
        glDeleteObjectARB(program);
    }
}
BENCHMARK(BM_SameTextsCompiledDirectly)->Unit(benchmark::kMillisecond);

// Selects how the sphere is lit. lFixed leaves the material without a shader, which is the
// baseline for the other two.
enum TLighting { lFixed, lBump, lDiffuseSpecular };

// A sphere of 100 × 50 quads (10,000 triangles) with tangents, lit by two lights, 512 × 512.
class TMeshBed {
public:
    explicit TMeshBed(TLighting lighting)
    {
        // The root owner of the scene, viewer, library and shader. They are created with plain new
        // and freed together with it, so the raw pointers kept in this class must not be deleted.
        owner_ = std::make_unique<TComponent>(nullptr);
        auto* scene = new TGLStage(owner_.get());
        auto* camera = TGLBaseSceneObject::CreateAsChild<TGLCamera>(scene->Cameras());
        camera->Position()->SetPoint(0, 0, 10);
        camera->Direction()->SetVector(0, 0, -1);
        viewer_ = new TGLMemoryViewer(owner_.get());
        viewer_->SetWidth(512);
        viewer_->SetHeight(512);
        viewer_->SetCamera(camera);
        viewer_->Buffer()->SetLighting(true);
        for (int i = 0; i < 2; ++i) {
            auto* light = TGLBaseSceneObject::CreateAsChild<TGLLightSource>(scene->Objects());
            // The lights stand at x = -5 and x = 5, on the camera's side of the sphere.
            light->Position()->SetPoint(static_cast<float>(10 * i - 5), 5, 10);
            light->Specular()->SetColor(TColorVector{1, 1, 1, 1});
        }
        auto* library = new TGLMaterialLibrary(owner_.get());
        TGLLibMaterial* material = library->Materials()->Add();
        material->SetName("Surface");
        FillTexture(material->Material()->Texture(), TColor(0x3070D0));
        material->Material()->FrontProperties()->Specular()->SetColor(TColorVector{1, 1, 1, 1});
        material->Material()->FrontProperties()->SetShininess(32);
        // Created in all three modes, although only the bump shader uses it, so the scenes differ
        // in nothing but the shader.
        TGLLibMaterial* normal = library->Materials()->Add();
        normal->SetName("Normal");
        FillTexture(normal->Material()->Texture(), TColor(0xEE80BF));
        if (lighting == lBump) {
            auto* shader = new TGLSLBumpShader(owner_.get());
            // The shader finds its normal map by name in this library, so the name set below must
            // match the material's.
            shader->SetMaterialLibrary(library);
            shader->SetNormalTextureName("Normal");
            material->SetShader(shader);
            shader_ = shader;
        } else if (lighting == lDiffuseSpecular) {
            shader_ = new TGLSLDiffuseSpecularShader(owner_.get());
            material->SetShader(shader_);
        }
        auto* sphere = TGLBaseSceneObject::CreateAsChild<TGLFreeForm>(scene->Objects());
        BuildSphere(sphere, 100, 50);
        sphere->Material()->SetMaterialLibrary(library);
        sphere->Material()->SetLibMaterialName("Surface");
        // Warm-up before any timing: programs are built and textures uploaded on first use. It
        // also means that Built() has a result as soon as the constructor returns.
        for (int i = 0; i < 5; ++i)
            Frame();
    }
    void Frame()
    {
        viewer_->Render();
        viewer_->Buffer()->RenderingContext()->Activate();
        // Waits until GL has finished the frame; without it only the issuing of commands might be
        // timed. The call needs a current context, hence the Activate around it.
        glFinish();
        viewer_->Buffer()->RenderingContext()->Deactivate();
    }
    // Whether the shader (if any) drew with its program.
    bool Built() const { return shader_ == nullptr || (shader_->Enabled() && shader_->GetProgramHandle() != nullptr); }

private:
    static void FillTexture(TGLTexture* texture, TColor colour)
    {
        TBitmap bitmap;
        bitmap.SetPixelFormat(pf32bit);
        bitmap.SetSize(64, 64);
        bitmap.Canvas()->Brush()->SetColor(colour);
        bitmap.Canvas()->FillRect(TRect{0, 0, 64, 64});
        // This has to come before the cast below, which relies on the texture's image being a
        // picture image.
        texture->SetImageClassName("TGLPersistentImage");
        static_cast<TGLPictureImage*>(texture->Image())->Picture()->Assign(&bitmap);
        texture->SetDisabled(false);
    }
    static void BuildSphere(TGLFreeForm* freeForm, int slices, int stacks)
    {
        TMeshObject* mo = TMeshObject::CreateOwned(freeForm->MeshObjects());
        mo->SetMode(momFaceGroups);
        // Both loops include their upper bound, giving 101 * 51 = 5151 vertices for 100 slices and
        // 50 stacks. The last column repeats the first one's positions, because the texture
        // coordinate there is 1 and not 0.
        for (int j = 0; j <= stacks; ++j)
            for (int i = 0; i <= slices; ++i) {
                const double theta = std::numbers::pi * j / stacks;
                const double phi = 2 * std::numbers::pi * i / slices;
                // The unit direction serves as the normal and, times 3, as the position. Halfway
                // down (j = 25) at i = 0 it is (0, 0, 1), pointing at the camera.
                const TAffineVector n{static_cast<float>(std::sin(theta) * std::sin(phi)),
                                      static_cast<float>(std::cos(theta)),
                                      static_cast<float>(std::sin(theta) * std::cos(phi))};
                mo->Vertices()->Add(TAffineVector{n[0] * 3, n[1] * 3, n[2] * 3});
                mo->Normals()->Add(n);
                mo->TexCoords()->Add(
                    TAffineVector{static_cast<float>(i) / slices, 1 - static_cast<float>(j) / stacks, 0});
            }
        TFGVertexIndexList* group = TFGVertexIndexList::CreateOwned(mo->FaceGroups());
        for (int j = 0; j < stacks; ++j)
            for (int i = 0; i < slices; ++i) {
                const int v = j * (slices + 1) + i;
                // Two triangles per quad, counter-clockwise seen from outside. The first quad,
                // with v = 0, gives 0, 101, 1 and 1, 101, 102. Over 100 * 50 quads that makes
                // 10,000 triangles, counting those at the poles that collapse to a line.
                for (int k : {v, v + slices + 1, v + 1, v + 1, v + slices + 1, v + slices + 2})
                    group->VertexIndices()->Add(k);
            }
        // Comes last, since tangents are derived from the finished positions, normals, texture
        // coordinates and triangles.
        mo->BuildTangentSpace();
    }

    std::unique_ptr<TComponent> owner_;
    TGLMemoryViewer* viewer_ = nullptr;
    TGLCustomGLSLShader* shader_ = nullptr;
};

void BM_GLSLBumpFrameOfALitMesh(benchmark::State& state)
{
    TMeshBed bed(lBump);
    // Once an error is set, the timed loop below runs no iterations, so a shader that did not
    // build yields no figure.
    if (!bed.Built())
        state.SkipWithError("the shader did not build");
    for (auto _ : state)
        bed.Frame();
}
BENCHMARK(BM_GLSLBumpFrameOfALitMesh)->Unit(benchmark::kMillisecond);

void BM_GLSLDiffuseSpecularFrameOfALitMesh(benchmark::State& state)
{
    TMeshBed bed(lDiffuseSpecular);
    if (!bed.Built())
        state.SkipWithError("the shader did not build");
    for (auto _ : state)
        bed.Frame();
}
BENCHMARK(BM_GLSLDiffuseSpecularFrameOfALitMesh)->Unit(benchmark::kMillisecond);

void BM_FixedFunctionFrameOfALitMesh(benchmark::State& state)
{
    TMeshBed bed(lFixed);
    // No shader is set in this mode, so the check passes; it is kept in the same form as in the
    // other two.
    if (!bed.Built())
        state.SkipWithError("the shader did not build");
    for (auto _ : state)
        bed.Frame();
}
BENCHMARK(BM_FixedFunctionFrameOfALitMesh)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vx
