// A read 3D Studio scene, material library or project file: the tree of chunk headers built up front, payloads
// decoded on request from the attached stream, and the lists that hand out the database's records, each read on its
// first request and kept until the next load.
#pragma once

#include "engine/formats/Types3DS.h"
#include "engine/formats/Utils3DS.h"
#include "rtl/ClassesStreams.h"
#include "rtl/SystemObject.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vx {

class TFile3DS;

class TMaterialList {
public:
    explicit TMaterialList(TFile3DS* owner) : owner_(owner) {}
    int Count();
    // The material of that index, read on first request; nothing when there are no materials.
    TMaterial3DS* Material(int index);
    // The first material of that name, letter case ignored.
    TMaterial3DS* FindMaterial(const std::string& name);
    void ClearList();

private:
    TFile3DS* owner_;
    int count_ = -1;
    std::vector<std::unique_ptr<TMaterial3DS>> items_;
};

class TObjectList {
public:
    explicit TObjectList(TFile3DS* owner) : owner_(owner) {}
    int MeshCount();
    TMesh3DS* Mesh(int index);
    int OmniLightCount();
    TLight3DS* OmniLight(int index);
    int SpotLightCount();
    TLight3DS* SpotLight(int index);
    int CameraCount();
    TCamera3DS* Camera(int index);
    void ClearList();

private:
    void Classify();

    TFile3DS* owner_;
    bool classified_ = false;
    std::vector<TChunk3DS*> meshChunks_, omniChunks_, spotChunks_, cameraChunks_;
    std::vector<std::unique_ptr<TMesh3DS>> meshes_;
    std::vector<std::unique_ptr<TLight3DS>> omnis_, spots_;
    std::vector<std::unique_ptr<TCamera3DS>> cameras_;
};

class TKeyFramer {
public:
    explicit TKeyFramer(TFile3DS* owner) : owner_(owner) {}
    TKFSets3DS* Settings();
    int MeshMotionCount();
    TKFMesh3DS* MeshMotion(int index);
    int OmniLightMotionCount();
    TKFOmni3DS* OmniLightMotion(int index);
    int SpotLightMotionCount();
    TKFSpot3DS* SpotLightMotion(int index);
    int CameraMotionCount();
    TKFCamera3DS* CameraMotion(int index);
    void ClearList();

private:
    void Classify();
    // The first node of that kind and exact name, or nothing.
    TChunk3DS* FirstNode(uint16_t tag, const std::string& name);

    TFile3DS* owner_;
    bool classified_ = false;
    std::unique_ptr<TKFSets3DS> settings_;
    // Per node kind: the nodes in file order and the first node of each name.
    std::map<uint16_t, std::vector<TChunkListEntry3DS>> nodes_;
    std::map<uint16_t, std::map<std::string, TChunk3DS*>> firstByName_;
    std::vector<std::unique_ptr<TKFMesh3DS>> meshMotions_;
    std::vector<std::unique_ptr<TKFOmni3DS>> omniMotions_;
    std::vector<std::unique_ptr<TKFSpot3DS>> spotMotions_;
    std::vector<std::unique_ptr<TKFCamera3DS>> cameraMotions_;
};

class TFile3DS : public TObject {
public:
    TFile3DS();
    ~TFile3DS() override;
    TFile3DS(const TFile3DS&) = delete;
    TFile3DS& operator=(const TFile3DS&) = delete;

    // Reads the chunk tree of the stream, which stays attached (not owned) for the payloads read later: it must
    // outlive every read through this object.
    void LoadFromStream3DS(TStream* stream);
    // Decodes the chunk's payload when it has none yet; never changes the tree.
    void ReadChunkData(TChunk3DS* chunk);

    TDatabase3DS& Database() { return database_; }
    TStream* Stream() const { return stream_; }
    const std::string& FileName() const { return fileName_; }
    TMaterialList& Materials() { return materials_; }
    TObjectList& Objects() { return objects_; }
    TKeyFramer& KeyFramer() { return keyFramer_; }
    // While a file is read: the keyframe nodes whose parent names are being attached.
    std::vector<TNodeList>& NodeList() { return nodeList_; }

private:
    void ReadFile3DS();
    void ReadChildren(TChunk3DS* chunk, int depth);
    void ReadExtensionChildren(TChunk3DS* chunk, int depth);
    // Moves the stream over the chunk's own data to its first child; false when the chunk can hold no child.
    bool SkipToChildren(TChunk3DS* chunk);
    TChunk3DS* ReadHeader(int64_t position);
    void Clear();

    TDatabase3DS database_;
    TStream* stream_ = nullptr;
    std::string fileName_;
    TMaterialList materials_{this};
    TObjectList objects_{this};
    TKeyFramer keyFramer_{this};
    std::vector<TNodeList> nodeList_;
};

// The bytes of its own data that a chunk of that id holds before its first child, as the 3DS layout defines them:
// 0 for containers, a fixed size, -1 for the payload's leading zero-terminated string, -2 for that string and 6
// bytes, -3 for 16 bits, a string and 32 bits, -4 for a 16-bit count n and 8 n bytes, -5 for a leaf.
int SkipKind3DS(uint16_t tag);

} // namespace vx
