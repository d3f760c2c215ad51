/*
 * Reads and writes OBJ models with their MTL materials, and supplies the face group that holds
 * them. TOBJReader goes through the stream line by line, filling one mesh's coordinate lists and
 * adding corners to a current group; group and material lines decide which group that is. Normals
 * missing from polygons are computed after the last line. Saving writes the coordinates of all
 * meshes first and the faces after them, shifting each mesh's indices, because OBJ numbers run
 * through the whole file. A group's corners are kept in parallel index lists, where -1 marks an
 * absent normal or texture coordinate.
 */
#include "engine/formats/GLFileObj.h"

#include "engine/base/ApplicationFileIO.h"
#include "engine/base/MeshUtils.h"
#include "engine/base/VectorGeometry.h"
#include "engine/base/XOpenGL.h"
#include "engine/scene/GLMaterial.h"
#include "engine/scene/GLTexture.h"
#include "rtl/SysUtils.h"
#include "rtl/System.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <map>
#include <string_view>
#include <vector>

namespace vx {

// ---- TOBJFGVertexNormalTexIndexList ----

TOBJFGVertexNormalTexIndexList::TOBJFGVertexNormalTexIndexList() = default;

TOBJFGVertexNormalTexIndexList* TOBJFGVertexNormalTexIndexList::CreateOwned(TFaceGroups* AOwner)
{
    auto* group = new TOBJFGVertexNormalTexIndexList();
    group->Attach(AOwner);
    return group;
}

TOBJFGVertexNormalTexIndexList::~TOBJFGVertexNormalTexIndexList() = default;

void TOBJFGVertexNormalTexIndexList::ReadFromFiler(TVirtualReader* reader)
{
    inherited::ReadFromFiler(reader);
    // The stored form keeps neither mode nor corner counts: the corners are taken three by three.
    mode_ = objfgmmPolygons;
    polygonVertices_ = std::make_unique<TIntegerList>();
    const int n = VertexIndices()->Count();
    polygonVertices_->SetCapacity(n / 3);
    for (int i = 0; i + 3 <= n; i += 3)
        polygonVertices_->Add(3);
    // One or two corners left over count as the start of an open polygon: 8 corners give two
    // triangles and a count of 2, which the next PolygonComplete would include.
    currentVertexCount_ = n % 3;
}

void TOBJFGVertexNormalTexIndexList::SetMode(TOBJFGMeshMode value)
{
    if (value == mode_)
        return;
    // Corner counts exist only in polygon mode, so switching with corners already stored would
    // leave them without matching counts.
    Assert(VertexIndices()->Count() == 0, "Decide on the mode before adding vertices.");
    mode_ = value;
    // Strip groups have no count list at all: code that uses polygonVertices_ must test the mode
    // first.
    if (mode_ == objfgmmPolygons)
        polygonVertices_ = std::make_unique<TIntegerList>();
    else
        polygonVertices_.reset();
}

void TOBJFGVertexNormalTexIndexList::Add(int vertexIdx, int normalIdx, int texCoordIdx)
{
    inherited::Add(vertexIdx, normalIdx, texCoordIdx);
    ++currentVertexCount_;
}

void TOBJFGVertexNormalTexIndexList::PolygonComplete()
{
    // Closes the corners added since the previous call into one polygon. Corners that are never
    // closed belong to no polygon and are left out of triangle counts, drawing and saving.
    Assert(mode_ == objfgmmPolygons, "PolygonComplete may only be called for Facegroups with Mode=objfgmmPolygons.");
    polygonVertices_->Add(currentVertexCount_);
    currentVertexCount_ = 0;
}

int TOBJFGVertexNormalTexIndexList::TriangleCount()
{
    // Each corner after the first two makes one more triangle, so 5 corners give 3; fewer than
    // three give none.
    if (mode_ == objfgmmTriangleStrip)
        return std::max(0, VertexIndices()->Count() - 2);
    int count = 0;
    // A polygon is counted as a fan: 3 corners make 1 triangle, 5 make 3, and polygons of two
    // corners or fewer add nothing.
    for (int i = 0; i < polygonVertices_->Count(); ++i)
        count += std::max(0, (*polygonVertices_)[i] - 2);
    return count;
}

namespace {

// The triangles' corners (positions into the group's index lists) of a polygon group, fanned from each polygon's
// first corner; of a strip group, the strip conversion.
std::vector<int> TriangleCorners(const TOBJFGVertexNormalTexIndexList& group)
{
    std::vector<int> corners;
    const int n = group.VertexIndices()->Count();
    if (group.Mode() == objfgmmTriangleStrip) {
        // The conversion is run on the positions 0 to n - 1 instead of the vertex indices, so that
        // each result can look up the vertex, normal and texture-coordinate lists alike.
        TIntegerList positions, list;
        positions.SetCapacity(n);
        for (int i = 0; i < n; ++i)
            positions.Add(i);
        StripToTriangleList(&positions, &list);
        corners.assign(list.List(), list.List() + list.Count());
        return corners;
    }
    const TIntegerList* counts = group.PolygonVertices();
    int first = 0;
    for (int p = 0; p < counts->Count(); ++p) {
        const int count = (*counts)[p];
        // A polygon of 4 corners starting at position 3 gives 3-4-5 and 3-5-6.
        for (int k = 2; k < count; ++k)
            corners.insert(corners.end(), {first, first + k - 1, first + k});
        first += count;
    }
    return corners;
}

} // namespace

void TOBJFGVertexNormalTexIndexList::AddToTriangles(TAffineVectorList* aList, TAffineVectorList* aTexCoords,
                                                    TAffineVectorList* aNormals)
{
    TMeshObject* mo = OwnerMesh();
    Assert(mo != nullptr, "Face group without a mesh object");
    const std::vector<int> corners = TriangleCorners(*this);
    const TAffineVectorList* vertices = mo->Vertices();
    const TIntegerList* I = VertexIndices();
    // All corners are checked before anything is appended, so a bad vertex index does not leave
    // the output lists partly filled.
    for (int c : corners)
        Assert((*I)[c] >= 0 && (*I)[c] < vertices->Count(), "Vertex index out of range");
    auto addFrom = [&](const TAffineVectorList* source, TAffineVectorList* dest, const TIntegerList* indices) {
        if (dest == nullptr)
            return;
        dest->AdjustCapacityToAtLeast(dest->Count() + static_cast<int>(corners.size()));
        for (int c : corners) {
            // An absent or unusable index still adds a zero vector, which keeps the output lists
            // in step corner by corner.
            const int idx = c < indices->Count() ? (*indices)[c] : -1;
            dest->Add(idx >= 0 && idx < source->Count() ? (*source)[idx] : TAffineVector{0, 0, 0});
        }
    };
    addFrom(vertices, aList, I);
    addFrom(mo->TexCoords(), aTexCoords, TexCoordIndices());
    addFrom(mo->Normals(), aNormals, NormalIndices());
}

void TOBJFGVertexNormalTexIndexList::BuildList(TRenderContextInfo&)
{
    const TIntegerList* I = VertexIndices();
    const TIntegerList* N = NormalIndices();
    const TIntegerList* T = TexCoordIndices();
    const int n = I->Count();
    // Normal indices are required for every corner, though they may be -1; texture-coordinate
    // indices may be missing altogether.
    Assert(N->Count() >= n && (T->Count() == 0 || T->Count() >= n),
           "Number of Vertices does not match number of Normals or Texture coordinates.");
    TMeshObject* mo = OwnerMesh();
    if (mo == nullptr || n == 0)
        return;
    const TAffineVectorList& vertices = *mo->Vertices();
    const TAffineVectorList& normals = *mo->Normals();
    const TAffineVectorList& texCoords = *mo->TexCoords();
    const bool withTexCoords = T->Count() > 0;
    // Indices past the mesh object's lists (a group built by hand) leave the group undrawn.
    for (int k = 0; k < n; ++k) {
        if ((*I)[k] < 0 || (*I)[k] >= vertices.Count() || (*N)[k] < -1 || (*N)[k] >= normals.Count() ||
            (withTexCoords && ((*T)[k] < -1 || (*T)[k] >= texCoords.Count())))
            return;
    }
    // glVertex takes the normal and texture coordinate current at that moment, so both are set
    // first. For an index of -1 nothing is sent, and the values set before stay in force.
    auto corner = [&](int k) {
        if ((*N)[k] != -1)
            glNormal3fv(normals[(*N)[k]].data());
        if (withTexCoords && (*T)[k] != -1)
            xglTexCoord2fv(texCoords[(*T)[k]].data());
        glVertex3fv(vertices[(*I)[k]].data());
    };
    if (mode_ == objfgmmTriangleStrip) {
        glBegin(GL_TRIANGLE_STRIP);
        for (int k = 0; k < n; ++k)
            corner(k);
        glEnd();
        return;
    }
    int first = 0;
    for (int p = 0; p < polygonVertices_->Count(); ++p) {
        const int count = (*polygonVertices_)[p];
        glBegin(GL_POLYGON);
        // The second test stops at the stored corners if the counts add up to more than there are.
        for (int k = first; k < first + count && k < n; ++k)
            corner(k);
        glEnd();
        first += count;
    }
}

// ---- TGLMTLFile ----

namespace {

// Only ASCII letters change; other bytes, such as those of UTF-8 text, must match exactly in the
// comparisons built on this.
int UpperCaseByte(int c)
{
    return c >= 'a' && c <= 'z' ? c - 32 : c;
}

std::string Trimmed(const std::string& s)
{
    size_t b = 0, e = s.size();
    // Control characters count as blanks too. The cast keeps bytes above 127 from being negative
    // and so being trimmed.
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ')
        --e;
    return s.substr(b, e - b);
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix)
{
    if (s.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (UpperCaseByte(static_cast<unsigned char>(s[i])) != UpperCaseByte(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

} // namespace

// Brings the lines into the form the property lookups expect and must run before them: no blanks
// at the ends, no comments, and a space after the property name.
void TGLMTLFile::Prepare()
{
    // Runs backwards because a deletion moves the lines after it.
    for (int i = Count() - 1; i >= 0; --i) {
        std::string line = Trimmed(Get(i));
        if (line.empty() || line[0] == '#' || line[0] == '$') {
            Delete(i);
            continue;
        }
        // Only the first tab is replaced, which covers one between the name and its value:
        // "Kd<tab>1 0 0" then matches the prefix "Kd ".
        const size_t tab = line.find('\t');
        if (tab != std::string::npos)
            line[tab] = ' ';
        Put(i, line);
    }
}

std::string TGLMTLFile::MaterialStringProperty(const std::string& materialName, const std::string& propertyName) const
{
    const std::string header = "NEWMTL " + materialName;
    int i = 0;
    const int n = Count();
    // Finds the material's own line; the comparison takes the whole line, so "newmtl Red2" is not
    // found for "Red". If there is none, i ends at n and the search below does not run.
    while (i < n && !SameText(Get(i), header))
        ++i;
    // The added blank keeps a short name like "d" from matching a longer keyword that begins with
    // it.
    const std::string prefix = propertyName + " ";
    for (++i; i < n; ++i) {
        const std::string line = Get(i);
        // The next material ends the search, so that its properties are not taken for this one's.
        if (StartsWithNoCase(line, "NEWMTL "))
            return {};
        if (StartsWithNoCase(line, prefix))
            return line.substr(prefix.size());
    }
    return {};
}

TVector TGLMTLFile::MaterialVectorProperty(const std::string& materialName, const std::string& propertyName,
                                           const TVector& defaultValue) const
{
    const std::string s = MaterialStringProperty(materialName, propertyName);
    std::vector<std::string> items;
    size_t pos = 0;
    // Splits at blanks and commas and skips empty pieces: "0.5, 0.5  1" gives three items.
    while (pos < s.size()) {
        const size_t end = s.find_first_of(" ,", pos);
        const size_t stop = end == std::string::npos ? s.size() : end;
        if (stop > pos)
            items.push_back(s.substr(pos, stop - pos));
        pos = stop + 1;
    }
    if (items.empty())
        return defaultValue;
    // The default is used only when there is no value at all. A shorter list is filled up with
    // zeros, so "1 0 0" becomes 1, 0, 0, 0, fourth component included.
    TVector result{0, 0, 0, 0};
    for (size_t k = 0; k < items.size() && k < 4; ++k)
        result[static_cast<int>(k)] = static_cast<float>(StrToFloatDef(items[k], 0));
    return result;
}

// ---- Reading ----

namespace {

// Case-insensitive order of the group-name table.
struct TNoCaseLess {
    // Compares like the group names are looked up: "Wall" and "WALL" are one key. When one name is
    // the beginning of the other, the shorter comes first, which keeps the order strict as
    // std::map needs.
    bool operator()(const std::string& a, const std::string& b) const
    {
        const size_t n = std::min(a.size(), b.size());
        for (size_t i = 0; i < n; ++i) {
            const int ca = UpperCaseByte(static_cast<unsigned char>(a[i]));
            const int cb = UpperCaseByte(static_cast<unsigned char>(b[i]));
            if (ca != cb)
                return ca < cb;
        }
        return a.size() < b.size();
    }
};

// Holds the state of one load: the buffered stream, the current line, and the group, material and
// MTL file that later lines refer to. It keeps references to the file and stream, so both must
// outlive it.
class TOBJReader {
public:
    TOBJReader(TGLOBJVectorFile& file, TStream& stream) : file_(file), stream_(stream)
    {
        line_.reserve(LineLen);
        // Only the part after the current position is read; a position past the end counts as
        // nothing left.
        bytesLeft_ = std::max<int64_t>(0, stream.Size() - stream.Position());
    }

    void Read();

private:
    [[noreturn]] void Error(const std::string& message) const { throw EGLOBJFileError(message, lineNo_); }

    bool ReadLine();
    bool FillBuffer();
    // The next token up to delimiter; the rest loses its leading blanks.
    std::string_view NextToken(std::string_view& rest, char delimiter = ' ') const;
    float ReadFloat(std::string_view& rest) const;
    void ReadVector(std::string_view rest, int count, float* values) const;
    int FaceIndex(std::string_view field, int count, bool required) const;
    void ReadFace(std::string_view rest);
    void SelectGroup(const std::string& name, const std::string& materialName);
    std::string AllocateMaterial(const std::string& materialName);
    void ApplyMaterial(TGLLibMaterial* material, const std::string& materialName);
    void CalcMissingNormals();

    TGLOBJVectorFile& file_;
    TStream& stream_;
    int64_t bytesLeft_ = 0;
    std::vector<char> buffer_;
    size_t bufferPos_ = 0;
    std::string line_;
    int lineNo_ = 0;
    bool eof_ = false;

    // Set at the start of Read, before any line handler uses it.
    TMeshObject* mesh_ = nullptr;
    // The group that receives corners; null until a group, face, material or strip line makes one.
    TOBJFGVertexNormalTexIndexList* current_ = nullptr;
    std::string materialName_;
    std::string mtlFileName_;
    // Plain pointers into the mesh's face groups. A newer group of the same name replaces the
    // older entry, while the older group stays in the mesh.
    std::map<std::string, TOBJFGVertexNormalTexIndexList*, TNoCaseLess> groupsByName_;
    // MTL files read during this load, by name; a file that could not be opened is kept as nil.
    std::map<std::string, std::unique_ptr<TGLMTLFile>> mtlFiles_;
};

bool TOBJReader::FillBuffer()
{
    if (bytesLeft_ <= 0)
        return false;
    // Never asks for more than the stream has left. At the end the buffer and position are left
    // untouched, so ReadLine still sees the buffer as used up.
    const auto count = static_cast<size_t>(std::min<int64_t>(bytesLeft_, BufSize));
    buffer_.resize(count);
    stream_.ReadBuffer(buffer_.data(), static_cast<int64_t>(count));
    bytesLeft_ -= static_cast<int64_t>(count);
    bufferPos_ = 0;
    return true;
}

// Collects one line, without its line end, into line_. It returns false only if no byte was left
// at the start, so a last line without a line end is still delivered.
bool TOBJReader::ReadLine()
{
    line_.clear();
    if (bufferPos_ >= buffer_.size() && !FillBuffer()) {
        eof_ = true;
        return false;
    }
    ++lineNo_;
    for (;;) {
        if (bufferPos_ >= buffer_.size() && !FillBuffer())
            return true;
        const char* start = buffer_.data() + bufferPos_;
        const size_t avail = buffer_.size() - bufferPos_;
        size_t k = 0;
        while (k < avail && start[k] != '\r' && start[k] != '\n')
            ++k;
        // A line may run over several buffers; only the newly appended piece needs its tabs
        // replaced.
        const size_t from = line_.size();
        line_.append(start, k);
        std::replace(line_.begin() + static_cast<std::ptrdiff_t>(from), line_.end(), '\t', ' ');
        bufferPos_ += k;
        if (k < avail) {
            // The line end, and one CR or LF directly after it.
            ++bufferPos_;
            // The buffer is refilled before looking for the second character, so a CR and LF split
            // between two buffers still make one line end.
            if (bufferPos_ >= buffer_.size())
                FillBuffer();
            if (bufferPos_ < buffer_.size() && (buffer_[bufferPos_] == '\r' || buffer_[bufferPos_] == '\n'))
                ++bufferPos_;
            return true;
        }
    }
}

std::string_view TOBJReader::NextToken(std::string_view& rest, char delimiter) const
{
    // The token is a view into the caller's text, for file lines into line_, and is valid only
    // until the next ReadLine. Dropping the blanks after it leaves rest empty once just trailing
    // blanks remain, which ends the callers' loops.
    const size_t end = rest.find(delimiter);
    std::string_view token = rest.substr(0, end);
    if (end == std::string_view::npos) {
        rest = {};
    } else {
        rest.remove_prefix(end + 1);
        while (!rest.empty() && rest.front() == ' ')
            rest.remove_prefix(1);
    }
    return token;
}

float TOBJReader::ReadFloat(std::string_view& rest) const
{
    const std::string_view token = NextToken(rest);
    std::string_view digits = token;
    // std::from_chars does not accept a leading plus sign.
    if (!digits.empty() && digits.front() == '+')
        digits.remove_prefix(1);
    double value = 0;
    // The plain form is taken directly; anything else goes through the run-time library's conversion.
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) {
        // The run-time conversion stops at a NUL byte; the whole token must be the number.
        if (token.find('\0') != std::string_view::npos || !TryStrToFloat(std::string(token), value))
            Error(Format("'%s' is not a valid floating-point constant.", {std::string(token)}));
    }
    return static_cast<float>(value);
}

void TOBJReader::ReadVector(std::string_view rest, int count, float* values) const
{
    // Components missing from the line keep the values the caller put there, and surplus ones are
    // not looked at.
    for (int k = 0; k < count && !rest.empty(); ++k)
        values[k] = ReadFloat(rest);
}

// Turns an OBJ index into a position in the list. With 8 vertices read, 1 gives 0, 8 gives 7, -1
// gives 7 and -8 gives 0, while 9 and -9 raise. For optional fields an empty, non-numeric or zero
// value gives -1.
int TOBJReader::FaceIndex(std::string_view field, int count, bool required) const
{
    int64_t n = 0;
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), n);
    // The value is parsed in 64 bits and limited to the 32-bit range, so the casts below cannot
    // cut it.
    const bool integer =
        !field.empty() && ec == std::errc() && end == field.data() + field.size() && n >= INT32_MIN && n <= INT32_MAX;
    if (!integer || n == 0) {
        // A corner without a vertex refers to nothing that can be drawn.
        if (required)
            Error(Format("Face index %d out of range.", {0}));
        return -1;
    }
    // OBJ refers only to what was read before the line.
    if (n > count || n < -static_cast<int64_t>(count))
        Error(Format("Face index %d out of range.", {static_cast<int32_t>(n)}));
    return n > 0 ? static_cast<int>(n - 1) : static_cast<int>(count + n);
}

void TOBJReader::ReadFace(std::string_view rest)
{
    // A face line adds no coordinates, so the counts hold for all its corners. Negative indices
    // count back from them.
    const int vertexCount = mesh_->Vertices()->Count();
    const int normalCount = mesh_->Normals()->Count();
    const int texCoordCount = mesh_->TexCoords()->Count();
    while (!rest.empty()) {
        std::string_view corner = NextToken(rest);
        const size_t s1 = corner.find('/');
        const std::string_view v = corner.substr(0, s1);
        std::string_view t, n;
        // Accepts "7", "7/2", "7//3" and "7/2/3"; fields that are absent stay empty and become -1.
        if (s1 != std::string_view::npos) {
            const std::string_view tail = corner.substr(s1 + 1);
            const size_t s2 = tail.find('/');
            t = tail.substr(0, s2);
            if (s2 != std::string_view::npos)
                n = tail.substr(s2 + 1, tail.find('/', s2 + 1) - (s2 + 1));
        }
        const int vi = FaceIndex(v, vertexCount, true);
        const int ti = FaceIndex(t, texCoordCount, false);
        const int ni = FaceIndex(n, normalCount, false);
        // The text has the texture coordinate second and the normal third, but Add takes the
        // normal before the texture coordinate.
        current_->Add(vi, ni, ti);
    }
}

void TOBJReader::SelectGroup(const std::string& name, const std::string& materialName)
{
    std::string groupName = name;
    TOBJFGVertexNormalTexIndexList* candidate = nullptr;
    auto found = groupsByName_.find(groupName);
    if (found != groupsByName_.end()) {
        candidate = found->second;
        // A group has one material, so a name used again with another gets a combined name: "Body"
        // in red followed by "Body" in blue gives a group "Body-blue".
        if (candidate->MaterialName() != materialName) {
            groupName = name + "-" + materialName;
            found = groupsByName_.find(groupName);
            candidate =
                found != groupsByName_.end() && found->second->MaterialName() == materialName ? found->second : nullptr;
        }
    } else {
        candidate = current_;
    }
    // A strip group has no corner counts to tell whether it holds a polygon: it is never reused.
    if (candidate != nullptr && candidate->Mode() == objfgmmPolygons && candidate->Name() == groupName &&
        candidate->PolygonVertices()->Count() == 0 && candidate->MaterialName() == materialName) {
        current_ = candidate;
        return;
    }
    current_ = TOBJFGVertexNormalTexIndexList::CreateOwned(mesh_->FaceGroups());
    current_->SetName(groupName);
    // The mode must be set while the group is empty, and polygon mode creates the count list that
    // PolygonComplete fills.
    current_->SetMode(objfgmmPolygons);
    current_->SetMaterialName(materialName);
    groupsByName_[groupName] = current_;
}

void TOBJReader::ApplyMaterial(TGLLibMaterial* material, const std::string& materialName)
{
    // Each MTL file is opened once per load. A failed attempt is stored as well, so later
    // materials do not try it again.
    auto cached = mtlFiles_.find(mtlFileName_);
    if (cached == mtlFiles_.end()) {
        std::unique_ptr<TStream> stream;
        try {
            stream.reset(CreateFileStream(mtlFileName_, fmOpenRead | fmShareDenyNone));
        } catch (const Exception&) {
        }
        std::unique_ptr<TGLMTLFile> mtl;
        if (stream != nullptr) {
            mtl = std::make_unique<TGLMTLFile>();
            mtl->LoadFromStream(*stream);
            mtl->Prepare();
        }
        cached = mtlFiles_.emplace(mtlFileName_, std::move(mtl)).first;
    }
    const TGLMTLFile* mtl = cached->second.get();
    // Without the file the new material keeps the state it was created with, and loading goes on.
    if (mtl == nullptr)
        return;
    TGLMaterial* m = material->Material();
    TGLFaceProperties* front = m->FrontProperties();
    front->Ambient()->SetColor(mtl->MaterialVectorProperty(materialName, "Ka", {0.2f, 0.2f, 0.2f, 1}));
    front->Diffuse()->SetColor(mtl->MaterialVectorProperty(materialName, "Kd", {0.8f, 0.8f, 0.8f, 1}));
    // Must follow the diffuse colour: a Kd of three numbers leaves alpha at 0, and this replaces
    // it with "d", or with 1 if that is missing.
    const auto alpha = static_cast<float>(StrToFloatDef(mtl->MaterialStringProperty(materialName, "d"), 1));
    front->Diffuse()->SetAlpha(alpha);
    if (alpha < 1)
        m->SetBlendingMode(bmTransparency);
    // A missing or non-numeric "illum" counts as 1, which keeps the ambient and diffuse colours
    // and reads no specular one.
    switch (StrToIntDef(mtl->MaterialStringProperty(materialName, "illum"), 1)) {
    case 0:
        m->SetMaterialOptions(TMaterialOptions{moNoLighting});
        break;
    case 1:
        break;
    case 2:
        front->Specular()->SetColor(mtl->MaterialVectorProperty(materialName, "Ks", {0, 0, 0, 0}));
        break;
    default:
        m->SetMaterialOptions(TMaterialOptions{moNoLighting});
        front->Diffuse()->SetColor(TColorVector{0.8f, 0.8f, 0.8f, 1});
        break;
    }
    // MTL exponents run to 1000; the material's range is 0..128.
    front->SetShininess(std::clamp(StrToIntDef(mtl->MaterialStringProperty(materialName, "Ns"), 1), 0, 128));
    const std::string textureName = mtl->MaterialStringProperty(materialName, "map_Kd");
    if (!textureName.empty()) {
        try {
            TGLTexture* texture = m->Texture();
            texture->Image()->LoadFromFile(textureName);
            texture->SetDisabled(false);
            texture->SetTextureMode(tmModulate);
        } catch (const ETexture&) {
            // If loading the image fails, the lines after it are skipped and the texture is not
            // enabled. The owner's setting decides whether the load then continues or ends with
            // the exception.
            if (!file_.Owner()->IgnoreMissingTextures())
                throw;
        }
    }
}

std::string TOBJReader::AllocateMaterial(const std::string& materialName)
{
    TGLMaterialLibrary* library = file_.Owner()->MaterialLibrary();
    // A USEMTL line without a name has no material to make.
    if (library == nullptr || materialName.empty())
        return {};
    // A material already in the library is used as it is; the MTL file is not applied over it.
    if (library->Materials()->GetLibMaterialByName(materialName) != nullptr)
        return materialName;
    TGLLibMaterial* material = library->Materials()->Add();
    material->SetName(materialName);
    // Uses the MTL file named so far, so the MTLLIB line has to come before the USEMTL line that
    // needs it.
    ApplyMaterial(material, materialName);
    return materialName;
}

// Gives each polygon corner without a normal a new one, from the plane through it and its two
// neighbours. It runs after all lines are read: normals appended earlier would shift the numbers
// that the file's own normals are referred to by.
void TOBJReader::CalcMissingNormals()
{
    TAffineVectorList* vertices = mesh_->Vertices();
    TAffineVectorList* normals = mesh_->Normals();
    TFaceGroups* groups = mesh_->FaceGroups();
    for (int g = 0; g < groups->Count(); ++g) {
        auto* group = dynamic_cast<TOBJFGVertexNormalTexIndexList*>(groups->Items(g));
        if (group == nullptr || group->Mode() != objfgmmPolygons)
            continue;
        const TIntegerList* I = group->VertexIndices();
        TIntegerList* N = group->NormalIndices();
        const TIntegerList* counts = group->PolygonVertices();
        int first = 0;
        for (int p = 0; p < counts->Count(); ++p) {
            const int count = (*counts)[p];
            for (int k = 0; k < count; ++k) {
                if ((*N)[first + k] != -1)
                    continue;
                // The neighbours wrap round within the polygon: for corner 0 of 4, prev is corner
                // 3 and next is corner 1.
                const int prev = first + (k + count - 1) % count;
                const int next = first + (k + 1) % count;
                const TAffineVector normal =
                    CalcPlaneNormal((*vertices)[(*I)[prev]], (*vertices)[(*I)[first + k]], (*vertices)[(*I)[next]]);
                N->SetItems(first + k, normals->Add(normal));
            }
            first += count;
        }
    }
}

void TOBJReader::Read()
{
    mesh_ = TMeshObject::CreateOwned(file_.Owner()->MeshObjects());
    mesh_->SetMode(momFaceGroups);
    while (ReadLine()) {
        // A line of blanks alone is as empty as an empty one.
        if (line_.empty() || line_[0] == '#' || line_[0] == '$' || line_.find_first_not_of(' ') == std::string::npos)
            continue;
        std::string_view rest = line_;
        const std::string_view token = NextToken(rest);
        // Commands are compared in upper case, so "v" and "V" are the same.
        std::string command(token);
        for (char& c : command)
            c = static_cast<char>(UpperCaseByte(static_cast<unsigned char>(c)));
        if (command == "V") {
            // A fourth number is parsed, and raises if malformed, but is not stored.
            float v[4] = {0, 0, 0, 0};
            ReadVector(rest, 4, v);
            mesh_->Vertices()->Add(TAffineVector{v[0], v[1], v[2]});
        } else if (command == "VT") {
            float v[3] = {0, 0, 0};
            ReadVector(rest, 3, v);
            mesh_->TexCoords()->Add(TAffineVector{v[0], v[1], 0});
        } else if (command == "VN") {
            float v[3] = {0, 0, 0};
            ReadVector(rest, 3, v);
            mesh_->Normals()->Add(TAffineVector{v[0], v[1], v[2]});
        } else if (command == "VP" || command == "O" || command == "S" || command == "L" || command == "P") {
            // Free-form vertices, names, smoothing, and the polylines and points that a mesh of faces cannot hold.
        } else if (command == "G") {
            // The material stays in force across group lines until the next USEMTL.
            SelectGroup(std::string(NextToken(rest)), materialName_);
        } else if (command == "F") {
            if (rest.empty())
                continue;
            // Polygons never go into a strip group.
            if (current_ == nullptr || current_->Mode() != objfgmmPolygons)
                SelectGroup(current_ != nullptr ? current_->Name() : std::string(), materialName_);
            try {
                ReadFace(rest);
            } catch (...) {
                // Corners read before the error are already in the group. Closing them keeps the
                // counts in step with the index lists before the exception goes on.
                current_->PolygonComplete();
                throw;
            }
            current_->PolygonComplete();
        } else if (command == "MTLLIB") {
            mtlFileName_ = std::string(NextToken(rest));
        } else if (command == "USEMTL") {
            materialName_ = AllocateMaterial(std::string(NextToken(rest)));
            // Keeps the group's name and changes only the material, so faces already read stay
            // with the old one.
            SelectGroup(current_ != nullptr ? current_->Name() : std::string(), materialName_);
        } else if (command == "T") {
            // No SetMode or PolygonComplete here: a strip has no corner counts, and its corners
            // stay one run.
            current_ = TOBJFGVertexNormalTexIndexList::CreateOwned(mesh_->FaceGroups());
            ReadFace(rest);
        } else if (command == "Q") {
            if (current_ == nullptr)
                Error("q-line without preceding t-line.");
            ReadFace(rest);
        } else {
            Error("Unsupported Command '" + command + "'");
        }
    }
    // A file that gave no vertex holds no model: reading it must not count as loading one.
    if (mesh_->Vertices()->Count() == 0)
        Error("No vertices in the file.");
    mesh_->FaceGroups()->SortByMaterial();
    CalcMissingNormals();
}

} // namespace

void TGLOBJVectorFile::LoadFromStream(TStream* aStream)
{
    TOBJReader reader(*this, *aStream);
    reader.Read();
}

// ---- Writing ----

namespace {

// Gathers output in text_ and passes it on in large pieces. Lines are built by appending to Text()
// and finished with Line(). There is no flush on destruction, so Flush must be called at the end
// or the last piece is lost.
class TOBJWriter {
public:
    explicit TOBJWriter(TStream& stream) : stream_(stream) {}

