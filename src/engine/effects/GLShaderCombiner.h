// GLShaderCombiner: two shaders run on one object, in one of four arrangements of their passes.
#pragma once

#include "engine/scene/GLMaterial.h"

#include <cstdint>

namespace vx {

// One: the first shader once, then the second for as many passes as it asks. MP: both active together, the
// multi-pass shader's passes repeating the drawing, the single-pass one released after them.
enum TGLShaderCombinerType : std::uint8_t { sctOneSPTwoAP, sctTwoSPOneAP, sctOneMPTwoSP, sctTwoMPOneSP };
VX_ENUM_TYPE(TGLShaderCombinerType, "sctOneSPTwoAP", "sctTwoSPOneAP", "sctOneMPTwoSP", "sctTwoMPOneSP")

class TGLCustomShaderCombiner : public TGLShader {
    VX_CLASS(TGLCustomShaderCombiner, TGLShader)
public:
    explicit TGLCustomShaderCombiner(TComponent* AOwner) : TGLShader(AOwner) {}
    ~TGLCustomShaderCombiner() override;

    // Copies the shader settings and the two sub-shaders, not the arrangement.
    void Assign(TPersistent* Source) override;
    // True when both sub-shaders are set and supported.
    bool ShaderSupported() const override;

    TGLShaderCombinerType CombinerType() const { return combinerType_; }
    void SetCombinerType(TGLShaderCombinerType value) { combinerType_ = value; }
    // Not owned; forgotten when freed.
    TGLShader* ShaderOne() const { return shaderOne_; }
    void SetShaderOne(TGLShader* value);
    TGLShader* ShaderTwo() const { return shaderTwo_; }
    void SetShaderTwo(TGLShader* value);

    // Public: scripts call the passes themselves.
    void DoApply(TRenderContextInfo& rci, TObject* Sender) override;
    bool DoUnApply(TRenderContextInfo& rci) override;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    void SetShader(TGLShader*& field, TGLShader* value);

    int pass_ = 0;
    TGLShaderCombinerType combinerType_ = sctOneSPTwoAP;
    TGLShader* shaderOne_ = nullptr;
    TGLShader* shaderTwo_ = nullptr;
};

class TGLShaderCombiner : public TGLCustomShaderCombiner {
    VX_CLASS(TGLShaderCombiner, TGLCustomShaderCombiner)
public:
    explicit TGLShaderCombiner(TComponent* AOwner) : TGLCustomShaderCombiner(AOwner) {}
    static void Publish(TPublisher& p);
};

} // namespace vx
