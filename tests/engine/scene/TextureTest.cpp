// Textures: streaming, the internal-format table, the GL calls of upload and binding (recorded by the GL stub
// on a fake context), change notifications and the extra textures.
#include "engine/scene/GLTexture.h"

#include "../../support/GLFixture.h"
#include "../../support/GLStub.h"
#include "engine/base/GLState.h"
#include "engine/base/XOpenGL.h"
#include "rtl/ClassesFiler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

using test::TGLStub;

// A component with a published texture, to stream textures through component streams.
class TTextureHolder : public TComponent {
    VX_CLASS(TTextureHolder, TComponent)
public:
    // The holder owns the texture and names itself as the texture's owner, so the two have the
    // same lifetime.
    explicit TTextureHolder(TComponent* owner) : TComponent(owner), FTexture(std::make_unique<TGLTexture>(this)) {}
    static void Publish(TPublisher& p) { p.Property("Texture", &TTextureHolder::Texture, &TTextureHolder::SetTexture); }
    TGLTexture* Texture() const { return FTexture.get(); }
    // Copies the values and keeps the holder's own texture object, so pointers from Texture stay
    // good.
    void SetTexture(TGLTexture* value) { FTexture->Assign(value); }

private:
    std::unique_ptr<TGLTexture> FTexture;
};

// Writes the component in binary form and converts that to text, so that tests can search for
// single properties by name and value.
std::string AsText(TComponent* component)
{
    TMemoryStream binary;
    WriteComponentToStream(binary, component);
    binary.SetPosition(0);
    TMemoryStream text;
    ObjectBinaryToText(binary, text);
    // The length is given because the stream's memory does not end with a zero.
    return std::string(reinterpret_cast<const char*>(text.Memory()), static_cast<size_t>(text.Size()));
}

TEST(TextureStreams, ABlankImageWritesItsClassFirstAndReadsBack)
{
    TTextureHolder holder(nullptr);
    holder.Texture()->SetImageClassName("TGLBlankImage");
    auto* blank = dynamic_cast<TGLBlankImage*>(holder.Texture()->Image());
    ASSERT_NE(blank, nullptr);
    blank->SetWidth(64);
    blank->SetHeight(32);
    // A value other than the default, as a default would not be written at all.
    holder.Texture()->SetImageBrightness(2.0f);

    const std::string text = AsText(&holder);
    const size_t className = text.find("Texture.ImageClassName = 'TGLBlankImage'");
    const size_t width = text.find("Texture.Image.Width = 64");
    ASSERT_NE(className, std::string::npos) << text;
    ASSERT_NE(width, std::string::npos) << text;
    // When reading, the class name must come before the image's width, which otherwise would meet
    // an image of the default class that has no such property.
    EXPECT_LT(className, width);
    EXPECT_LT(className, text.find("Texture.ImageBrightness"));

    TMemoryStream stream;
    WriteComponentToStream(stream, &holder);
    stream.SetPosition(0);
    TTextureHolder read(nullptr);
    ReadComponentFromStream(stream, &read);
    auto* readBlank = dynamic_cast<TGLBlankImage*>(read.Texture()->Image());
    ASSERT_NE(readBlank, nullptr);
    EXPECT_EQ(readBlank->Width(), 64);
    EXPECT_EQ(readBlank->Height(), 32);
    EXPECT_EQ(read.Texture()->ImageBrightness(), 2.0f);
    // The image made while reading belongs to the texture that was read, not to the one that was
    // written.
    EXPECT_EQ(readBlank->OwnerTexture(), read.Texture());
}

// Properties at their defaults are left out of the stream, so a new texture adds little to a scene
// file.
TEST(TextureStreams, ADefaultTextureWritesNeitherClassNameNorBrightness)
{
    TTextureHolder holder(nullptr);
    const std::string text = AsText(&holder);
    EXPECT_EQ(text.find("ImageClassName"), std::string::npos) << text;
    EXPECT_EQ(text.find("ImageBrightness"), std::string::npos) << text;
    EXPECT_EQ(text.find("NormalMapScale"), std::string::npos) << text;
    EXPECT_EQ(text.find("Disabled"), std::string::npos) << text;

    holder.Texture()->SetEnabled(true);
    holder.Texture()->SetNormalMapScale(0.5f);
    const std::string changed = AsText(&holder);
    // The published property is Disabled, and its default is true. Enabling the texture is
    // therefore what puts it into the stream, as False.
    EXPECT_NE(changed.find("Texture.Disabled = False"), std::string::npos) << changed;
    EXPECT_NE(changed.find("Texture.NormalMapScale = 0.5"), std::string::npos) << changed;
}

TEST(TextureImageClassName, AnUnknownClassKeepsTheImage)
{
    TGLTexture texture(nullptr);
    TGLTextureImage* before = texture.Image();
    try {
        texture.SetImageClassName("TNoSuchImage");
        FAIL() << "no assertion";
    } catch (const EAssertionFailed& e) {
        EXPECT_NE(e.Message().find("Make sure you include the unit for TNoSuchImage in your uses clause"),
                  std::string::npos);
    }
    // The same pointer shows that the old image was neither freed nor replaced by a new one of the
    // same class; the name is looked up before anything is given up.
    EXPECT_EQ(texture.Image(), before);
    EXPECT_EQ(texture.GetImageClassName(), "TGLPersistentImage");
}

