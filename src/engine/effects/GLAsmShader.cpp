/*
 * Loads a vertex and a fragment assembler program into GL, keeps their names and deletes them
 * again. InitializeResources tries the enabled programs, then either reports a failure or fires
 * OnInitialize. DoApply and DoUnApply only pass control to the events, so binding the programs is
 * up to a handler or a descendant. The destructor and FinalizeResources both end in
 * ReleaseARBPrograms.
 */
#include "engine/effects/GLAsmShader.h"

#include "engine/effects/ARBProgram.h"
#include "engine/effects/EngineEffectsUnitSections.h"
#include "rtl/SysUtils.h"

namespace vx {

void GLAsmShaderInitialization()
{
    RegisterClasses({TGLCustomAsmShader::StaticClass(), TGLAsmShader::StaticClass()});
}

void GLAsmShaderFinalization()
{
    // The descendant goes first, the reverse of registration.
    UnRegisterClass(TGLAsmShader::StaticClass());
    UnRegisterClass(TGLCustomAsmShader::StaticClass());
}

TGLCustomAsmShader::TGLCustomAsmShader(TComponent* AOwner) : TGLCustomShader(AOwner) {}

TGLCustomAsmShader::~TGLCustomAsmShader()
{
    // Finalised here, while this class's FinalizeResources still runs, in the context the programs were made in.
    try {
        ReleaseShader();
    } catch (...) {
        // A destructor has nowhere to send a failed release.
    }
    // Still runs when the release above threw. Names already deleted are 0 and are skipped; inside
    // a destructor the call reaches this class's version, not a descendant's override.
    ReleaseARBPrograms();
}

bool TGLCustomAsmShader::ShaderSupported() const
{
    // Both extensions are required, even if just one program is enabled.
    return GL_ARB_vertex_program && GL_ARB_fragment_program;
}

void TGLCustomAsmShader::CollectEnabledLights(TIntegerList* aList)
{
    aList->Clear();
    GLint maxLights = 0;
    glGetIntegerv(GL_MAX_LIGHTS, &maxLights);
    // GL numbers its lights consecutively from GL_LIGHT0 (16384), so with lights 0 and 2 on the
    // list receives 16384 and 16386.
    for (GLint i = 0; i < maxLights; ++i) {
        GLboolean enabled = GL_FALSE;
        glGetBooleanv(GL_LIGHT0 + i, &enabled);
        if (enabled)
            aList->Add(static_cast<int32_t>(GL_LIGHT0 + i));
    }
}

void TGLCustomAsmShader::ReleaseARBPrograms()
{
    if (vertexProgramHandle_ != 0) {
        glDeleteProgramsARB(1, &vertexProgramHandle_);
        // Zeroing the name makes a repeated release harmless.
        vertexProgramHandle_ = 0;
    }
    if (fragmentProgramHandle_ != 0) {
        glDeleteProgramsARB(1, &fragmentProgramHandle_);
        fragmentProgramHandle_ = 0;
    }
}

void TGLCustomAsmShader::DoApply(TRenderContextInfo&, TObject*)
{
    if (OnApply)
        OnApply(this);
}

bool TGLCustomAsmShader::DoUnApply(TRenderContextInfo&)
{
    if (!OnUnApply)
        return false;
    // Starts false, so a handler that leaves it alone ends after one pass.
    bool thereAreMorePasses = false;
    OnUnApply(this, thereAreMorePasses);
    return thereAreMorePasses;
}

void TGLCustomAsmShader::InitializeResources()
{
    if (!ShaderSupported()) {
        SetEnabled(false);
        ReactToFailedInit();
        return;
    }
    // Holds the latest failure: if both programs are rejected, the fragment program's message
    // replaces the vertex program's.
    std::string failure;
    if (VertexProgram()->Enabled()) {
        try {
            LoadARBProgram(GL_VERTEX_PROGRAM_ARB, VertexProgram()->Code()->Text(), vertexProgramHandle_);
        } catch (const Exception& e) {
            // Catching here lets the fragment program be tried even after the vertex program was
            // rejected.
            failure = "VertexProgram error: \r" + e.Message();
            VertexProgram()->SetEnabled(false);
        }
    }
    if (FragmentProgram()->Enabled()) {
        try {
            LoadARBProgram(GL_FRAGMENT_PROGRAM_ARB, FragmentProgram()->Code()->Text(), fragmentProgramHandle_);
        } catch (const Exception& e) {
            failure = "FragmentProgram error: \r" + e.Message();
            FragmentProgram()->SetEnabled(false);
        }
    }
    // Disabling releases the shader, which deletes what was loaded.
    SetEnabled((FragmentProgram()->Enabled() || VertexProgram()->Enabled()) && failure.empty());
    // A shader whose programs were both switched off beforehand also ends here, with an empty
    // message.
    if (!Enabled())
        ReactToFailedInit(failure);
    else if (OnInitialize)
        OnInitialize(this);
}

void TGLCustomAsmShader::FinalizeResources()
{
    inherited::FinalizeResources();
    ReleaseARBPrograms();
}

void TGLAsmShader::Publish(TPublisher& p)
{
    using C = TGLAsmShader;
    // The programs are published without a setter: their contents can be edited, but the objects
    // cannot be replaced.
    p.Property("FragmentProgram", &C::FragmentProgram, nullptr);
    p.Property("VertexProgram", &C::VertexProgram, nullptr);
    p.Property("OnApply", &C::OnApply);
    p.Property("OnUnApply", &C::OnUnApply);
    p.Property("OnInitialize", &C::OnInitialize);
    p.Property("ShaderStyle", &C::ShaderStyle, &C::SetShaderStyle).Default(ssLowLevel);
    p.Property("FailedInitAction", &C::FailedInitAction, &C::SetFailedInitAction).Default(fiaRaiseStandardException);
}

} // namespace vx
