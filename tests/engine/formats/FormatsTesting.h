// A free form with a material and a lightmap library that the format tests load model bytes into, and the
// comparisons they share.
#pragma once

#include "engine/formats/support/ModelFixtures.h"
#include "engine/objects/GLVectorFileObjects.h"
#include "engine/scene/GLMaterial.h"
#include "support/ErrorText.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vx {

class TModelFixture {
public:
    TModelFixture()
        : owner_(std::make_unique<TComponent>(nullptr)), freeForm_(new TGLFreeForm(owner_.get())),
          materials_(new TGLMaterialLibrary(owner_.get())), lightmaps_(new TGLMaterialLibrary(owner_.get()))
    {
        freeForm_->SetMaterialLibrary(materials_);
        freeForm_->SetLightmapLibrary(lightmaps_);
        freeForm_->SetIgnoreMissingTextures(true);
    }

    // Replaces the mesh by the model of data, read as a file of extension ext; the error text or "(no error)".
    std::string Load(const std::string& ext, const std::string& data)
    {
        auto stream = fixtures::StreamOf(data);
        return ErrorOf([&] { freeForm_->LoadFromStream("model." + ext, stream.get()); });
    }
    // Adds the model of data to the mesh, as it stands.
    std::string Add(const std::string& ext, const std::string& data)
    {
        auto stream = fixtures::StreamOf(data);
        return ErrorOf([&] { freeForm_->AddDataFromStream("model." + ext, stream.get()); });
    }
    std::string Save(const std::string& ext, std::string& data)
    {
        TMemoryStream stream;
        const std::string error = ErrorOf([&] { freeForm_->SaveToStream("model." + ext, &stream); });
        data = fixtures::BytesOf(stream);
        return error;
    }

    TGLFreeForm* FreeForm() const { return freeForm_; }
    TMeshObjectList* Meshes() const { return freeForm_->MeshObjects(); }
    TMeshObject* Mesh(int index = 0) const { return Meshes()->Items(index); }
    TGLMaterialLibrary* Lightmaps() const { return lightmaps_; }

private:
    std::unique_ptr<TComponent> owner_;
    TGLFreeForm* freeForm_;
    TGLMaterialLibrary* materials_;
    TGLMaterialLibrary* lightmaps_;
};

inline std::vector<float> Floats(const TAffineVectorList* list)
{
    std::vector<float> result;
    for (int i = 0; i < list->Count(); ++i)
        for (int k = 0; k < 3; ++k)
            result.push_back((*list)[i][k]);
    return result;
}

inline std::vector<int> Ints(const TIntegerList* list)
{
    std::vector<int> result;
    for (int i = 0; i < list->Count(); ++i)
        result.push_back(list->Items(i));
    return result;
}

} // namespace vx