// The image has 8 × 4 = 32 pixels. At 4 bytes each that is 128 for tfDefault, which resolves to
// the process-wide default tfRGBA; 3 bytes give 96, 2 give 64, 1 gives 32, and the float formats
// take 8 and 16 bytes, giving 256 and 512.
TEST(TextureMemory, TheEstimateFollowsTheResolvedFormat)
{
    TGLTexture texture(nullptr);
    texture.SetImageClassName("TGLBlankImage");
    static_cast<TGLBlankImage*>(texture.Image())->SetWidth(8);
    static_cast<TGLBlankImage*>(texture.Image())->SetHeight(4);
    struct Case {
        TGLTextureFormat format;
        int32_t bytes;
    };
    for (const Case& c : {Case{tfDefault, 128}, Case{tfRGB, 96}, Case{tfRGB16, 64}, Case{tfAlpha, 32},
                          Case{tfNormalMap, 96}, Case{tfRGBAFloat16, 256}, Case{tfRGBAFloat32, 512}}) {
        texture.SetTextureFormat(c.format);
        EXPECT_EQ(texture.TextureImageRequiredMemory(), c.bytes) << c.format;
    }
}

// ---- change notification ----

class TNotifiableOwner : public TGLUpdateAbleObject, public IGLTextureChangeNotifiable {
    VX_CLASS(TNotifiableOwner, TGLUpdateAbleObject)
public:
    TNotifiableOwner() : TGLUpdateAbleObject(nullptr) {}
    void NotifyChange(TObject*) override { ++changes; }
    void NotifyTexMapChange(TObject*) override { ++texMapChanges; }
    int changes = 0;
    int texMapChanges = 0;
};

TEST(TextureNotifications, MappingModeAndDisabledGoToTheTexMapChange)
{
    TNotifiableOwner owner;
    TGLTexture texture(&owner);
    // The expected counts are running totals over the steps, not the number of notices in one
    // step.
    struct Step {
        TGLTextureMappingMode mode;
        int changes, texMapChanges;
    };
    // user -> sphere and back are texture-map changes; between two automatic modes a plain change.
    for (const Step& step :
         {Step{tmmSphere, 0, 1}, Step{tmmObjectLinear, 1, 1}, Step{tmmUser, 1, 2}, Step{tmmUser, 1, 2}}) {
        texture.SetMappingMode(step.mode);
        EXPECT_EQ(owner.changes, step.changes) << step.mode;
        EXPECT_EQ(owner.texMapChanges, step.texMapChanges) << step.mode;
    }
    // A new texture is disabled, so this is a real change. It raises the texture-map total from 2
    // to 3 and leaves the plain one alone.
    texture.SetEnabled(true);
    EXPECT_EQ(owner.texMapChanges, 3);
    EXPECT_EQ(owner.changes, 1);
}

TEST(TextureNotifications, ImageAndParameterChangesArePending)
{
    TNotifiableOwner owner;
    TGLTexture texture(&owner);
    texture.DestroyHandles();
    // Without a handle nothing remains in GL, so both the image and the parameters wait to be sent
    // again.
    EXPECT_EQ(texture.Changes(), (TGLTextureChanges{tcImage, tcParams}));

    TGLTexture plain(nullptr);
    // An image's own change marks the image as changed and reaches the texture's owner chain.
    plain.SetImageClassName("TGLBlankImage");
    EXPECT_TRUE(plain.Changes().Contains(tcImage));
    EXPECT_EQ(plain.Image()->OwnerTexture(), &plain);

    // Assign copies and notifies nothing.
    TGLTexture source(nullptr);
    source.SetTextureMode(tmModulate);
    source.SetImageClassName("TGLBlankImage");
    static_cast<TGLBlankImage*>(source.Image())->SetWidth(8);
    source.SetEnabled(true);
    // The texture has had notices by now or may have, so the test compares with the total taken
    // just before Assign.
    const int before = owner.changes + owner.texMapChanges;
    texture.Assign(&source);
    EXPECT_EQ(owner.changes + owner.texMapChanges, before);
    EXPECT_EQ(texture.TextureMode(), tmModulate);
    EXPECT_TRUE(texture.Enabled());
    ASSERT_EQ(texture.GetImageClassName(), "TGLBlankImage");
    EXPECT_EQ(texture.Image()->Width(), 8);
    // Each texture keeps an image of its own: the class and the width are copied, the object is
    // not shared.
    EXPECT_NE(texture.Image(), source.Image());

    // Assigning null is allowed and puts the texture back to its initial state, disabled and with
    // the default image class.
    texture.Assign(nullptr);
    EXPECT_TRUE(texture.Disabled());
    EXPECT_EQ(texture.GetImageClassName(), "TGLPersistentImage");
}

TEST(TextureImageOwners, AnImageOwnedByAnythingButATextureIsAnInvalidCast)
{
    TNotifiableOwner owner;
    // The image's constructor checks its owner and throws, so no image comes to exist. A null
    // owner is accepted, as other tests show.
    EXPECT_THROW(TGLBlankImage image(&owner), EInvalidCast);
}

// ---- GL calls on a fake context ----

