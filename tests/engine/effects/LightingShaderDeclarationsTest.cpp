// The members, types and exception classes that scripts reach on the GLSL bump, GLSL diffuse-specular and
// assembler bump shaders exist with the forms scripts use: this source takes the address of each, so that it
// stops compiling when one goes missing or changes its form.
#include "engine/effects/GLBumpShader.h"
#include "engine/effects/GLSLBumpShader.h"
#include "engine/effects/GLSLDiffuseSpecularShader.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace vx {
namespace {

// Checks that the lighting shaders keep their declarations, for the most part at compile time.
// Naming a member by address fails to build when it is missing, inaccessible or overloaded, since
// a deduced pack gives an overload set no target type. CountMembers ignores the pointers it
// receives and returns the size of the pack, so the counts compared at run time only say how many
// addresses were listed. Base classes and exact signatures go through static_assert, while
// enumeration names and the light set are read at run time from the type information. No shader
// object is constructed.
template <class... M> size_t CountMembers(M...)
{
    return sizeof...(M);
}

TEST(LightingShaderDeclarations, GLSLBumpUnit)
{
    static_assert(std::is_base_of_v<EGLSLShaderException, EGLSLBumpShaderException>);
    using B = TGLBaseCustomGLSLBumpShader;
    // Ten properties, each with a getter and a setter, give twenty addresses. A property added to
    // the list needs both pointers and a count raised by two.
    EXPECT_EQ(CountMembers(&B::BumpHeight, &B::SetBumpHeight, &B::BumpSmoothness, &B::SetBumpSmoothness,
                           &B::SpecularPower, &B::SetSpecularPower, &B::SpecularSpread, &B::SetSpecularSpread,
                           &B::LightPower, &B::SetLightPower, &B::NormalTexture, &B::SetNormalTexture,
                           &B::SpecularTexture, &B::SetSpecularTexture, &B::NormalTextureName, &B::SetNormalTextureName,
                           &B::SpecularTextureName, &B::SetSpecularTextureName, &B::MaterialLibrary,
                           &B::SetMaterialLibrary),
              20u);
    using MT = TGLBaseCustomGLSLBumpShaderMT;
    EXPECT_EQ(CountMembers(&MT::MainTexture, &MT::SetMainTexture, &MT::MainTextureName, &MT::SetMainTextureName), 4u);
    using AM = TGLCustomGLSLBumpShaderAM;
    // The three colours are listed by getter alone and Alpha by getter and setter, hence three
    // plus two.
    EXPECT_EQ(CountMembers(&AM::AmbientColor, &AM::DiffuseColor, &AM::SpecularColor, &AM::Alpha, &AM::SetAlpha), 5u);
    // The same four members are named through both multi-light classes. This compiles whether each
    // class declares them itself or inherits them, so the classes may share a base without a
    // change here.
    EXPECT_EQ(CountMembers(
                  &TGLCustomGLSLMLBumpShader::LightSources, &TGLCustomGLSLMLBumpShader::SetLightSources,
                  &TGLCustomGLSLMLBumpShader::LightCompensation, &TGLCustomGLSLMLBumpShader::SetLightCompensation,
                  &TGLCustomGLSLMLBumpShaderMT::LightSources, &TGLCustomGLSLMLBumpShaderMT::SetLightSources,
                  &TGLCustomGLSLMLBumpShaderMT::LightCompensation, &TGLCustomGLSLMLBumpShaderMT::SetLightCompensation),
              8u);
    // is_base_of_v takes the base first, so each pair says that the shader scripts create derives
    // from its Custom class. The trait ignores access and ambiguity, and also holds for a class
    // paired with itself.
    static_assert(std::is_base_of_v<TGLCustomGLSLBumpShader, TGLSLBumpShader> &&
                  std::is_base_of_v<TGLCustomGLSLBumpShaderMT, TGLSLBumpShaderMT> &&
                  std::is_base_of_v<TGLCustomGLSLBumpShaderAM, TGLSLBumpShaderAM> &&
                  std::is_base_of_v<TGLCustomGLSLMLBumpShader, TGLSLMLBumpShader> &&
                  std::is_base_of_v<TGLCustomGLSLMLBumpShaderMT, TGLSLMLBumpShaderMT>);
    static_assert(std::is_base_of_v<IGLShaderSettings, TGLCustomGLSLBumpShader> &&
                  std::is_base_of_v<IGLShaderSettings, TGLCustomGLSLMLBumpShader> &&
                  std::is_base_of_v<IGLMaterialLibraryHolder, B>);
    EXPECT_EQ(IGLShaderSettings::Guid, "{04089C64-60C2-43F5-AC9C-38ED46264812}");

    // The light set: a set of the integers 1 to 8, written by their numbers.
    const TTypeInfo* lights = TypeInfoFor<TGLLightSourceSet>();
    EXPECT_EQ(lights->Kind, tkSet);
    EXPECT_EQ(lights->Name, "TGLLightSourceSet");
    EXPECT_EQ(lights->CompType->Name, "TGLLightSourceEnum");
    EXPECT_EQ(lights->CompType->MinValue, 1);
    EXPECT_EQ(lights->CompType->MaxValue, 8);
    EXPECT_EQ(SetToString(lights, TGLLightSourceSet{1, 3}.Bits(), true), "[1,3]");
}

TEST(LightingShaderDeclarations, GLSLDiffuseSpecularUnit)
{
    static_assert(std::is_base_of_v<EGLSLShaderException, EGLSLDiffuseSpecularShaderException>);
    using B = TGLBaseCustomGLSLDiffuseSpecular;
    EXPECT_EQ(CountMembers(&B::SpecularPower, &B::SetSpecularPower, &B::LightPower, &B::SetLightPower,
                           &B::RealisticSpecular, &B::SetRealisticSpecular),
              6u);
    using MT = TGLBaseGLSLDiffuseSpecularShaderMT;
    // The material library is looked up on the main-texture class here, while the bump test names
    // it on the common base. The IGLMaterialLibraryHolder check below is therefore made on MT as
    // well.
    EXPECT_EQ(CountMembers(&MT::MainTexture, &MT::SetMainTexture, &MT::MainTextureName, &MT::SetMainTextureName,
                           &MT::MaterialLibrary, &MT::SetMaterialLibrary),
              6u);
    using AM = TGLCustomGLSLDiffuseSpecularShaderAM;
    EXPECT_EQ(CountMembers(&AM::AmbientColor, &AM::DiffuseColor, &AM::SpecularColor, &AM::Alpha, &AM::SetAlpha), 5u);
    using ML = TGLCustomGLSLMLDiffuseSpecularShader;
    using MLMT = TGLCustomGLSLMLDiffuseSpecularShaderMT;
    // LightCount stands where the multi-light bump shaders have LightSources; LightCompensation is
    // common to both families.
    EXPECT_EQ(CountMembers(&ML::LightCount, &ML::SetLightCount, &ML::LightCompensation, &ML::SetLightCompensation,
                           &MLMT::LightCount, &MLMT::SetLightCount, &MLMT::LightCompensation,
                           &MLMT::SetLightCompensation),
              8u);
    static_assert(std::is_base_of_v<TGLCustomGLSLDiffuseSpecularShader, TGLSLDiffuseSpecularShader> &&
                  std::is_base_of_v<TGLCustomGLSLDiffuseSpecularShaderMT, TGLSLDiffuseSpecularShaderMT> &&
                  std::is_base_of_v<TGLCustomGLSLDiffuseSpecularShaderAM, TGLSLDiffuseSpecularShaderAM> &&
                  std::is_base_of_v<ML, TGLSLMLDiffuseSpecularShader> &&
                  std::is_base_of_v<MLMT, TGLSLMLDiffuseSpecularShaderMT> &&
                  std::is_base_of_v<IGLMaterialLibraryHolder, MT>);
}

TEST(LightingShaderDeclarations, BumpUnit)
{
    // Each row lists its names in ordinal order starting at zero, because the loop below uses the
    // position in the row as the enumeration value. In the first row, i = 1 has to give
    // bmBasicARBFP, so reordering the enumerators fails here even when no name changes.
    const struct {
        const TTypeInfo* type;
        std::vector<std::string> names;
    } enums[] = {
        {TypeInfoFor<TBumpMethod>(), {"bmDot3TexCombiner", "bmBasicARBFP"}},
        {TypeInfoFor<TBumpSpace>(), {"bsObject", "bsTangentExternal", "bsTangentQuaternion"}},
        {TypeInfoFor<TBumpOption>(),
         {"boDiffuseTexture2", "boSpecularTexture3", "boUseSecondaryTexCoords", "boLightAttenuation",
          "boParallaxMapping"}},
        {TypeInfoFor<TSpecularMode>(), {"smOff", "smBlinn", "smPhong"}},
    };
    for (const auto& e : enums)
        for (size_t i = 0; i < e.names.size(); ++i)
            EXPECT_EQ(GetEnumName(e.type, static_cast<int64_t>(i)), e.names[i]);
    EXPECT_EQ(TypeInfoFor<TBumpOptions>()->Kind, tkSet);
    using S = TGLBumpShader;
    static_assert(std::is_constructible_v<S, TComponent*>);
    // The whole pointer type is compared, so a changed return type, parameter, const or noexcept
    // stops the build. Naming S as the class also requires TGLBumpShader to declare both methods
    // itself, since the address of an inherited member has the base class in its type.
    static_assert(std::is_same_v<decltype(&S::DoApply), void (S::*)(TRenderContextInfo&, TObject*)> &&
                  std::is_same_v<decltype(&S::DoUnApply), bool (S::*)(TRenderContextInfo&)>);
}

} // namespace
} // namespace vx