    void Line(std::string_view s = {})
    {
        text_.append(s);
        text_.append("\r\n");
        // The buffer is passed on from 65536 bytes, checked only when a line is finished.
        if (text_.size() >= 1 << 16)
            Flush();
    }
    std::string& Text() { return text_; }
    void Flush()
    {
        if (!text_.empty())
            stream_.WriteBuffer(text_.data(), static_cast<int64_t>(text_.size()));
        text_.clear();
    }

private:
    TStream& stream_;
    std::string text_;
};

void AppendInt(std::string& s, int64_t value)
{
    // The longest 64-bit value takes 20 characters with its sign; to_chars adds no terminating
    // zero, so the end pointer gives the length.
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    s.append(digits, result.ptr);
}

// A Single value in the writer's general format (15 significant digits of the widened value).
void AppendFloat(std::string& s, float value)
{
    s += FloatToStr(static_cast<double>(value));
}

// How many vertices, normals and texture coordinates the meshes before the current one have
// written. If the first mesh has 8 vertices, vertex 0 of the second is written as 9.
struct TOffsets {
    int64_t Vertex = 0;
    int64_t Normal = 0;
    int64_t TexCoord = 0;
};

// Stored indices count from 0 and OBJ numbers from 1. With zero offsets, v = 0, t = -1 and n = 2
// give "1//3 "; the slashes stay so that the normal remains in third place.
void WriteCorner(std::string& s, int v, int t, int n, const TOffsets& offsets)
{
    AppendInt(s, v + 1 + offsets.Vertex);
    s += '/';
    if (t >= 0)
        AppendInt(s, t + 1 + offsets.TexCoord);
    s += '/';
    if (n >= 0)
        AppendInt(s, n + 1 + offsets.Normal);
    s += ' ';
}

// "f a/a b/b c/c": each index as vertex and texture-coordinate number.
void WriteTriangle(TOBJWriter& w, int a, int b, int c, const TOffsets& offsets)
{
    std::string& s = w.Text();
    s += "f ";
    const int corners[3] = {a, b, c};
    // This group type has one index list, so the same index serves both numbers: 0, 1, 2 give "f
    // 1/1 2/2 3/3" with zero offsets.
    for (int k = 0; k < 3; ++k) {
        if (k > 0)
            s += ' ';
        AppendInt(s, corners[k] + 1 + offsets.Vertex);
        s += '/';
        AppendInt(s, corners[k] + 1 + offsets.TexCoord);
    }
    w.Line();
}

void WriteOBJGroup(TOBJWriter& w, TOBJFGVertexNormalTexIndexList& group, const TOffsets& offsets)
{
    const TIntegerList* I = group.VertexIndices();
    const TIntegerList* N = group.NormalIndices();
    const TIntegerList* T = group.TexCoordIndices();
    // A normal or texture-coordinate list shorter than the vertex list counts as absent, and the
    // field is left empty.
    auto at = [](const TIntegerList* list, int k) { return k < list->Count() ? (*list)[k] : -1; };
    auto corner = [&](int k) { WriteCorner(w.Text(), (*I)[k], at(T, k), at(N, k), offsets); };
    const int n = I->Count();
    if (group.Mode() == objfgmmTriangleStrip) {
        // A strip is written as separate triangles, while polygons below keep all their corners on
        // one line.
        const std::vector<int> corners = TriangleCorners(group);
        for (size_t c = 0; c + 2 < corners.size(); c += 3) {
            w.Text() += "f ";
            for (size_t k = 0; k < 3; ++k)
                corner(corners[c + k]);
            w.Line();
        }
    } else {
        const TIntegerList* counts = group.PolygonVertices();
        int first = 0;
        for (int p = 0; p < counts->Count(); ++p) {
            const int count = (*counts)[p];
            w.Text() += "f ";
            for (int k = first; k < first + count && k < n; ++k)
                corner(k);
            w.Line();
            first += count;
        }
    }
    w.Line();
}

void WriteVertexIndexGroup(TOBJWriter& w, TFGVertexIndexList& group, const TOffsets& offsets)
{
    const TIntegerList* I = group.VertexIndices();
    const int n = I->Count();
    switch (group.Mode()) {
    case fgmmTriangles:
        // One or two indices at the end that do not make a triangle are left out.
        for (int i = 0; i + 2 < n; i += 3)
            WriteTriangle(w, (*I)[i], (*I)[i + 1], (*I)[i + 2], offsets);
        break;
    case fgmmTriangleStrip:
        for (int i = 0; i + 2 < n; ++i)
            WriteTriangle(w, (*I)[i], (*I)[i + 1], (*I)[i + 2], offsets);
        break;
    case fgmmTriangleFan: {
        // A fan goes out as a single polygon: 4, 5, 6, 7 give "f 5/5 6/6 7/7 8/8" with zero
        // offsets.
        std::string& s = w.Text();
        s += "f ";
        for (int i = 0; i < n; ++i) {
            AppendInt(s, (*I)[i] + 1 + offsets.Vertex);
            s += '/';
            AppendInt(s, (*I)[i] + 1 + offsets.TexCoord);
            if (i + 1 < n)
                s += ' ';
        }
        w.Line();
        break;
    }
    default:
        break;
    }
}

} // namespace

void TGLOBJVectorFile::SaveToStream(TStream* aStream)
{
    Assert(dynamic_cast<TGLFreeForm*>(Owner()) != nullptr, "Can only save FreeForms.");
    TMeshObjectList* meshes = Owner()->MeshObjects();
    TOBJWriter w(*aStream);
    w.Line("# OBJ-File exported by GLStage");
    w.Line();

    // Writes one kind of coordinate for all meshes in turn. The mesh order must be that of the
    // face loop below, whose offsets rely on it.
    auto writeList = [&](const char* prefix, int components, TAffineVectorList* (*listOf)(TMeshObject*),
                         const char* total) {
        int64_t count = 0;
        for (int m = 0; m < meshes->Count(); ++m) {
            w.Line("# Mesh " + IntToStr(m + 1));
            const TAffineVectorList* list = listOf(meshes->Items(m));
            for (int i = 0; i < list->Count(); ++i) {
                std::string& s = w.Text();
                s += prefix;
                for (int k = 0; k < components; ++k) {
                    s += ' ';
                    AppendFloat(s, (*list)[i][k]);
                }
                w.Line();
            }
            count += list->Count();
        }
        std::string s = "# ";
        AppendInt(s, count);
        w.Line(s + total);
        w.Line();
    };
    writeList(
        "v", 3, [](TMeshObject* m) { return m->Vertices(); }, " Vertices");
    writeList(
        "vn", 3, [](TMeshObject* m) { return m->Normals(); }, " Normals");
    writeList(
        "vt", 2, [](TMeshObject* m) { return m->TexCoords(); }, " Texture-Coordinates");

    TOffsets offsets;
    for (int m = 0; m < meshes->Count(); ++m) {
        TMeshObject* mesh = meshes->Items(m);
        // An unnamed mesh is called by its position counted from 1, so the second becomes "Mesh2".
        w.Line("g " + (mesh->Name().empty() ? "Mesh" + IntToStr(m + 1) : mesh->Name()));
        TFaceGroups* groups = mesh->FaceGroups();
        for (int g = 0; g < groups->Count(); ++g) {
            w.Line("s " + IntToStr(g + 1));
            TFaceGroup* group = groups->Items(g);
            // This class is tried first because it has its own normal and texture-coordinate
            // indices, which WriteVertexIndexGroup does not write.
            if (auto* objGroup = dynamic_cast<TOBJFGVertexNormalTexIndexList*>(group))
                WriteOBJGroup(w, *objGroup, offsets);
            else if (auto* indexGroup = dynamic_cast<TFGVertexIndexList*>(group))
                WriteVertexIndexGroup(w, *indexGroup, offsets);
            else
                Assert(false, "Assertion failure");
        }
        // Added only after the mesh's faces are written, as they need the totals of the meshes
        // before it.
        offsets.Vertex += mesh->Vertices()->Count();
        offsets.Normal += mesh->Normals()->Count();
        offsets.TexCoord += mesh->TexCoords()->Count();
    }
    w.Flush();
}

// ---- Registration ----

void RegisterOBJClasses()
{
    // A class registered here needs its counterpart in UnregisterOBJClasses.
    RegisterClass(TOBJFGVertexNormalTexIndexList::StaticClass());
}

void UnregisterOBJClasses()
{
    UnRegisterClass(TOBJFGVertexNormalTexIndexList::StaticClass());
}

} // namespace vx