class TFakeContext : public TGLContext {
    VX_CLASS(TFakeContext, TGLContext)
public:
    // The context is destroyed here and not left to the base destructor, because by then virtual
    // calls no longer reach this class's DoDestroyContext.
    ~TFakeContext() override
    {
        if (IsValid())
            DestroyContext();
    }
    bool IsValid() const override { return valid; }
    void SwapBuffers() override {}
    std::uintptr_t RenderOutputDevice() const override { return 0; }
    bool valid = false;

protected:
    void DoActivate() override {}
    void DoDeactivate() override {}
    void DoCreateContext(std::uintptr_t) override { valid = true; }
    void DoCreateMemoryContext(std::uintptr_t, int, int, int) override { valid = true; }
    void DoShareLists(TGLContext*) override {}
    void DoDestroyContext() override { valid = false; }
};

// Hands out the name 7 for each texture, so expected calls can be written down in full. Two
// textures therefore cannot be told apart by their handles in these tests.
void StubGenTextures(GLsizei count, GLuint* names)
{
    for (GLsizei i = 0; i < count; ++i)
        names[i] = 7;
}

void StubMaxUnits(GLenum pname, GLint* value)
{
    *value = pname == GL_MAX_TEXTURE_UNITS_ARB ? 4 : 1024;
}

// Sets up a driver with chosen extensions, an active fake context and a state cache, so that tests
// can compare the exact GL calls a texture makes. Tests clear the log just before the step they
// look at.
class TextureCalls : public ::testing::Test {
protected:
    TextureCalls()
    {
        stub.ReadDriver(
            "2.1",
            "GL_ARB_multitexture GL_ARB_texture_cube_map GL_EXT_texture_filter_anisotropic GL_SGIS_generate_mipmap");
        stub.Override("glGenTextures", reinterpret_cast<void*>(&StubGenTextures));
        stub.Override("glGetIntegerv", reinterpret_cast<void*>(&StubMaxUnits));
        context.CreateContext(0);
        context.Activate();
        rci.GLStates = &states;
        // Creating and activating the context may already have made calls; they are dropped so
        // that each test starts with an empty log.
        stub.Clear();
    }
    ~TextureCalls() override
    {
        // Frees the texture while the context is still active. Left to the members' own
        // destruction, it would go only after Deactivate.
        texture.reset();
        context.Deactivate();
    }
    // Makes a 4 × 4 blank texture, still disabled. It replaces the one from an earlier call, so a
    // reference returned before is no longer valid.
    TGLTexture& BlankTexture()
    {
        texture = std::make_unique<TGLTexture>(nullptr);
        texture->SetImageClassName("TGLBlankImage");
        static_cast<TGLBlankImage*>(texture->Image())->SetWidth(4);
        static_cast<TGLBlankImage*>(texture->Image())->SetHeight(4);
        return *texture;
    }
    // Compares whole calls, arguments included, and does not look at their order.
    bool Logged(const std::string& call) const
    {
        return std::find(stub.Calls().begin(), stub.Calls().end(), call) != stub.Calls().end();
    }
    static std::string Param(GLenum name, GLint value)
    {
        return TGLStub::Call("glTexParameteri", GL_TEXTURE_2D, name, value);
    }

    // Members are destroyed in reverse order, so the stub goes last and still takes the calls made
    // while the context is torn down.
    TGLStub stub;
    TFakeContext context;
    TGLStateCache states;
    TRenderContextInfo rci;
    std::unique_ptr<TGLTexture> texture;
};

TEST_F(TextureCalls, ANewTextureAppliesAsDisabled)
{
    // Texturing is switched on in the cache first, so that applying a disabled texture has
    // something to switch off.
    states.SetGLState(stTexture2D);
    TGLTexture fresh(nullptr);
    stub.Clear();
    fresh.Apply(rci);
    // The list is complete: no handle is made, nothing is bound and no image is sent for a
    // disabled texture.
    EXPECT_EQ(stub.Calls(), (std::vector<std::string>{TGLStub::Call("glDisable", GL_TEXTURE_2D)}));
    EXPECT_FALSE(states.States().Contains(stTexture2D));
    EXPECT_FALSE(fresh.IsHandleAllocated());
    fresh.UnApply(rci);
    EXPECT_EQ(stub.Calls().size(), 1u); // a disabled texture unapplies nothing
}

TEST_F(TextureCalls, AnEnabledTextureBindsUploadsOnceAndSetsItsEnvironment)
{
    TGLTexture& tex = BlankTexture();
    tex.SetEnabled(true);
    tex.SetTextureMode(tmModulate);
    stub.Clear();
    tex.Apply(rci);
    EXPECT_TRUE(Logged(TGLStub::Call("glEnable", GL_TEXTURE_2D)));
    EXPECT_TRUE(Logged(TGLStub::Call("glBindTexture", GL_TEXTURE_2D, 7)));
    EXPECT_TRUE(Logged(TGLStub::Call("glTexEnvi", GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE)));
    // One upload of level 0 (mipmaps come with it as smaller levels).
    EXPECT_EQ(std::count_if(stub.Calls().begin(), stub.Calls().end(),
                            [](const std::string& c) {
                                // The prefix holds the target and level 0, so uploads of smaller
                                // levels are not counted. A GLU call counts as one upload because
                                // it builds the whole chain itself.
                                return c.rfind("glTexImage2D(" + std::to_string(GL_TEXTURE_2D) + ", 0,", 0) == 0 ||
                                       c.rfind("gluBuild2DMipmaps", 0) == 0;
                            }),
              1);
    // Parameters precede the upload.
    const auto& calls = stub.Calls();
    const auto minFilter = std::find(calls.begin(), calls.end(), Param(GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR));
    const auto upload = std::find_if(calls.begin(), calls.end(), [](const std::string& c) {
        return c.rfind("glTexImage2D", 0) == 0 || c.rfind("gluBuild2DMipmaps", 0) == 0;
    });
    // A parameter call that is missing gives the end of the list, which is not before the upload,
    // so this check fails then as well.
    EXPECT_LT(minFilter, upload);
    // Binding has sent all that was waiting, which is why the second Apply below has nothing to
    // send.
    EXPECT_TRUE(tex.Changes().Empty());
    EXPECT_EQ(tex.TexWidth(), 4);

    stub.Clear();
    tex.UnApply(rci);
    tex.Apply(rci);
    // Applying again only switches the texture on and binds it; the image and the parameters stay
    // in the texture object.
    EXPECT_EQ(stub.Count("glTexImage2D") + stub.Count("gluBuild2DMipmaps"), 0);
    EXPECT_EQ(stub.Count("glTexParameteri"), 0);
}

