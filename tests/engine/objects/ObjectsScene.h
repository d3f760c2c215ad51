// A 64 × 64 memory viewer on a black, unlit scene looking down -z from (0, 0, 10) with a focal length of 10, so
// that a point (x, y) in the z = 0 plane shows at pixel column 32 + 32 × x × near / 5 and row 32 - 32 × y × near / 5,
// rows counted from the top; and the text form of what a scene stores.
#pragma once

#include "engine/scene/GLStage.h"
#include "rtl/ClassesStreams.h"
#include "support/GLFixture.h"
#include "support/Goldens.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

namespace vx::test {

using TRGB = std::array<int, 3>;

class TObjectsScene {
public:
    TObjectsScene()
    {
        owner = std::make_unique<TComponent>(nullptr);
        scene = new TGLStage(owner.get());
        scene->SetName("Scene");
        camera = TGLBaseSceneObject::CreateAsChild<TGLCamera>(scene->Cameras());
        camera->Position()->SetPoint(0, 0, 10);
        camera->Direction()->SetVector(0, 0, -1);
        camera->SetFocalLength(10);
        viewer = new TGLMemoryViewer(owner.get());
        viewer->SetWidth(64);
        viewer->SetHeight(64);
        viewer->Buffer()->SetBackgroundColor(clBlack);
        viewer->Buffer()->SetLighting(false);
        viewer->Buffer()->SetFaceCulling(false);
        viewer->SetCamera(camera);
    }

    // An object of class T owned by the scene's owner, as designed objects are, under parent (the object tree
    // when nil).
    template <class T> T* Add(const std::string& name, TGLBaseSceneObject* parent = nullptr)
    {
        auto* object = new T(owner.get());
        (parent != nullptr ? parent : scene->Objects())->AddChild(object);
        object->SetName(name);
        return object;
    }

    static constexpr float kNear = 10.0f * 2 * 96 / (25.4f * 64);
    static int Column(float x, float distance = 10) { return int(32 + 32 * x * kNear / (0.5f * distance)); }
    static int Row(float y, float distance = 10) { return int(32 - 32 * y * kNear / (0.5f * distance)); }

    TRGBAImage Frame()
    {
        viewer->Render();
        TGLContext* context = viewer->Buffer()->RenderingContext();
        context->Activate();
        TRGBAImage image = ReadFramebuffer(64, 64);
        context->Deactivate();
        return image;
    }
    static TRGB At(TRGBAImage& image, int x, int y)
    {
        const uint8_t* p = image.Pixel(x, y);
        return {p[0], p[1], p[2]};
    }
    static std::string Golden(const std::string& name)
    {
        return (SourceFolder(__FILE__) / "fixtures" / (name + ".png")).string();
    }

    // The scene's stored form as text.
    std::string StoredText()
    {
        TMemoryStream binary;
        scene->SaveToStream(binary);
        binary.SetPosition(0);
        TMemoryStream text;
        ObjectBinaryToText(binary, text);
        return std::string(reinterpret_cast<const char*>(text.Memory()), static_cast<size_t>(text.Size()));
    }

    // The scene stored and read back into a new scene, whose object of that name is returned.
    template <class T> T* RoundTrip(const std::string& name)
    {
        TMemoryStream binary;
        scene->SaveToStream(binary);
        binary.SetPosition(0);
        copyOwner = std::make_unique<TComponent>(nullptr);
        copy = new TGLStage(copyOwner.get());
        copy->LoadFromStream(binary);
        return dynamic_cast<T*>(copy->FindSceneObject(name));
    }

    std::unique_ptr<TComponent> owner;
    TGLStage* scene = nullptr;
    TGLCamera* camera = nullptr;
    TGLMemoryViewer* viewer = nullptr;
    std::unique_ptr<TComponent> copyOwner;
    TGLStage* copy = nullptr;
};

} // namespace vx::test
