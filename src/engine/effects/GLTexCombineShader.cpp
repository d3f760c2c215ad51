/*
 * Applies a combiner program when an object is drawn, first binding the textures of up to two
 * extra library materials on units 3 and 4. The materials are found by name in a library the
 * shader does not own, so user registrations, a removal listener and a free notification keep its
 * pointers from outliving their targets. Replacing the combiners or a resolved material goes
 * through NotifyChange, which also re-enables a program that failed. DoApply records the units it
 * bound and DoUnApply releases by that record, so the two calls belong in pairs.
 */
#include "engine/effects/GLTexCombineShader.h"

#include "engine/base/GLServices.h"
#include "engine/base/XOpenGL.h"
#include "engine/effects/EngineEffectsUnitSections.h"
#include "engine/effects/GLTextureCombiners.h"
#include "rtl/Classes.h"

namespace vx {

// Component streams find the class by its registration; the finalization takes it back.
void GLTexCombineShaderInitialization()
{
    RegisterClasses({TGLTexCombineShader::StaticClass()});
}

void GLTexCombineShaderFinalization()
{
    UnRegisterClass(TGLTexCombineShader::StaticClass());
}

TGLTexCombineShader::TGLTexCombineShader(TComponent* AOwner)
    : TGLShader(AOwner), combiners_(std::make_unique<TStringList>())
{
    // Combiners() hands out this very list, so callers can edit its lines without the setter; the
    // handler turns such edits into a NotifyChange.
    combiners_->SetOnChange(MakeMethod<&TGLTexCombineShader::CombinersChanged>(this));
    SetShaderStyle(ssLowLevel);
}

TGLTexCombineShader::~TGLTexCombineShader()
{
    if (libMaterial3_ != nullptr)
        libMaterial3_->UnregisterUser(this);
    // A material held on both units was registered once, so it must be unregistered once.
    if (libMaterial4_ != nullptr && libMaterial4_ != libMaterial3_)
        libMaterial4_->UnregisterUser(this);
    HoldLibrary(nullptr);
    // The list is destroyed after this body; without its handler it cannot call back into a shader
    // that is going away.
    combiners_->SetOnChange({});
}

// The library and the names may be set in either order: a name without a match is kept, and
// SetMaterialLibrary looks both up again.
void TGLTexCombineShader::Publish(TPublisher& p)
{
    using C = TGLTexCombineShader;
    p.Property("Combiners", &C::Combiners, &C::SetCombiners);
    p.Property("DesignTimeEnabled", &C::DesignTimeEnabled, &C::SetDesignTimeEnabled);
    p.Property("MaterialLibrary", &C::MaterialLibrary, &C::SetMaterialLibrary);
    p.Property("LibMaterial3Name", &C::LibMaterial3Name, &C::SetLibMaterial3Name);
    p.Property("LibMaterial4Name", &C::LibMaterial4Name, &C::SetLibMaterial4Name);
}

void TGLTexCombineShader::NotifyChange(TObject* Sender)
{
    // Set before the inherited call, so that whatever it triggers already finds the program
    // enabled.
    combinersValid_ = true;
    inherited::NotifyChange(Sender);
}

void TGLTexCombineShader::CombinersChanged(TObject*)
{
    NotifyChange(this);
}

void TGLTexCombineShader::SetCombiners(TStrings* value)
{
    if (value == combiners_.get())
        return;
    combiners_->Assign(value);
    NotifyChange(this);
}

void TGLTexCombineShader::SetDesignTimeEnabled(bool value)
{
    if (value == designTimeEnabled_)
        return;
    designTimeEnabled_ = value;
    NotifyChange(this);
}

// Moves the removal listener and the free notification from the old library to the new one. It
// leaves the names and held materials alone: SetMaterialLibrary resolves them afterwards, and the
// destructor has unregistered them beforehand.
void TGLTexCombineShader::HoldLibrary(TGLMaterialLibrary* value)
{
    if (value == materialLibrary_)
        return;
    if (materialLibrary_ != nullptr) {
        materialLibrary_->Materials()->RemoveRemovalListener(this);
        materialLibrary_->RemoveFreeNotification(this);
    }
    materialLibrary_ = value;
    if (materialLibrary_ != nullptr) {
        materialLibrary_->FreeNotification(this);
        materialLibrary_->Materials()->AddRemovalListener(this,
                                                          [this](TCollectionItem* item) { LibMaterialRemoved(item); });
    }
}

// With a null library both lookups give null, so the held materials are released while their names
// stay for a later library.
void TGLTexCombineShader::SetMaterialLibrary(TGLMaterialLibrary* value)
{
    HoldLibrary(value);
    // Both names again, resolved in the new library.
    const std::string name3 = libMaterial3Name_;
    const std::string name4 = libMaterial4Name_;
    SetLibMaterial3Name(name3);
    SetLibMaterial4Name(name4);
}

void TGLTexCombineShader::SetLibMaterialName(std::string& name, TGLLibMaterial*& held, const std::string& value)
{
    TGLLibMaterial* found =
        materialLibrary_ != nullptr ? materialLibrary_->Materials()->GetLibMaterialByName(value) : nullptr;
    name = value;
    if (found == held)
        return;
    // Both units may hold one material: the shader is its user once.
    TGLLibMaterial* other = &held == &libMaterial3_ ? libMaterial4_ : libMaterial3_;
    // If both units hold A and unit 3 changes to B, A keeps its registration because unit 4 still
    // needs it, and only B is registered. Changing unit 3 back to A drops B and registers nothing.
    if (held != nullptr && held != other)
        held->UnregisterUser(this);
    held = found;
    if (held != nullptr && held != other)
        held->RegisterUser(this);
    NotifyChange(this);
}

void TGLTexCombineShader::SetLibMaterial3Name(const std::string& value)
{
    SetLibMaterialName(libMaterial3Name_, libMaterial3_, value);
}

void TGLTexCombineShader::SetLibMaterial4Name(const std::string& value)
{
    SetLibMaterialName(libMaterial4Name_, libMaterial4_, value);
}

void TGLTexCombineShader::LibMaterialRemoved(const TCollectionItem* item)
{
    // The material goes on its own: the reference goes with it, the name stays.
    if (item == libMaterial3_)
        libMaterial3_ = nullptr;
    if (item == libMaterial4_)
        libMaterial4_ = nullptr;
}

void TGLTexCombineShader::Notification(TComponent* AComponent, TOperation Operation)
{
    if (Operation == opRemove && AComponent == materialLibrary_) {
        // The library is half destroyed: nothing is asked of it.
        libMaterial3Name_.clear();
        libMaterial4Name_.clear();
        libMaterial3_ = nullptr;
        libMaterial4_ = nullptr;
        materialLibrary_ = nullptr;
    }
    inherited::Notification(AComponent, Operation);
}

void TGLTexCombineShader::DoApply(TRenderContextInfo& rci, TObject*)
{
    if (!GL_ARB_multitexture)
        return;
    // Cleared ahead of the next test, so that a pass skipped there leaves DoUnApply nothing to
    // undo.
    applied3_ = false;
    applied4_ = false;
    if (!combinersValid_ || (ComponentState().Contains(csDesigning) && !designTimeEnabled_))
        return;
    try {
        if (libMaterial3_ != nullptr || libMaterial4_ != nullptr) {
            GLint units = 0;
            glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
            GLuint mask = 0;
            // Binds one texture if the hardware has more than the needed count of units. With 3
            // units, unit 3 passes (3 > 2) and unit 4 is left out (3 is not > 3).
            auto applyOn = [&](TGLLibMaterial* held, int unit, GLint needed, bool& applied, GLuint bit) {
                if (held == nullptr || units <= needed || !held->Material()->Texture()->Enabled())
                    return;
                held->Material()->Texture()->ApplyAsTextureN(
                    unit, rci, held->TextureMatrixIsIdentity() ? nullptr : &held->TextureMatrix());
                applied = true;
                mask += bit;
            };
            // The last argument is the unit's bit in the mask: 4 for the third unit, 8 for the
            // fourth, 12 when both are bound.
            applyOn(libMaterial3_, 3, 2, applied3_, 4);
            applyOn(libMaterial4_, 4, 3, applied4_, 8);
            if (mask > 0)
                xglMapTexCoordToArbitraryAdd(mask);
        }
        ApplyCombinerProgram(combiners_->Text());
    } catch (const Exception& e) {
        // Keeps a failing program from being run, and its message from being shown, at every draw
        // until the next NotifyChange. Units bound before the failure stay flagged, so DoUnApply
        // still releases them.
        combinersValid_ = false;
        GLPlatformServices().ShowInfoMessage(std::string(e.ClassName()) + ": " + e.what());
    }
}

bool TGLTexCombineShader::DoUnApply(TRenderContextInfo& rci)
{
    // The flag alone is not enough: a material removed since DoApply has had its pointer cleared
    // by LibMaterialRemoved or Notification.
    if (applied3_ && libMaterial3_ != nullptr)
        libMaterial3_->Material()->Texture()->UnApplyAsTextureN(3, rci, !libMaterial3_->TextureMatrixIsIdentity());
    if (applied4_ && libMaterial4_ != nullptr)
        libMaterial4_->Material()->Texture()->UnApplyAsTextureN(4, rci, !libMaterial4_->TextureMatrixIsIdentity());
    return false;
}

} // namespace vx