TEST_F(TextureCalls, MinFilterLinearAfterAnUploadReuploadsWithoutMipmaps)
{
    TGLTexture& tex = BlankTexture();
    (void)tex.Handle();
    EXPECT_TRUE(Logged(Param(GL_GENERATE_MIPMAP_SGIS, 1)));
    stub.Clear();
    (void)tex.Handle(); // nothing pending: no upload
    EXPECT_TRUE(stub.Calls().empty());
    // Changing only the filter marks the parameters as changed, yet the image goes up again too,
    // because without a mipmap filter the texture is built without smaller levels.
    tex.SetMinFilter(miLinear);
    EXPECT_TRUE(tex.Changes().Contains(tcParams));
    (void)tex.Handle();
    EXPECT_TRUE(Logged(Param(GL_TEXTURE_MIN_FILTER, GL_LINEAR)));
    EXPECT_FALSE(Logged(Param(GL_GENERATE_MIPMAP_SGIS, 1)));
    // Exactly one plain upload, and below none through GLU, so no mipmaps are built by another
    // route.
    EXPECT_EQ(stub.Count("glTexImage2D"), 1);
    EXPECT_EQ(stub.Count("gluBuild2DMipmaps"), 0);
}

TEST_F(TextureCalls, WrapModesAndAnisotropy)
{
    // Each case gives the wrap calls expected for the two axes. twVertical repeats only along T
    // and twHorizontal only along S.
    struct Case {
        bool edgeClamp;
        TGLTextureWrap wrap;
        GLint s, t;
    };
    for (const Case& c :
         {Case{true, twVertical, GL_CLAMP_TO_EDGE, GL_REPEAT}, Case{true, twHorizontal, GL_REPEAT, GL_CLAMP_TO_EDGE},
          Case{true, twBoth, GL_REPEAT, GL_REPEAT}, Case{false, twNone, GL_CLAMP, GL_CLAMP}}) {
        SCOPED_TRACE(c.wrap);
        GL_VERSION_1_2 = c.edgeClamp;
        // A new texture for each case has all its parameters waiting, so each round sends the full
        // set.
        TGLTexture& tex = BlankTexture();
        tex.SetTextureWrap(c.wrap);
        tex.SetFilteringQuality(tfAnisotropic);
        stub.Clear();
        (void)tex.Handle();
        EXPECT_TRUE(Logged(Param(GL_TEXTURE_WRAP_S, c.s)));
        EXPECT_TRUE(Logged(Param(GL_TEXTURE_WRAP_T, c.t)));
        EXPECT_TRUE(Logged(Param(GL_TEXTURE_MAX_ANISOTROPY_EXT, 2)));
    }
    // The last case turned this flag off, and it is shared by the whole process.
    GL_VERSION_1_2 = true;
}

