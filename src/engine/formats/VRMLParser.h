// The node tree of a VRML 1.0 text: the text is cut into lower-cased tokens and the nodes a model reader needs
// (separators and groups, definitions and uses, materials, transforms, shape hints, coordinates, normals, texture
// coordinates and indexed face sets) become nodes; every other node and field is passed over.
#pragma once

#include "engine/base/VectorLists.h"
#include "engine/base/VectorTypes.h"
#include "engine/formats/VectorFileReading.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// Nodes nest no deeper than this below the root; a deeper text raises EInvalidVectorFile.
constexpr int cVRMLMaxNodeDepth = 1000;

class TVRMLNode {
public:
    TVRMLNode() = default;
    explicit TVRMLNode(std::string name) : name_(std::move(name)) {}
    virtual ~TVRMLNode();
    TVRMLNode(const TVRMLNode&) = delete;
    TVRMLNode& operator=(const TVRMLNode&) = delete;

    // Takes child over, as the last child.
    TVRMLNode* Add(std::unique_ptr<TVRMLNode> child);

    // The node's type name.
    const std::string& Name() const { return name_; }
    void SetName(const std::string& value) { name_ = value; }
    const std::string& DefName() const { return defName_; }
    void SetDefName(const std::string& value) { defName_ = value; }
    int Count() const { return static_cast<int>(children_.size()); }
    TVRMLNode* Nodes(int index) const { return children_[static_cast<size_t>(index)].get(); }
    TVRMLNode* Parent() const { return parent_; }

private:
    std::string name_;
    std::string defName_;
    std::vector<std::unique_ptr<TVRMLNode>> children_;
    TVRMLNode* parent_ = nullptr;
};

class TVRMLSingleArray : public TVRMLNode {
public:
    TVRMLSingleArray() : TVRMLNode("PointArray") {}
    TSingleList* Values() { return &values_; }

private:
    TSingleList values_;
};

// "CoordIndexArray", "NormalIndexArray" or "TextureCoordIndexArray".
class TVRMLIntegerArray : public TVRMLNode {
public:
    using TVRMLNode::TVRMLNode;
    TIntegerList* Values() { return &values_; }

private:
    TIntegerList values_;
};

class TVRMLMaterial : public TVRMLNode {
public:
    TVRMLMaterial() : TVRMLNode("Material") {}

    TAffineVector DiffuseColor{};
    TAffineVector AmbientColor{};
    TAffineVector SpecularColor{};
    TAffineVector EmissiveColor{};
    float Transparency = 0;
    float Shininess = 0;
    bool HasDiffuse = false;
    bool HasAmbient = false;
    bool HasSpecular = false;
    bool HasEmissive = false;
    bool HasTransparency = false;
    bool HasShininess = false;
};

class TVRMLUse : public TVRMLNode {
public:
    TVRMLUse() : TVRMLNode("Use") {}
    std::string Value;
};

class TVRMLShapeHints : public TVRMLNode {
public:
    TVRMLShapeHints() : TVRMLNode("ShapeHints") {}
    float CreaseAngle = 0;
};

class TVRMLTransform : public TVRMLNode {
public:
    TVRMLTransform() : TVRMLNode("Transform") {}
    TAffineVector Center{};
    // Axis x, y, z and the angle.
    TVector Rotation{};
    TAffineVector ScaleFactor{1, 1, 1};
};

class TVRMLParser {
public:
    TVRMLParser();
    ~TVRMLParser();
    TVRMLParser(const TVRMLParser&) = delete;
    TVRMLParser& operator=(const TVRMLParser&) = delete;

    // Tokenises text and builds its nodes under the root.
    void Parse(std::string_view text);

    TVRMLNode* RootNode() const { return rootNode_.get(); }
    // The tokens of the last text, as they are handed out; valid while the parser lives.
    const std::vector<std::string_view>& Tokens() const { return tokens_; }

private:
    // Splits a text without double quotes into the tokens, as the comma-text items would be cut.
    void SplitUnquoted(std::string_view line);
    // The next token, lower-cased; the empty text after the last one.
    std::string_view ReadToken();
    float ReadSingle();
    TAffineVector ReadVector3();
    // Passes tokens up to and including the given one.
    void PassTo(std::string_view token);
    // The node becomes the current node's last child and the current node.
    template <class T> T* OpenNode(std::unique_ptr<T> node, std::string_view opening);
    void CloseNode();

    void ReadUnknown(std::string_view token);
    void ReadUnknownBlock();
    void ReadUnknownArray();
    void ReadDef();
    void ReadUse();
    // Separator and Group; normal and texture-coordinate nodes only in a separator.
    void ReadGroupNode(const std::string& name, const std::string& defName, bool separator);
    void ReadMaterial(const std::string& defName);
    void ReadTransform(const std::string& defName);
    void ReadShapeHints();
    void ReadPointArray();
    void ReadIndexArray(const std::string& name);
    // Coordinate3, Normal, TextureCoordinate2: a node whose field opens a point array.
    void ReadPointNode(const std::string& name, const std::string& defName, std::string_view field);
    void ReadIndexedFaceSet(const std::string& defName);
    // A node token at the top level or in a group; false when the token starts none there.
    bool ReadNodeToken(std::string_view token, bool separator);

    // The text without its comments, lower-cased, which the tokens point into (or into the items' own copies of
    // quoted tokens).
    std::string text_;
    TCommaTextItems items_;
    std::vector<std::string_view> tokens_;
    size_t cursor_ = 0;
    std::unique_ptr<TVRMLNode> rootNode_;
    TVRMLNode* currentNode_ = nullptr;
    int depth_ = 0;
};

} // namespace vx
