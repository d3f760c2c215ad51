// Scenes in the ASCII scene export text format: nested blocks of keyword lines between "{" and "}". The material
// list and, per geometry object, its vertices, faces, normals and texture channels are collected first; each
// geometry object then becomes one mesh object with a face group per material, library materials with their
// diffuse textures and lightmaps from a second texture channel.
#pragma once

#include "engine/base/VectorTypes.h"
#include "engine/objects/GLVectorFileObjects.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace vx {

// At most this many texture channels a mesh, and entries a face.
constexpr int cASEMaxTextureChannels = 12;

struct TGLASEFace {
    int32_t A = 0, B = 0, C = 0;
    TAffineVector Normal{};
    std::array<TAffineVector, 3> VertexNormals{};
    int SmoothingCount = 0;
    std::array<int32_t, 6> Smoothing{};
    int32_t SubMaterial = -1;
    int ChannelCount = 0;
    std::array<std::array<int32_t, 3>, cASEMaxTextureChannels> TextureIndices{};
    // The file's line of the face, for the errors of a later check.
    int Line = 0;
};

class TGLASEFaceList {
public:
    TGLASEFace& Add() { return faces_.emplace_back(); }
    int Count() const { return static_cast<int>(faces_.size()); }
    TGLASEFace& operator[](int index) { return faces_[static_cast<size_t>(index)]; }
    const TGLASEFace& operator[](int index) const { return faces_[static_cast<size_t>(index)]; }

private:
    std::vector<TGLASEFace> faces_;
};

class TGLASEMeshObject {
public:
    TGLASEMeshObject();
    ~TGLASEMeshObject();
    TGLASEFaceList& Faces() { return faces_; }
    TAffineVectorList* Vertices() const { return vertices_.get(); }
    bool HasNormals = false;
    int ChannelCount() const { return static_cast<int>(channels_.size()); }
    TAffineVectorList* Channel(int index) const { return channels_[static_cast<size_t>(index)].get(); }
    // A new, empty channel; a thirteenth fails its assertion.
    TAffineVectorList* AddChannel();
    int32_t MaterialRef = -1;

private:
    TGLASEFaceList faces_;
    std::unique_ptr<TAffineVectorList> vertices_;
    std::vector<std::unique_ptr<TAffineVectorList>> channels_;
};

struct TGLASEMaterialTextureMap {
    std::string Kind;
    std::string Name;
    std::string MapClass;
    int32_t No = 0;
    float Amount = 0;
    std::string Bitmap;
    float UOffset = 0, VOffset = 0, UTiling = 0, VTiling = 0, Angle = 0, Blur = 0, BlurOffset = 0;
    float NoiseAmount = 0, NoiseSize = 0;
    int32_t NoiseLevel = 0;
    float NoisePhase = 0;
};

// The maps of a material or sub-material; a file may hold any number.
using TGLASEMaterialTextureMaps = std::vector<TGLASEMaterialTextureMap>;

struct TGLASESubMaterial {
    std::string Name;
    TAffineVector Ambient{}, Diffuse{}, Specular{};
    float Shine = 0, ShineStrength = 0, Transparency = 0, WireSize = 0, SelfIllumination = 0;
    TGLASEMaterialTextureMaps TextureMaps;
};

struct TGLASEMaterial {
    float WireSize = 0, ShineStrength = 0, Shine = 0, Transparency = 0;
    std::string Name;
    TAffineVector Diffuse{}, Ambient{}, Specular{};
    // Kept in a growing list: a file may hold more than the five of the format's own tools.
    std::vector<TGLASESubMaterial> SubMaterials;
    TGLASEMaterialTextureMaps TextureMaps;
    int SubMaterialCount() const { return static_cast<int>(SubMaterials.size()); }
};

using TGLASEMaterialList = std::vector<std::unique_ptr<TGLASEMaterial>>;

// Which map a material's texture or lightmap comes from: MapKind indexes MAP_GENERIC, MAP_AMBIENT, MAP_DIFFUSE, ...
// MAP_REFRACT; SubMaterial -1 is the material itself. A kind of -1 takes no map.
struct TGLASEMapSetting {
    int MapKind = -1;
    int SubMaterial = -1;
};
TGLASEMapSetting& ASETextureSetting();
TGLASEMapSetting& ASELightmapSetting();
// The start-up settings of the reader (texture from MAP_DIFFUSE, lightmap from MAP_AMBIENT) and their removal.
void RegisterASESettings();
void UnregisterASESettings();

// The keyword kind of a line (-1 for none); longer keywords sharing a prefix win.
int ASEKeywordOf(std::string_view line);
// A number as the format writes it, with either decimal separator.
float ASENumber(const std::string& text);

class TGLASEVectorFile : public TVectorFile {
    VX_CLASS(TGLASEVectorFile, TVectorFile)
public:
    using TVectorFile::TVectorFile;
    static TDataFileCapabilities ClassCapabilities() { return {dfcRead}; }
    TDataFileCapabilities Capabilities() const override { return ClassCapabilities(); }
    void LoadFromStream(TStream* aStream) override;
};

} // namespace vx