TEST_F(TextureCalls, InternalFormatTable)
{
    // The default format is a process-wide variable that is changed further down, so its value is
    // kept to be put back.
    const TGLTextureFormat savedFormat = vDefaultTextureFormat;
    struct Case {
        TGLTextureFormat format;
        GLint plain, compressed;
    };
    // Each row has the internal format without and with compression. The float rows hold the same
    // value twice, because those formats are not compressed.
    const Case cases[] = {
        {tfRGB, GL_RGB8, GL_COMPRESSED_RGB_ARB},
        {tfRGBA, GL_RGBA8, GL_COMPRESSED_RGBA_ARB},
        {tfRGB16, GL_RGB5, GL_COMPRESSED_RGB_ARB},
        {tfRGBA16, GL_RGBA4, GL_COMPRESSED_RGBA_ARB},
        {tfAlpha, GL_ALPHA8, GL_COMPRESSED_ALPHA_ARB},
        {tfLuminance, GL_LUMINANCE8, GL_COMPRESSED_LUMINANCE_ARB},
        {tfLuminanceAlpha, GL_LUMINANCE8_ALPHA8, GL_COMPRESSED_LUMINANCE_ALPHA_ARB},
        {tfIntensity, GL_INTENSITY8, GL_COMPRESSED_INTENSITY_ARB},
        {tfNormalMap, GL_RGB8, GL_COMPRESSED_RGB_ARB},
        {tfRGBAFloat16, GL_RGBA16F_ARB, GL_RGBA16F_ARB},
        {tfRGBAFloat32, GL_RGBA32F_ARB, GL_RGBA32F_ARB},
    };
    TGLTexture tex(nullptr);
    // Chooses the ATI float formats that the last two rows expect; the end of the test turns this
    // off to see the others.
    GL_ATI_texture_float = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        tex.SetTextureFormat(c.format);
        // Compression is asked for in both halves of the round, so the extension flag alone
        // decides between the plain and the compressed format.
        tex.SetCompression(tcHighQuality);
        GL_ARB_texture_compression = false;
        stub.Clear();
        EXPECT_EQ(tex.OpenGLTextureFormat(), c.plain);
        EXPECT_EQ(stub.Count("glHint"), 0); // no compression, no hint
        GL_ARB_texture_compression = true;
        stub.Clear();
        EXPECT_EQ(tex.OpenGLTextureFormat(), c.compressed);
        // Asking for a format has a side effect: a compressed one also sets GL's compression hint.
        // Float formats skip it.
        EXPECT_EQ(stub.Count("glHint"), tex.IsFloatType() ? 0 : 1);
    }
    // The hint follows the compression; tcDefault follows vDefaultTextureCompression.
    tex.SetTextureFormat(tfRGB);
    tex.SetCompression(tcHighSpeed);
    stub.Clear();
    (void)tex.OpenGLTextureFormat();
    EXPECT_EQ(stub.Calls(),
              (std::vector<std::string>{TGLStub::Call("glHint", GL_TEXTURE_COMPRESSION_HINT_ARB, GL_FASTEST)}));
    // tcDefault takes the process-wide setting, which is tcNone, so the plain format comes back
    // although the extension is still on.
    tex.SetCompression(tcDefault);
    EXPECT_EQ(tex.OpenGLTextureFormat(), GL_RGB8);
    GL_ARB_texture_compression = false;

    tex.SetTextureFormat(tfDefault);
    vDefaultTextureFormat = tfRGB;
    EXPECT_EQ(tex.OpenGLTextureFormat(), GL_RGB8);
    // When the process-wide default is itself tfDefault there is nothing left to follow, and the
    // format ends at GL_RGBA8.
    vDefaultTextureFormat = tfDefault;
    EXPECT_EQ(tex.OpenGLTextureFormat(), GL_RGBA8);
    vDefaultTextureFormat = savedFormat;
    EXPECT_EQ(tex.OpenGLTextureFormat(), GL_RGBA8);

    // Without the ATI float formats the NV ones stand in.
    GL_ATI_texture_float = false;
    tex.SetTextureFormat(tfRGBAFloat16);
    EXPECT_EQ(tex.OpenGLTextureFormat(), 0x888A);
    tex.SetTextureFormat(tfRGBAFloat32);
    EXPECT_EQ(tex.OpenGLTextureFormat(), 0x888B);
}

TEST_F(TextureCalls, AHalfFloatTextureWithoutATIFloatClampsAndFiltersNearest)
{
    GL_ATI_texture_float = false;
    TGLTexture& tex = BlankTexture();
    tex.SetTextureFormat(tfRGBAFloat16);
    // Asks for anisotropy on purpose, to show that it is left out for this format.
    tex.SetFilteringQuality(tfAnisotropic);
    (void)tex.Handle();
    EXPECT_TRUE(Logged(Param(GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE)));
    EXPECT_TRUE(Logged(Param(GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE)));
    EXPECT_TRUE(Logged(Param(GL_TEXTURE_MIN_FILTER, GL_NEAREST)));
    EXPECT_TRUE(Logged(Param(GL_TEXTURE_MAG_FILTER, GL_NEAREST)));
    // The four are the two wrap modes and the two filters, so no mipmap parameter is sent either.
    EXPECT_EQ(stub.Count("glTexParameteri"), 4); // no anisotropy
    // The blank image gives no pixels, so a null pointer is passed and GL only reserves a 4 × 4
    // level of float components.
    EXPECT_TRUE(Logged(TGLStub::Call("glTexImage2D", GL_TEXTURE_2D, 0, 0x888A, 4, 4, 0, GL_RGBA, GL_FLOAT, "nil")));
}

// Compares the full sequence for one mode, then looks at what the cube-map modes add and what they
// need.
TEST_F(TextureCalls, MappingModesGenerateCoordinatesOnTheActiveUnit)
{
    TGLTexture tex(nullptr);
    tex.SetMappingMode(tmmEyeLinear);
    stub.Clear();
    tex.ApplyMappingMode();
    // GL transforms an eye plane by the inverse of the model-view matrix in force when the plane
    // is set. The identity is loaded for that moment to keep the planes in eye space, and the pop
    // brings the caller's matrix back.
    EXPECT_EQ(stub.Calls(),
              (std::vector<std::string>{TGLStub::Call("glTexGeni", GL_S, GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR),
                                        TGLStub::Call("glTexGeni", GL_T, GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR),
                                        TGLStub::Call("glPushMatrix"), TGLStub::Call("glLoadIdentity"),
                                        TGLStub::Call("glTexGenfv", GL_S, GL_EYE_PLANE,
                                                      TGLStub::Floats(std::array<float, 4>{1, 0, 0, 0}.data(), 4)),
                                        TGLStub::Call("glTexGenfv", GL_T, GL_EYE_PLANE,
                                                      TGLStub::Floats(std::array<float, 4>{1, 0, 0, 0}.data(), 4)),
                                        TGLStub::Call("glPopMatrix"), TGLStub::Call("glEnable", GL_TEXTURE_GEN_S),
                                        TGLStub::Call("glEnable", GL_TEXTURE_GEN_T)}));
    stub.Clear();
    tex.UnApplyMappingMode();
    // Three coordinates are switched off although this mode switched on only S and T; R goes off
    // too, so the call need not know which mode was applied.
    EXPECT_EQ(stub.Count("glDisable"), 3);
    tex.SetMappingMode(tmmCubeMapNormal);
    stub.Clear();
    tex.ApplyMappingMode();
    // A cube map is looked up by a direction, so these modes generate R besides S and T.
    EXPECT_TRUE(Logged(TGLStub::Call("glTexGeni", GL_R, GL_TEXTURE_GEN_MODE, GL_NORMAL_MAP_ARB)));
    // Without the cube-map extension the mode is skipped as a whole, so no GL call is made.
    GL_ARB_texture_cube_map = false;
    stub.Clear();
    tex.ApplyMappingMode();
    EXPECT_TRUE(stub.Calls().empty());
    GL_ARB_texture_cube_map = true;
}

