// GLTexCombineShader: runs a texture combiner program around the drawing of an object, and can bind the textures
// of two further library materials on the third and fourth texture units.
#pragma once

#include "engine/scene/GLMaterial.h"
#include "rtl/ClassesStrings.h"

#include <memory>
#include <string>

namespace vx {

class TGLTexCombineShader : public TGLShader {
    VX_CLASS(TGLTexCombineShader, TGLShader)
public:
    explicit TGLTexCombineShader(TComponent* AOwner);
    ~TGLTexCombineShader() override;
    static void Publish(TPublisher& p);

    // Any change makes a program that failed worth another try.
    void NotifyChange(TObject* Sender) override;

    TStrings* Combiners() const { return combiners_.get(); }
    void SetCombiners(TStrings* value);
    bool DesignTimeEnabled() const { return designTimeEnabled_; }
    void SetDesignTimeEnabled(bool value);
    // Not owned; the names are resolved again in a new library.
    TGLMaterialLibrary* MaterialLibrary() const { return materialLibrary_; }
    void SetMaterialLibrary(TGLMaterialLibrary* value);
    const std::string& LibMaterial3Name() const { return libMaterial3Name_; }
    void SetLibMaterial3Name(const std::string& value);
    const std::string& LibMaterial4Name() const { return libMaterial4Name_; }
    void SetLibMaterial4Name(const std::string& value);

    // The library materials the names resolved to, nil when absent.
    TGLLibMaterial* LibMaterial3() const { return libMaterial3_; }
    TGLLibMaterial* LibMaterial4() const { return libMaterial4_; }
    // False after a program failed, until the next change.
    bool CombinersValid() const { return combinersValid_; }

    // Public: scripts call the passes themselves.
    void DoApply(TRenderContextInfo& rci, TObject* Sender) override;
    bool DoUnApply(TRenderContextInfo& rci) override;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    void SetLibMaterialName(std::string& name, TGLLibMaterial*& held, const std::string& value);
    void HoldLibrary(TGLMaterialLibrary* value);
    void LibMaterialRemoved(const TCollectionItem* item);
    void CombinersChanged(TObject* Sender);

    std::unique_ptr<TStringList> combiners_;
    bool combinersValid_ = true;
    bool designTimeEnabled_ = false;
    TGLMaterialLibrary* materialLibrary_ = nullptr;
    std::string libMaterial3Name_;
    std::string libMaterial4Name_;
    TGLLibMaterial* libMaterial3_ = nullptr;
    TGLLibMaterial* libMaterial4_ = nullptr;
    bool applied3_ = false;
    bool applied4_ = false;
};

} // namespace vx
