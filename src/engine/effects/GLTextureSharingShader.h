// GLTextureSharingShader: the object drawn once per entry, each entry borrowing the texture, options and shader of
// a library material but bringing its own colours, blending mode and texture offset and scale, so that many looks
// share one texture.
#pragma once

#include "engine/base/GLCoordinates.h"
#include "engine/base/PersistentClasses.h"
#include "engine/scene/GLMaterial.h"

#include <memory>
#include <string>
#include <vector>

namespace vx {

class TGLTextureSharingShader;

class TGLTextureSharingShaderMaterial : public TGLInterfacedCollectionItem, public IGLMaterialLibraryHolder {
    VX_CLASS(TGLTextureSharingShaderMaterial, TGLInterfacedCollectionItem)
public:
    explicit TGLTextureSharingShaderMaterial(TCollection* Collection);
    ~TGLTextureSharingShaderMaterial() override;
    static void Publish(TPublisher& p);

    // The published properties of another item; the library material is resolved by name.
    void Assign(TPersistent* Source) override;
    // "[library.material]".
    std::string GetDisplayName() const override;
    TGLMaterialLibrary* GetMaterialLibrary() const override { return materialLibrary_; }

    // Nothing while no library material is resolved.
    void Apply(TRenderContextInfo& rci);
    void UnApply(TRenderContextInfo& rci);

    TGLCoordinates2* TexOffset() const { return texOffset_.get(); }
    void SetTexOffset(TGLCoordinates2* value);
    TGLCoordinates2* TexScale() const { return texScale_.get(); }
    void SetTexScale(TGLCoordinates2* value);
    TBlendingMode BlendingMode() const { return blendingMode_; }
    void SetBlendingMode(TBlendingMode value) { blendingMode_ = value; }
    TGLColor* Emission() const { return emission_.get(); }
    void SetEmission(TGLColor* value) { emission_->Assign(value); }
    TGLColor* Ambient() const { return ambient_.get(); }
    void SetAmbient(TGLColor* value) { ambient_->Assign(value); }
    TGLColor* Diffuse() const { return diffuse_.get(); }
    void SetDiffuse(TGLColor* value) { diffuse_->Assign(value); }
    TGLColor* Specular() const { return specular_.get(); }
    void SetSpecular(TGLColor* value) { specular_->Assign(value); }
    int Shininess() const { return shininess_; }
    void SetShininess(int value) { shininess_ = static_cast<TShininess>(value); }
    // Not owned; the owning shader hears of its freeing.
    TGLMaterialLibrary* MaterialLibrary() const { return materialLibrary_; }
    void SetMaterialLibrary(TGLMaterialLibrary* value);
    const std::string& LibMaterialName() const { return libMaterialName_; }
    void SetLibMaterialName(const std::string& value);

    TGLLibMaterial* LibMaterial() const { return libMaterial_; }
    // Takes the material's name and library and, unless the shader is loading, its settings.
    void SetLibMaterial(TGLLibMaterial* value);
    // Recomputed when the offset or scale changed; the identity while they are unitary.
    const TMatrix& TextureMatrix();
    bool TextureMatrixIsUnitary();

private:
    friend class TGLTextureSharingShader;
    TGLTextureSharingShader* GetTextureSharingShader() const;
    void ColorsChanged(TObject* Sender);
    void TexCoordsChanged(TObject* Sender);
    void UpdateTextureMatrix();
    void NotifyShader();

    TMatrix textureMatrix_{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    bool matrixDirty_ = true;
    bool matrixIsUnitary_ = true;
    TGLLibMaterial* libMaterial_ = nullptr;
    std::unique_ptr<TGLCoordinates2> texOffset_;
    std::unique_ptr<TGLCoordinates2> texScale_;
    TBlendingMode blendingMode_ = bmOpaque;
    std::unique_ptr<TGLColor> emission_;
    std::unique_ptr<TGLColor> ambient_;
    std::unique_ptr<TGLColor> diffuse_;
    std::unique_ptr<TGLColor> specular_;
    TShininess shininess_ = 0;
    TGLMaterialLibrary* materialLibrary_ = nullptr;
    std::string libMaterialName_;
};

class TGLTextureSharingShaderMaterials : public TOwnedCollection {
    VX_CLASS(TGLTextureSharingShaderMaterials, TOwnedCollection)
public:
    explicit TGLTextureSharingShaderMaterials(TGLTextureSharingShader* AOwner);

    TGLTextureSharingShaderMaterial* Add() { return static_cast<TGLTextureSharingShaderMaterial*>(TCollection::Add()); }
    TGLTextureSharingShaderMaterial* Items(int index) const
    {
        return static_cast<TGLTextureSharingShaderMaterial*>(TCollection::Items(index));
    }
    void SetItems(int index, TGLTextureSharingShaderMaterial* value) { Items(index)->Assign(value); }
    TGLTextureSharingShader* GetParentShader() const;
};

class TGLTextureSharingShader : public TGLShader {
    VX_CLASS(TGLTextureSharingShader, TGLShader)
public:
    explicit TGLTextureSharingShader(TComponent* AOwner);
    ~TGLTextureSharingShader() override;
    static void Publish(TPublisher& p);

    TGLTextureSharingShaderMaterials* Materials() const { return materials_.get(); }
    void SetMaterials(TGLTextureSharingShaderMaterials* value) { materials_->Assign(value); }
    // A new item taking the library material's settings.
    TGLTextureSharingShaderMaterial* AddLibMaterial(TGLLibMaterial* ALibMaterial);
    // The first item using the library material, or nil.
    TGLTextureSharingShaderMaterial* FindLibMaterial(const TGLLibMaterial* ALibMaterial) const;

    // Public: scripts call the passes themselves.
    void DoApply(TRenderContextInfo& rci, TObject* Sender) override;
    bool DoUnApply(TRenderContextInfo& rci) override;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    friend class TGLTextureSharingShaderMaterial;
    // Hears of the library's freeing and of its materials going on their own.
    void ListenTo(TGLMaterialLibrary* library);
    void LibMaterialRemoved(const TCollectionItem* item);

    std::unique_ptr<TGLTextureSharingShaderMaterials> materials_;
    // The libraries listened to, few: one per distinct library of the items.
    std::vector<TGLMaterialLibrary*> listenedLibraries_;
    int pass_ = 0;
};

} // namespace vx