// An image that claims the cube-map target without being a cube map.
class TFakeCubeImage : public TGLBlankImage {
    VX_CLASS(TFakeCubeImage, TGLBlankImage)
public:
    explicit TFakeCubeImage(TPersistent* AOwner) : TGLBlankImage(AOwner) {}
    // The registry asks the class through this static function, and the texture asks the object
    // through the virtual one below; the two have to agree.
    static GLenum NativeTextureTarget() { return GL_TEXTURE_CUBE_MAP; }
    GLenum TextureTarget() const override { return NativeTextureTarget(); }
};

TEST_F(TextureCalls, CubeMapsNeedACubeImageWithSixEqualSquareFaces)
{
    // The registry lasts for the whole process, so a second run of this test must not register the
    // class again.
    if (FindGLTextureImageClass("TFakeCubeImage") == nullptr)
        RegisterGLTextureImageClass<TFakeCubeImage>();
    TGLTexture fake(nullptr);
    fake.SetImageClassName("TFakeCubeImage");
    // The target says cube map, so the upload casts the image to the cube-map class, and the cast
    // fails.
    EXPECT_THROW((void)fake.Handle(), EInvalidCast);

    TGLTexture cube(nullptr);
    cube.SetImageClassName("TGLCubeMapImage");
    auto* image = static_cast<TGLCubeMapImage*>(cube.Image());
    for (int face = cmtPX; face <= cmtNZ; ++face) {
        TBitmap bitmap;
        bitmap.SetPixelFormat(pf24bit);
        // One face is 8 × 4 among five of 8 × 8, which is enough to make the set unusable.
        bitmap.SetSize(8, face == cmtNY ? 4 : 8);
        // The picture has to keep its own copy, because the bitmap is gone at the end of each
        // round.
        image->Picture(TGLCubeMapTarget(face))->SetGraphic(&bitmap);
    }
    stub.Clear();
    // The texture still gets its name and is bound, but not one face is sent.
    EXPECT_EQ(cube.Handle(), 7u);
    EXPECT_TRUE(Logged(TGLStub::Call("glBindTexture", GL_TEXTURE_CUBE_MAP, 7)));
    EXPECT_EQ(stub.Count("glTexImage2D") + stub.Count("gluBuild2DMipmaps"), 0);

    TBitmap square;
    square.SetPixelFormat(pf24bit);
    square.SetSize(8, 8);
    // Changing a picture marks the image as changed, so the next request for the handle tries the
    // upload again and now sends all six faces.
    image->Picture(cmtNY)->SetGraphic(&square);
    stub.Clear();
    (void)cube.Handle();
    EXPECT_EQ(stub.Count("glTexImage2D") + stub.Count("gluBuild2DMipmaps"), 6);
}

