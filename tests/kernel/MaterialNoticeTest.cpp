// Whether an IDE notice concerns a material: the material, its faces, its texture or a colour of a face.
#include "engine/base/GLColor.h"
#include "engine/scene/GLMaterial.h"
#include "engine/scene/GLTexture.h"
#include "kernel/ProgramSettings.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

// Checks how a notice about one object, judged together with a second object, is tied to a given
// material. Notice wraps an object in a message whose other fields are constant, so the answers
// depend on the objects alone. One test runs a table of such pairs, and the other makes sure that
// asking leaves a bare material without new parts.
TIDEMSGRec Notice(TPersistent* obj)
{
    TIDEMSGRec msg;
    msg.Obj = obj;
    msg.MsgID = 1000;
    msg.Value = -1;
    return msg;
}

TEST(MaterialNotice, TheMaterialItsFacesItsTextureAndTheirColours)
{
    TGLMaterial material(nullptr);
    TGLMaterial other(nullptr);
    TGLFaceProperties* front = material.FrontProperties();
    TGLFaceProperties* back = material.BackProperties();
    TGLTexture* texture = material.Texture();
    TGLColor unrelated(nullptr);

    struct TCase {
        const char* Why;
        TPersistent* NoticeObj;
        TObject* Obj;
        bool Expected;
    };
    // The notice object only sets the kind: an unrelated colour as notice still gives true when
    // the judged colour belongs to a face of the material. A face and a colour do not match each
    // other, and without a notice object only the material itself is accepted.
    const TCase cases[] = {
        {"(a) the material itself", nullptr, &material, true},
        {"(a) another material", nullptr, &other, false},
        {"(b) front face", front, front, true},
        {"(b) back face", front, back, true},
        {"(b) another material's face", front, other.FrontProperties(), false},
        {"(c) its texture", texture, texture, true},
        {"(c) a face under a texture notice", texture, front, false},
        {"(d) front diffuse", front->Diffuse(), front->Diffuse(), true},
        {"(d) front ambient", &unrelated, front->Ambient(), true},
        {"(d) back emission", front->Specular(), back->Emission(), true},
        {"(d) back specular", front->Specular(), back->Specular(), true},
        {"(d) an unrelated colour", front->Diffuse(), &unrelated, false},
        {"(d) another material's colour", front->Diffuse(), other.FrontProperties()->Diffuse(), false},
        {"a colour under a face notice", front, front->Diffuse(), false},
        {"no notice object", nullptr, front, false},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(IDEMsgConcernsMaterial(Notice(c.NoticeObj), &material, c.Obj), c.Expected) << c.Why;

    EXPECT_FALSE(IDEMsgConcernsMaterial(Notice(front), nullptr, front));
    EXPECT_FALSE(IDEMsgConcernsMaterial(Notice(front), &material, nullptr));
}

TEST(MaterialNotice, JudgingMakesNoPartsOfTheMaterial)
{
    TGLMaterial material(nullptr);
    TGLColor colour(nullptr);
    EXPECT_FALSE(IDEMsgConcernsMaterial(Notice(&colour), &material, &colour));
    TGLMaterial other(nullptr);
    // The parts come from another material because asking for a texture or a back face creates it.
    // For the same reason the final checks use the Has methods.
    TGLTexture* texture = other.Texture();
    EXPECT_FALSE(IDEMsgConcernsMaterial(Notice(texture), &material, texture));
    TGLFaceProperties* face = other.BackProperties();
    EXPECT_FALSE(IDEMsgConcernsMaterial(Notice(face), &material, face));
    EXPECT_FALSE(material.HasBackProperties());
    EXPECT_FALSE(material.HasTexture());
}

} // namespace
} // namespace vx