TEST_F(TextureCalls, SecondUnitApplyAndUnApply)
{
    TGLTexture& tex = BlankTexture();
    // The matrix is left out here, which the default argument allows.
    tex.ApplyAsTexture2(rci);
    EXPECT_TRUE(stub.Calls().empty()); // disabled
    tex.SetEnabled(true);
    tex.SetTextureMode(tmReplace);
    (void)tex.Handle();
    stub.Clear();
    const TMatrix scale{{{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    tex.ApplyAsTexture2(rci, &scale);
    // Ends as it began: the matrix mode returns to the model-view stack and the active unit to 0,
    // so code that follows and knows nothing of the second unit still works.
    EXPECT_EQ(stub.Calls(),
              (std::vector<std::string>{
                  TGLStub::Call("glActiveTextureARB", GL_TEXTURE1_ARB), TGLStub::Call("glEnable", GL_TEXTURE_2D),
                  TGLStub::Call("glBindTexture", GL_TEXTURE_2D, 7), TGLStub::Call("glMatrixMode", GL_TEXTURE),
                  TGLStub::Call("glLoadMatrixf", TGLStub::Floats(&scale[0][0], 16)),
                  TGLStub::Call("glMatrixMode", GL_MODELVIEW),
                  TGLStub::Call("glTexEnvi", GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE),
                  TGLStub::Call("glTexEnvfv", GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, "ptr"),
                  TGLStub::Call("glActiveTextureARB", GL_TEXTURE0_ARB)}));
    stub.Clear();
    tex.SetEnabled(false);
    // True asks for the texture matrix to be reset. The caller passes it when a matrix was loaded
    // by ApplyAsTexture2, as here; otherwise it would stay on the unit.
    tex.UnApplyAsTexture2(rci, true); // does not look at Disabled
    EXPECT_EQ(stub.Calls(),
              (std::vector<std::string>{
                  TGLStub::Call("glActiveTextureARB", GL_TEXTURE1_ARB), TGLStub::Call("glMatrixMode", GL_TEXTURE),
                  TGLStub::Call("glLoadIdentity"), TGLStub::Call("glMatrixMode", GL_MODELVIEW),
                  TGLStub::Call("glDisable", GL_TEXTURE_2D), TGLStub::Call("glActiveTextureARB", GL_TEXTURE0_ARB)}));
}

// The stub is called through a plain GL function pointer and cannot carry state, so the matrix it
// receives is kept in a global.
std::array<float, 16> gLoadedTransposed;

void StubLoadTransposed(const GLfloat* m)
{
    std::copy(m, m + 16, gLoadedTransposed.begin());
}

TEST_F(TextureCalls, CubeMapReflectionLoadsTheTransposedNormalizedModelView)
{
    stub.Override("glLoadTransposeMatrixfARB", reinterpret_cast<void*>(&StubLoadTransposed));
    GL_ARB_transpose_matrix = true;
    // No element of the expected matrix is 9, so a load that never happens cannot pass.
    gLoadedTransposed.fill(9);
    TGLTexture cube(nullptr);
    cube.SetImageClassName("TGLCubeMapImage");
    cube.SetMappingMode(tmmCubeMapReflection);
    cube.SetEnabled(true);
    // A rotation about Z scaled by 3, with the translation (5, 6, 7). Dividing each axis by its
    // length 3 and dropping the translation gives the expected matrix: {0, 3, 0} becomes {0, 1,
    // 0}.
    TMatrix modelView{{{0, 3, 0, 0}, {-3, 0, 0, 0}, {0, 0, 3, 0}, {5, 6, 7, 1}}};
    // The render context keeps only a pointer, so the matrix has to live until the calls that use
    // it are done.
    rci.modelViewMatrix = &modelView;
    stub.Clear();
    cube.Apply(rci);
    // Normalized: unit axes, no translation; passed to the transposed load as it stands.
    const TMatrix expected{{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    EXPECT_TRUE(Logged(TGLStub::Call("glEnable", GL_TEXTURE_CUBE_MAP)));
    // The elements are compared as numbers, because as text a negative zero would differ from
    // zero.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(gLoadedTransposed[i], (&expected[0][0])[i]) << i; // -0 equals 0
    EXPECT_TRUE(Logged(TGLStub::Call("glTexGeni", GL_R, GL_TEXTURE_GEN_MODE, GL_REFLECTION_MAP_ARB)));
    EXPECT_TRUE(states.States().Contains(stTextureCubeMap));
    stub.Clear();
    cube.UnApply(rci);
    // UnApply also sets the texture matrix back to the identity; otherwise the rotation loaded for
    // the reflection would turn the coordinates of the next texture on this unit.
    EXPECT_EQ(stub.Calls(),
              (std::vector<std::string>{
                  TGLStub::Call("glDisable", GL_TEXTURE_CUBE_MAP), TGLStub::Call("glMatrixMode", GL_TEXTURE),
                  TGLStub::Call("glLoadIdentity"), TGLStub::Call("glMatrixMode", GL_MODELVIEW),
                  TGLStub::Call("glDisable", GL_TEXTURE_GEN_S), TGLStub::Call("glDisable", GL_TEXTURE_GEN_T),
                  TGLStub::Call("glDisable", GL_TEXTURE_GEN_R)}));
}

// ---- extra textures ----

class TMaterialOwner : public TNotifiableOwner {
    VX_CLASS(TMaterialOwner, TNotifiableOwner)
};

// Follows extra textures through adding, index changes, applying and unapplying. One stays
// disabled, one works on unit 2 and one lies past the last unit.
TEST_F(TextureCalls, ExtraTexturesSkipMissingUnitsAndAddTheirCoordinateUnits)
{
    TMaterialOwner owner;
    TGLTextureEx extra(&owner);
    TGLTextureExItem* first = extra.Add();
    TGLTextureExItem* second = extra.Add();
    TGLTextureExItem* beyond = extra.Add();
    // Add gives each new item the next index, starting from 0.
    EXPECT_EQ(first->TextureIndex(), 0);
    EXPECT_EQ(second->TextureIndex(), 1);
    EXPECT_EQ(second->GetDisplayName(), "Tex [1]");
    // With four units the last one is 3, so index 4 is kept as a value but has no unit to work on.
    beyond->SetTextureIndex(4); // the stub has four units
    second->SetTextureIndex(-3);
    // A negative index becomes 0.
    EXPECT_EQ(second->TextureIndex(), 0);
    second->SetTextureIndex(2);
    // An item with index 2 exists by now, but its texture is still disabled, and so the answer is
    // false.
    EXPECT_FALSE(extra.IsTextureEnabled(2));
    for (TGLTextureExItem* item : {second, beyond}) {
        item->Texture()->SetImageClassName("TGLBlankImage");
        item->Texture()->SetEnabled(true);
    }
    EXPECT_TRUE(extra.IsTextureEnabled(2));
    EXPECT_GT(owner.texMapChanges, 0);
    // Changing the scale through SetPoint notifies the item, which rebuilds its matrix; the 2
    // shows up on the diagonal.
    second->TextureScale()->SetPoint(2, 2, 1);
    EXPECT_FALSE(second->TextureMatrixIsIdentity());
    EXPECT_EQ(second->TextureMatrix()[0][0], 2.0f);

    stub.Clear();
    // Resets the mapping of texture coordinates, so that the bit checked below can only come from
    // Apply.
    xglMapTexCoordToMain();
    extra.Apply(rci);
    EXPECT_FALSE(first->Applied()); // disabled
    EXPECT_TRUE(second->Applied());
    EXPECT_FALSE(beyond->Applied()); // unit 4 of four
    EXPECT_TRUE(Logged(TGLStub::Call("glActiveTextureARB", GL_TEXTURE0_ARB + 2)));
    EXPECT_FALSE(Logged(TGLStub::Call("glActiveTextureARB", GL_TEXTURE0_ARB + 4)));
    // Bit 2 stands for unit 2: applying an extra texture also makes coordinates go to its unit.
    EXPECT_NE(xglGetBitWiseMapping() & (1u << 2), 0u);
    stub.Clear();
    extra.UnApply(rci);
    EXPECT_FALSE(second->Applied());
    // Only the one item that was applied restores its matrix; the skipped ones must not pop what
    // they never pushed.
    EXPECT_EQ(stub.Count("glPopMatrix"), 1);
    xglMapTexCoordToMain();

    // Offsets and scales read without notification are picked up by Loaded.
    second->TextureScale()->SetDirectVector(TVector{1, 1, 1, 0});
    extra.Loaded();
    EXPECT_TRUE(second->TextureMatrixIsIdentity());
}

// ---- on a rendering context ----

class TextureUpload : public test::TGLFixture {};

TEST_F(TextureUpload, TheImageAlphaAndBrightnessReachTheUploadedPixels)
{
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(4, 4);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x)
            bitmap.SetPixelBGRA(x, y, TBGRA{0, 0, 0, 255}); // black: made transparent
    bitmap.SetPixelBGRA(1, 0, TBGRA{40, 60, 100, 255});     // B, G, R
    // Near black but not black: this pixel must stay opaque.
    bitmap.SetPixelBGRA(2, 3, TBGRA{10, 10, 10, 255});
    TGLTexture texture(nullptr);
    static_cast<TGLPersistentImage*>(texture.Image())->Picture()->SetGraphic(&bitmap);
    texture.SetImageAlpha(tiaSuperBlackTransparent);
    texture.SetImageBrightness(2.0f);
    // Uses no mipmaps, so level 0 is the only level that matters when the pixels are read back.
    texture.SetMinFilter(miNearest);
    texture.SetTextureFormat(tfRGBA);
    texture.SetEnabled(true);
    TGLStateCache states;
    TRenderContextInfo rci;
    rci.GLStates = &states;
    texture.Apply(rci);
    EXPECT_NE(texture.Handle(), 0u);
    EXPECT_EQ(texture.TexWidth(), 4);
    EXPECT_EQ(texture.TexHeight(), 4);
    GLint bound = 0;
    // Asks GL itself and not the state cache, which would only repeat what it believes.
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(GLuint(bound), texture.Handle());
    // 4 × 4 pixels at 4 bytes each; the alpha is the last byte of each pixel.
    std::array<uint8_t, 64> pixels{};
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // The picture's top row is the bitmap's first; black became transparent, the rest twice as bright.
    const std::vector<uint8_t> all(pixels.begin(), pixels.end());
    int transparent = 0;
    for (int i = 0; i < 16; ++i)
        transparent += all[i * 4 + 3] == 0 ? 1 : 0;
    EXPECT_EQ(transparent, 14);
    EXPECT_NE(std::find(all.begin(), all.end(), uint8_t(200)), all.end()); // red 100 doubled
    EXPECT_NE(std::find(all.begin(), all.end(), uint8_t(120)), all.end()); // green 60 doubled
    texture.UnApply(rci);
    EXPECT_FALSE(states.States().Contains(stTexture2D));
    texture.DestroyHandles();
    EXPECT_FALSE(texture.IsHandleAllocated());
    EXPECT_EQ(texture.Changes(), (TGLTextureChanges{tcImage, tcParams}));
}

// A texture uploaded while another is bound through the state cache (as materials do before display lists are
// compiled) leaves that one bound, so that the cache's belief holds and the next apply finds it.
TEST_F(TextureUpload, AnUploadLeavesTheBoundTextureBound)
{
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(2, 2);
    TGLTexture first(nullptr), second(nullptr);
    for (TGLTexture* texture : {&first, &second}) {
        static_cast<TGLPersistentImage*>(texture->Image())->Picture()->SetGraphic(&bitmap);
        texture->SetEnabled(true);
    }
    TGLStateCache states;
    TRenderContextInfo rci;
    rci.GLStates = &states;
    first.Apply(rci);
    // UnApply switches texturing off but the cache still takes this texture as the bound one.
    first.UnApply(rci);
    (void)second.Handle();
    EXPECT_NE(second.Handle(), first.Handle());
    first.Apply(rci);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    // Had the upload left the second texture bound, the cache would skip the bind in Apply and GL
    // would report the second handle here.
    EXPECT_EQ(GLuint(bound), first.Handle());
    first.UnApply(rci);
}

} // namespace
} // namespace vx
