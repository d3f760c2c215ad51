/*
 * Loads an ASE text stream into the mesh objects and material libraries of the file's owner. A
 * reader splits the stream into lines and moves one line index through them: a parser starts on
 * the line that opens its block and leaves the index behind the line that closes it. ASEKeywordOf
 * names the kind of a line and so picks the parser. Materials are stored by position, so their
 * list must come before the objects that refer to them. Geometry is gathered in a TGLASEMeshObject
 * and becomes a mesh once its block has ended. Two settings shared by all loads choose the texture
 * and lightmap maps.
 */
#include "engine/formats/GLFileASE.h"

#include "engine/base/GLCrossPlatform.h"
#include "engine/formats/VectorFileReading.h"
#include "engine/scene/GLMaterial.h"
#include "engine/scene/GLTexture.h"
#include "rtl/SysUtils.h"
#include "rtl/SysUtilsDates.h"
#include "rtl/System.h"

#include <algorithm>
#include <charconv>
#include <climits>

namespace vx {

namespace {

const char* const cFormat = "ASE";

// These are the Kind numbers of the keyword table below, so the two must change together. Kinds
// that no switch names end in the parsers' default branches, which pass over the line or block.
// The parsers test kMapAmbient to kMapRefract as one unbroken range, 78 to 88.
enum : int {
    kComment = 0,
    kScene = 1,
    kGeomObject = 2,
    kNodeName = 3,
    kNodeTM = 4,
    kMesh = 15,
    kMeshVertexList = 20,
    kMeshFaceList = 22,
    kMeshNormals = 23,
    kMeshFaceNormal = 24,
    kMeshVertexNormal = 25,
    kPropMotionBlur = 26,
    kPropCastShadow = 27,
    kPropRecvShadow = 28,
    kMeshTVertList = 33,
    kMeshTFaceList = 35,
    kMeshMappingChannel = 36,
    kMaterial = 37,
    kMaterialList = 38,
    kMaterialName = 40,
    kMaterialAmbient = 42,
    kMaterialDiffuse = 43,
    kMaterialSpecular = 44,
    kMaterialShine = 45,
    kMaterialShineStrength = 46,
    kMaterialTransparency = 47,
    kMaterialWireSize = 48,
    kSubMaterial = 50,
    kMaterialSelfIllum = 53,
    kMapDiffuse = 56,
    kMapName = 57,
    kMapClass = 58,
    kMapSubNo = 59,
    kMapAmount = 60,
    kBitmap = 61,
    kUOffset = 63,
    kVOffset = 64,
    kUTiling = 65,
    kVTiling = 66,
    kAngle = 67,
    kBlur = 68,
    kBlurOffset = 69,
    kNoiseAmount = 70,
    kNoiseSize = 71,
    kNoiseLevel = 72,
    kNoisePhase = 73,
    kMaterialRef = 77,
    kMapAmbient = 78,
    kMapRefract = 88,
};

// Kind is what the parsers switch on; the position in the table decides which keyword wins when a
// line holds several. The two numbers differ in the later part of the table.
struct TKeyword {
    std::string_view Text;
    int Kind;
};

// In the format's order: a keyword that starts another stands before it, and lines are matched from the end.
const TKeyword cKeywords[] = {
    {"COMMENT", 0},
    {"SCENE", 1},
    {"GEOMOBJECT", 2},
    {"NODE_NAME", 3},
    {"NODE_TM", 4},
    {"INHERIT_POS", 5},
    {"INHERIT_ROT", 6},
    {"INHERIT_SCL", 7},
    {"TM_ROW0", 8},
    {"TM_POS", 9},
    {"TM_ROTAXIS", 10},
    {"TM_ROTANGLE", 11},
    {"TM_SCALE", 12},
    {"TM_SCALEAXIS", 13},
    {"TM_SCALEAXISANG", 14},
    {"MESH", 15},
    {"TIMEVALUE", 16},
    {"MESH_NUMVERTEX", 17},
    {"MESH_NUMFACES", 18},
    {"MESH_VERTEX", 19},
    {"MESH_VERTEX_LIST", 20},
    {"MESH_FACE", 21},
    {"MESH_FACE_LIST", 22},
    {"MESH_NORMALS", 23},
    {"MESH_FACENORMAL", 24},
    {"MESH_VERTEXNORMAL", 25},
    {"PROP_MOTIONBLUR", 26},
    {"PROP_CASTSHADOW", 27},
    {"PROP_RECVSHADOW", 28},
    {"TM_ROW1", 29},
    {"TM_ROW2", 30},
    {"TM_ROW3", 31},
    {"MESH_NUMTVERTEX", 32},
    {"MESH_TVERTLIST", 33},
    {"MESH_NUMTVFACES", 34},
    {"MESH_TFACELIST", 35},
    {"MESH_MAPPINGCHANNEL", 36},
    {"MATERIAL", 37},
    {"MATERIAL_LIST", 38},
    {"MATERIAL_COUNT", 39},
    {"MATERIAL_NAME", 40},
    {"MATERIAL_CLASS", 41},
    {"MATERIAL_AMBIENT", 42},
    {"MATERIAL_DIFFUSE", 43},
    {"MATERIAL_SPECULAR", 44},
    {"MATERIAL_SHINE", 45},
    {"MATERIAL_SHINESTRENGTH", 46},
    {"MATERIAL_TRANSPARENCY", 47},
    {"MATERIAL_WIRESIZE", 48},
    {"NUMSUBMTLS", 49},
    {"SUBMATERIAL", 50},
    {"MATERIAL_SHADING", 51},
    {"MATERIAL_XP_FALLOFF", 52},
    {"MATERIAL_SELFILLUM", 53},
    {"MATERIAL_FALLOFF", 54},
    {"MATERIAL_XP_TYPE", 55},
    {"MAP_DIFFUSE", 56},
    {"MAP_AMBIENT", 78},
    {"MAP_GENERIC", 79},
    {"MAP_SPECULAR", 80},
    {"MAP_SHINE", 81},
    {"MAP_SHINESTRENGTH", 82},
    {"MAP_SELFILLUM", 83},
    {"MAP_OPACITY", 84},
    {"MAP_FILTERCOLOR", 85},
    {"MAP_BUMP", 86},
    {"MAP_REFLECT", 87},
    {"MAP_REFRACT", 88},
    {"MAP_NAME", 57},
    {"MAP_CLASS", 58},
    {"MAP_SUBNO", 59},
    {"MAP_AMOUNT", 60},
    {"BITMAP", 61},
    {"MAP_TYPE", 62},
    {"UVW_U_OFFSET", 63},
    {"UVW_V_OFFSET", 64},
    {"UVW_U_TILING", 65},
    {"UVW_V_TILING", 66},
    {"UVW_ANGLE", 67},
    {"UVW_BLUR", 68},
    {"UVW_BLUR_OFFSET", 69},
    {"UVW_NOUSE_AMT", 70},
    {"UVW_NOISE_SIZE", 71},
    {"UVW_NOISE_LEVEL", 72},
    {"UVW_NOISE_PHASE", 73},
    {"BITMAP_FILTER", 74},
    {"MESH_SMOOTHING", 75},
    {"MESH_MTLID", 76},
    {"MATERIAL_REF", 77},
};
// Position and Kind agree up to MAP_DIFFUSE at 56. The eleven map kinds 78 to 88 then stand at
// positions 57 to 67, and the material parsers count on this to get from a kind back to its text.
// An entry inserted before or among them would shift those names.
static_assert(std::size(cKeywords) == 89);

// The map kinds in the order the texture and lightmap settings index them.
const std::string_view cMapKinds[] = {"MAP_GENERIC",     "MAP_AMBIENT",       "MAP_DIFFUSE",   "MAP_SPECULAR",
                                      "MAP_SHINE",       "MAP_SHINESTRENGTH", "MAP_SELFILLUM", "MAP_OPACITY",
                                      "MAP_FILTERCOLOR", "MAP_BUMP",          "MAP_REFLECT",   "MAP_REFRACT"};

// Both settings are read whenever a material or lightmap is looked up, so a change reaches later
// lookups, while materials already in a library keep what they have.
TGLASEMapSetting vTextureSetting;
TGLASEMapSetting vLightmapSetting;

// A brace counts wherever it stands in the line, since the opening one follows the keyword, as in
// "*MESH {".
bool IsBlockStart(std::string_view line)
{
    return line.find('{') != std::string_view::npos;
}

bool IsBlockEnd(std::string_view line)
{
    return line.find('}') != std::string_view::npos;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The word of s from pos on, blanks and tabs before it skipped; pos moves past it.
std::string_view WordAt(std::string_view s, size_t& pos)
{
    while (pos < s.size() && IsBlank(s[pos]))
        ++pos;
    const size_t start = pos;
    while (pos < s.size() && !IsBlank(s[pos]))
        ++pos;
    // At the end of the text start equals s.size(), which substr accepts. The result is an empty
    // word, and WordsOf takes that as its end.
    return s.substr(start, pos - start);
}

// The words of a line between blanks and tabs.
void WordsOf(std::string_view line, std::vector<std::string_view>& words)
{
    // The vector is cleared and filled again, so its storage serves line after line. The words are
    // views into the line and hold no text of their own.
    words.clear();
    size_t pos = 0;
    for (std::string_view w = WordAt(line, pos); !w.empty(); w = WordAt(line, pos))
        words.push_back(w);
}

// The clamp comes before the cast because a number in the file may lie outside 32 bits: 5000000000
// becomes INT32_MAX and does not wrap round.
int32_t RoundedInt(float value)
{
    return static_cast<int32_t>(std::clamp<int64_t>(Round(value), INT32_MIN, INT32_MAX));
}

// Declared ahead because the readers need it before its definition. The unnamed namespace reopened
// near the end is the same one, so both name a single function.
float NumberOf(std::string_view word);

float WordNumber(std::string_view word)
{
    return NumberOf(word);
}

// A number of the common shape, [-]digits[.digits], converted as the general conversion would: that gives the same
// value for it, and its retries with the other separator could give nothing else.
bool PlainNumber(std::string_view word, double& value)
{
    // With another decimal separator the general conversion may read a point differently, so this
    // short cut would no longer give the same value.
    if (FormatSettings.DecimalSeparator != '.' || word.empty())
        return false;
    // This pass only checks the shape and counts digits on both sides of the point. "5." and ".5"
    // pass with one digit each; "-" has none, and "1e5" stops at the e, so both are left to the
    // general conversion.
    size_t i = word[0] == '-' ? 1 : 0;
    size_t digits = 0;
    while (i < word.size() && word[i] >= '0' && word[i] <= '9')
        ++i, ++digits;
    if (i < word.size() && word[i] == '.')
        for (++i; i < word.size() && word[i] >= '0' && word[i] <= '9'; ++i)
            ++digits;
    if (digits == 0 || i != word.size())
        return false;
    // Up to 15 digits are exact in a double and so is a power of ten up to 1e22: one division rounds correctly.
    static constexpr double cPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    // "-12.50" has four digits: the mantissa grows to 1250, two of its digits are counted as
    // fraction, and 1250 / 100 with the sign put back gives -12.5. The fraction count is at most
    // 15 here, so it stays inside cPowers.
    if (digits <= 15) {
        uint64_t mantissa = 0;
        size_t fraction = 0;
        bool inFraction = false;
        for (size_t k = word[0] == '-' ? 1 : 0; k < word.size(); ++k) {
            if (word[k] == '.') {
                inFraction = true;
                continue;
            }
            mantissa = mantissa * 10 + static_cast<uint64_t>(word[k] - '0');
            fraction += inFraction ? 1 : 0;
        }
        value = static_cast<double>(mantissa) / cPowers[fraction];
        // The sign goes on last because the mantissa is unsigned.
        if (word[0] == '-')
            value = -value;
        return true;
    }
    // Longer numbers could lose digits in the mantissa, so the library rounds them. The whole word
    // has to be used up; a number out of range fails here and goes on to the general conversion.
    const auto result = std::from_chars(word.data(), word.data() + word.size(), value);
    return result.ec == std::errc() && result.ptr == word.data() + word.size();
}

// The keywords as a tree of their letters, for finding every keyword of a line in one pass.
// The keywords as one automaton over the letters, digits and "_": from each state every character leads on, to
// the longest keyword prefix that ends the text read so far, so that one pass over a line meets every keyword that
// occurs in it, wherever it starts; Best holds the highest table position among the keywords ending there.
struct TKeywordTrie {
    // 26 capitals, 10 digits and the underscore, numbered by Letter as 0 to 25, 26 to 35 and 36.
    static constexpr int cLetters = 37;
    struct TNode {
        // While the tree is built 0 means "no child yet", which works because the root is never a
        // child. Once the automaton is complete 0 is a real target: back to the root, with no
        // keyword begun.
        std::array<int16_t, cLetters> Next{};
        // Table position of the keyword that ends exactly in this state, or -1 when the state is
        // only a prefix.
        int16_t Entry = -1;
        int16_t Best = -1;
    };
    // States refer to each other by index, not by pointer, because the vector moves its elements
    // as it grows.
    std::vector<TNode> Nodes;

    // Small letters give -1 like blanks and punctuation, so matching is case sensitive.
    static int Letter(char c)
    {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= '0' && c <= '9')
            return 26 + (c - '0');
        return c == '_' ? 36 : -1;
    }

    TKeywordTrie() : Nodes(1)
    {
        for (size_t k = 0; k < std::size(cKeywords); ++k) {
            size_t node = 0;
            for (char c : cKeywords[k].Text) {
                // The result is used as an index without a check: a keyword in the table may hold
                // only capitals, digits and underscores, as -1 would point far outside Next.
                const auto letter = static_cast<size_t>(Letter(c));
                if (Nodes[node].Next[letter] == 0) {
                    // The current size is the index the next emplace_back will fill, so the link
                    // is set first and the state added right after.
                    Nodes[node].Next[letter] = static_cast<int16_t>(Nodes.size());
                    Nodes.emplace_back();
                }
                node = static_cast<size_t>(Nodes[node].Next[letter]);
            }
            Nodes[node].Entry = static_cast<int16_t>(k);
        }
        // Breadth first: a state's fallback (the longest proper suffix that is a prefix) is settled before it.
        std::vector<int16_t> fallback(Nodes.size(), 0);
        // The vector serves as a queue: head moves on while children are appended, so states come
        // out in order of depth. No state is added in this phase, which keeps references into
        // Nodes valid.
        std::vector<int16_t> queue;
        queue.reserve(Nodes.size());
        Nodes[0].Best = Nodes[0].Entry;
        for (int letter = 0; letter < cLetters; ++letter)
            if (const int16_t child = Nodes[0].Next[static_cast<size_t>(letter)]; child != 0)
                queue.push_back(child);
        for (size_t head = 0; head < queue.size(); ++head) {
            const int16_t node = queue[head];
            TNode& n = Nodes[static_cast<size_t>(node)];
            // A shorter keyword may end at the same character. In the state for SUBMATERIAL the
            // fallback is the state for MATERIAL, so Best is the larger of 50 and 37. The
            // fallback's own Best already covers still shorter endings.
            n.Best = std::max(n.Entry, Nodes[static_cast<size_t>(fallback[static_cast<size_t>(node)])].Best);
            for (int letter = 0; letter < cLetters; ++letter) {
                const auto l = static_cast<size_t>(letter);
                // The fallback is less deep and was handled earlier, so its row is already
                // complete and via is a final target.
                const int16_t via = Nodes[static_cast<size_t>(fallback[static_cast<size_t>(node)])].Next[l];
                int16_t& child = Nodes[static_cast<size_t>(node)].Next[l];
                if (child != 0) {
                    // The child's longest proper suffix is the node's fallback extended by the
                    // same letter, which is where via leads.
                    fallback[static_cast<size_t>(child)] = via;
                    queue.push_back(child);
                } else {
                    // A missing edge borrows the fallback's, so matching never has to step back.
                    // After SUBMATERIAL an underscore leads to the state for "MATERIAL_", as if
                    // the line had started at the M.
                    child = via;
                }
            }
        }
    }
};

// Built on the first call and only read afterwards; building it for each line would cost far more
// than the search itself.
const TKeywordTrie& KeywordTrie()
{
    static const TKeywordTrie trie;
    return trie;
}

// One reader serves one load. It holds the lines and the parsed materials until the load ends,
// while meshes and library materials go to the file's owner and outlive it.
class TASEReader {
public:
    TASEReader(TGLASEVectorFile& file, TStream& stream) : file_(file), lines_(stream) {}
    void Read();

private:
    std::string_view Line(int i) const { return lines_.Line(i); }
    int Kind(int i) const { return ASEKeywordOf(Line(i)); }
    // Passes line i, with its block when it opens one.
    void Skip(int& i) const;
    // The value after the line's keyword, as a number.
    float Value(int i) const;
    std::string Quoted(int i) const;
    // firstWord counts from the keyword as word 0: it is 1 for "*KEY x y z" and 2 when an index
    // comes before the numbers.
    TAffineVector Triple(int i, size_t firstWord) const;
    // An indexed triple: "*KEY index x y z".
    int32_t IndexedTriple(int i, TAffineVector& v) const;
    // Takes the line index counted from 0 and reports it counted from 1. RaiseInvalidFile must not
    // return, since this method is declared never to do so.
    [[noreturn]] void Invalid(const std::string& what, int64_t value, int i) const
    {
        RaiseInvalidFile(cFormat,
                         what + " " + std::to_string(value) + " out of range (line " + std::to_string(i + 1) + ")");
    }

    void ParseMaterialList(int& i);
    void ParseMaterial(int& i, TGLASEMaterial& material);
    void ParseSubMaterial(int& i, TGLASESubMaterial& sub);
    void ParseMap(int& i, TGLASEMaterialTextureMap& map);
    void ParseGeomObject(int& i);
    void ParseMesh(int& i, TGLASEMeshObject& ase);
    void ParseVertexList(int& i, TAffineVectorList* list, const char* message);
    void ParseFaceList(int& i, TGLASEMeshObject& ase);
    void ParseNormals(int& i, TGLASEMeshObject& ase);
    void ParseTFaceList(int& i, TGLASEMeshObject& ase);
    void ParseChannel(int& i, TGLASEMeshObject& ase);
    void Build(const TGLASEMeshObject& ase, TMeshObject* mesh);
    std::string GroupName(int32_t m, int32_t s) const;
    TFGVertexIndexList* FaceGroup(TMeshObject* mesh, int32_t m, int32_t s);
    const TGLASEMaterialTextureMap* FindMap(const TGLASEMaterial& material, const TGLASEMapSetting& setting) const;
    // Into a material just made for it, which goes again when the error passes on.
    void LoadTexture(TGLLibMaterial* material, const std::string& bitmap) const;
    std::string MaterialFor(int32_t m, int32_t s);
    int LightmapFor(int32_t m, int32_t s);

    TGLASEVectorFile& file_;
    const TTextLines lines_;
    // The position in this list is the number that MATERIAL_REF gives, so every MATERIAL block
    // adds an entry, even one without usable content.
    TGLASEMaterialList materials_;
    // The group FaceGroup returned last, kept because successive faces tend to ask for the same
    // one. It points into the mesh being built and owns nothing.
    TFGVertexIndexList* lastGroup_ = nullptr;
    // Scratch space for the words of one line, overwritten by the next Triple or WordsOf call. It
    // is mutable because the const readers fill it.
    mutable std::vector<std::string_view> words_;
};

// A line without an opening brace is passed alone. Otherwise the depth starts at 1 for that brace:
// a nested block raises it to 2, its end brings it back to 1, and the next end gives 0 and stops
// behind the block. If the lines run out first, the index rests at the count and the callers'
// loops end too.
void TASEReader::Skip(int& i) const
{
    if (!IsBlockStart(Line(i))) {
        ++i;
        return;
    }
    // Counted, not recursive: nesting depth comes from the file.
    int64_t depth = 1;
    ++i;
    while (i < lines_.Count()) {
        const std::string_view line = Line(i++);
        if (IsBlockEnd(line)) {
            if (--depth == 0)
                return;
        } else if (IsBlockStart(line)) {
            ++depth;
        }
    }
}

// The first call to WordAt only moves past the keyword; the second gives the value. When there is
// none, an empty word goes to the conversion.
float TASEReader::Value(int i) const
{
    const std::string_view line = Line(i);
    size_t pos = 0;
    WordAt(line, pos);
    return WordNumber(WordAt(line, pos));
}

// The text runs from behind the first quote to before the last character of the line, which is
// taken as the closing quote. For a line that ends in "ab" this leaves ab, and quotes further
// inside are kept. Without a quote, or with one as the last character, the result is empty.
std::string TASEReader::Quoted(int i) const
{
    const std::string_view line = Line(i);
    const size_t quote = line.find('"');
    if (quote == std::string_view::npos || quote + 1 >= line.size())
        return {};
    return std::string(line.substr(quote + 1, line.size() - quote - 2));
}

TAffineVector TASEReader::Triple(int i, size_t firstWord) const
{
    WordsOf(Line(i), words_);
    TAffineVector v{};
    // Words missing at the end of the line count as 0, so a short line still gives a full triple.
    for (size_t k = 0; k < 3; ++k)
        v[static_cast<int>(k)] = firstWord + k < words_.size() ? WordNumber(words_[firstWord + k]) : 0;
    return v;
}

int32_t TASEReader::IndexedTriple(int i, TAffineVector& v) const
{
    // Triple has to run first, because it fills words_, from which the index at word 1 is then
    // taken.
    v = Triple(i, 2);
    return words_.size() > 1 ? RoundedInt(WordNumber(words_[1])) : 0;
}

void TASEReader::Read()
{
    int i = 0;
    while (i < lines_.Count()) {
        switch (Kind(i)) {
        case kGeomObject:
            ParseGeomObject(i);
            break;
        case kMaterialList:
            ParseMaterialList(i);
            break;
        // These lines are stepped over singly and not given to Skip: a brace in the text of a
        // comment would make Skip take it for the start of a block and swallow what follows.
        case kComment:
        case kPropMotionBlur:
        case kPropCastShadow:
        case kPropRecvShadow:
            ++i;
            break;
        default:
            Skip(i);
            break;
        }
    }
}

void TASEReader::ParseMaterialList(int& i)
{
    ++i;
    while (i < lines_.Count() && !IsBlockEnd(Line(i))) {
        if (Kind(i) == kMaterial) {
            // The material is added before it is parsed, and the list holds it by pointer, so its
            // address stays the same as the list grows.
            materials_.push_back(std::make_unique<TGLASEMaterial>());
            ParseMaterial(i, *materials_.back());
        } else {
            Skip(i);
        }
    }
    ++i;
}

// Lines that hold one value break out of the switch and share the step at the bottom of the loop.
// The branches that call another parser or Skip have the index moved already and use continue,
// since a second step would lose a line.
void TASEReader::ParseMaterial(int& i, TGLASEMaterial& material)
{
    ++i;
    while (i < lines_.Count() && !IsBlockEnd(Line(i))) {
        const int kind = Kind(i);
        switch (kind) {
        case kMaterialName:
            material.Name = Quoted(i);
            break;
        case kMaterialAmbient:
            material.Ambient = Triple(i, 1);
            break;
        case kMaterialDiffuse:
            material.Diffuse = Triple(i, 1);
            break;
        case kMaterialSpecular:
            material.Specular = Triple(i, 1);
            break;
        case kMaterialShine:
            material.Shine = Value(i);
            break;
        case kMaterialShineStrength:
            material.ShineStrength = Value(i);
            break;
        case kMaterialTransparency:
            material.Transparency = Value(i);
            break;
        case kMaterialWireSize:
            material.WireSize = Value(i);
            break;
        case kSubMaterial:
            material.SubMaterials.emplace_back();
            // The reference to the last entry stays valid during the call, because
            // ParseSubMaterial adds nothing to this list.
            ParseSubMaterial(i, material.SubMaterials.back());
            continue;
        default:
            if (kind == kMapDiffuse || (kind >= kMapAmbient && kind <= kMapRefract)) {
                TGLASEMaterialTextureMap& map = material.TextureMaps.emplace_back();
                // Turns the kind back into its keyword, which FindMap compares later. MAP_DIFFUSE
                // stands at its own number, 56; for the others 86, for example, gives 86 - 78 + 57
                // = 65, the position of MAP_BUMP.
                map.Kind = std::string(cKeywords[kind == kMapDiffuse ? kMapDiffuse : kind - kMapAmbient + 57].Text);
                ParseMap(i, map);
            } else {
                Skip(i);
            }
            continue;
        }
        ++i;
    }
    ++i;
}

// Works like ParseMaterial, with self-illumination as an extra value. A SUBMATERIAL nested in here
// has no case of its own and is skipped with its whole block.
void TASEReader::ParseSubMaterial(int& i, TGLASESubMaterial& sub)
{
    ++i;
    while (i < lines_.Count() && !IsBlockEnd(Line(i))) {
        const int kind = Kind(i);
        switch (kind) {
        case kMaterialName:
            sub.Name = Quoted(i);
            break;
        case kMaterialAmbient:
            sub.Ambient = Triple(i, 1);
            break;
        case kMaterialDiffuse:
            sub.Diffuse = Triple(i, 1);
            break;
        case kMaterialSpecular:
            sub.Specular = Triple(i, 1);
            break;
        case kMaterialShine:
            sub.Shine = Value(i);
            break;
        case kMaterialShineStrength:
            sub.ShineStrength = Value(i);
            break;
        case kMaterialTransparency:
            sub.Transparency = Value(i);
            break;
        case kMaterialWireSize:
            sub.WireSize = Value(i);
            break;
        case kMaterialSelfIllum:
            sub.SelfIllumination = Value(i);
            break;
        default:
            if (kind == kMapDiffuse || (kind >= kMapAmbient && kind <= kMapRefract)) {
                TGLASEMaterialTextureMap& map = sub.TextureMaps.emplace_back();
                map.Kind = std::string(cKeywords[kind == kMapDiffuse ? kMapDiffuse : kind - kMapAmbient + 57].Text);
                ParseMap(i, map);
            } else {
                Skip(i);
            }
            continue;
        }
        ++i;
    }
    ++i;
}

void TASEReader::ParseMap(int& i, TGLASEMaterialTextureMap& map)
{
    ++i;
    while (i < lines_.Count() && !IsBlockEnd(Line(i))) {
        switch (Kind(i)) {
        case kMapName:
            map.Name = Quoted(i);
            break;
        case kMapClass:
            map.MapClass = Quoted(i);
            break;
        case kBitmap:
            map.Bitmap = Quoted(i);
            break;
        case kMapSubNo:
            // Whole numbers are read as floats as well and then rounded, so "1.0" serves as 1.
            map.No = RoundedInt(Value(i));
            break;
        case kNoiseLevel:
            map.NoiseLevel = RoundedInt(Value(i));
            break;
        case kMapAmount:
            map.Amount = Value(i);
            break;
        case kUOffset:
            map.UOffset = Value(i);
            break;
        case kVOffset:
            map.VOffset = Value(i);
            break;
        case kUTiling:
            map.UTiling = Value(i);
            break;
        case kVTiling:
            map.VTiling = Value(i);
            break;
        case kAngle:
            map.Angle = Value(i);
            break;
        case kBlur:
            map.Blur = Value(i);
            break;
        case kBlurOffset:
            map.BlurOffset = Value(i);
            break;
        case kNoiseAmount:
            map.NoiseAmount = Value(i);
            break;
        case kNoiseSize:
            map.NoiseSize = Value(i);
            break;
        case kNoisePhase:
            map.NoisePhase = Value(i);
            break;
        default:
            Skip(i);
            continue;
        }
        ++i;
    }
    ++i;
}

// The mesh is created before its block is read, so NODE_NAME can be stored in it directly. The
// geometry waits in ase, since MATERIAL_REF may follow the MESH block and the face groups need it.
void TASEReader::ParseGeomObject(int& i)
{
    TGLASEMeshObject ase;
    TMeshObject* mesh = TMeshObject::CreateOwned(file_.Owner()->MeshObjects());
    ++i;
    while (i < lines_.Count() && !IsBlockEnd(Line(i))) {
        switch (Kind(i)) {
        case kNodeName:
            mesh->SetName(Quoted(i));
            ++i;
            break;
        case kMesh:
            ParseMesh(i, ase);
            break;
        case kMaterialRef:
            ase.MaterialRef = RoundedInt(Value(i));
            ++i;
            break;
        default:
            // NODE_TM and its lines place the node; the mesh keeps the file's coordinates.
            Skip(i);
            break;
        }
    }
    ++i;
    Build(ase, mesh);
}

void TASEReader::ParseMesh(int& i, TGLASEMeshObject& ase)
{
    ++i;
    while (i < lines_.Count() && !IsBlockEnd(Line(i))) {
        switch (Kind(i)) {
        case kMeshVertexList:
            ParseVertexList(i, ase.Vertices(), "unexpeted unsorted vertices");
            break;
        case kMeshFaceList:
            ParseFaceList(i, ase);
            break;
        case kMeshNormals:
            ParseNormals(i, ase);
            break;
        case kMeshTVertList:
            // Each list of texture vertices opens a new channel. The first becomes the texture
            // coordinates in Build and the second the lightmap coordinates.
            ParseVertexList(i, ase.AddChannel(), "unexpected unsorted texture coordinates");
            break;
        case kMeshTFaceList:
            ParseTFaceList(i, ase);
            break;
        case kMeshMappingChannel:
            ParseChannel(i, ase);
            break;
        default:
            Skip(i);
            break;
        }
    }
    ++i;
}

// Channels found here are appended to the same list as those directly in the mesh block. The
// number on the channel's own line is not read; the order in the file alone decides.
void TASEReader::ParseChannel(int& i, TGLASEMeshObject& ase)
{
    ++i;
    while (i < lines_.Count() && !IsBlockEnd(Line(i))) {
        switch (Kind(i)) {
        case kMeshTVertList:
            ParseVertexList(i, ase.AddChannel(), "unexpected unsorted texture coordinates");
            break;
        case kMeshTFaceList:
            ParseTFaceList(i, ase);
            break;
        default:
            Skip(i);
            break;
        }
    }
    ++i;
}

void TASEReader::ParseVertexList(int& i, TAffineVectorList* list, const char* message)
{
    ++i;
    while (i < lines_.Count() && !IsBlockEnd(Line(i))) {
        TAffineVector v;
        const int32_t index = IndexedTriple(i, v);
        GrowFor(list, 1);
        list->Add(v);
        // Faces refer to vertices by position in the list, so the index in the file has to match
        // the place just filled: the first line must say 0, the next 1.
        Assert(index == list->Count() - 1, message);
        ++i;
    }
    ++i;
}

// The words of a line have fixed places, as in "*MESH_FACE 0: A: 0 B: 1 C: 2": the number is word
// 1 and the corners are words 3, 5 and 7. What follows from word 8 on is searched by name, because
// the smoothing groups may be absent.
void TASEReader::ParseFaceList(int& i, TGLASEMeshObject& ase)
{
    ++i;
    TGLASEFaceList& faces = ase.Faces();
    while (i < lines_.Count() && !IsBlockEnd(Line(i))) {
        WordsOf(Line(i), words_);
        auto word = [&](size_t k) { return k < words_.size() ? words_[k] : std::string_view(); };
        std::string_view number = word(1);
        if (!number.empty())
            number.remove_suffix(1);
        // The face number ends in a colon, which is cut off above because "0:" is no number.
        // Normals and texture faces find their face by this number, so it must equal the position.
        Assert(RoundedInt(WordNumber(number)) == faces.Count(), "unexpexted unsorted faces");
        TGLASEFace& face = faces.Add();
        // Counted from 1, so that Build can still name the line when an index proves wrong; it
        // takes 1 off again for Invalid.
        face.Line = i + 1;
        face.A = RoundedInt(WordNumber(word(3)));
        face.B = RoundedInt(WordNumber(word(5)));
        face.C = RoundedInt(WordNumber(word(7)));
        for (size_t k = 8; k < words_.size(); ++k) {
            // A face in no smoothing group has the next keyword straight after this one. The test
            // for "*" keeps that keyword from being read as a group.
            if (words_[k].find("MESH_SMOOTHING") != std::string_view::npos && k + 1 < words_.size() &&
                words_[k + 1].find('*') == std::string_view::npos) {
                const std::string_view groups = words_[k + 1];
                size_t start = 0;
                // For "1,3" the pieces start at 0 and 2, and start then becomes 4, past the size
                // of 3, which ends the loop. Groups beyond the room in Smoothing are dropped.
                while (start <= groups.size() && face.SmoothingCount < static_cast<int>(face.Smoothing.size())) {
                    size_t comma = groups.find(',', start);
                    if (comma == std::string_view::npos)
                        comma = groups.size();
                    face.Smoothing[static_cast<size_t>(face.SmoothingCount++)] =
                        RoundedInt(WordNumber(groups.substr(start, comma - start)));
                    start = comma + 1;
                }
            } else if (words_[k].find("MESH_MTLID") != std::string_view::npos) {
                face.SubMaterial = RoundedInt(WordNumber(word(k + 1)));
            }
        }
        ++i;
    }
    ++i;
}

// The faces must have been read already: the count bounds the index, and the corners are compared
// with A, B and C. One face normal is followed by the normals of its corners in that order.
void TASEReader::ParseNormals(int& i, TGLASEMeshObject& ase)
{
    ase.HasNormals = true;
    ++i;
    TGLASEFace* face = nullptr;
    // With corner at 3 and no face set, a vertex normal that comes before any face normal fails
    // the assertion below.
    int corner = 3;
    while (i < lines_.Count() && !IsBlockEnd(Line(i))) {
        const int kind = Kind(i);
        if (kind == kMeshFaceNormal) {
            TAffineVector v;
            const int32_t index = IndexedTriple(i, v);
            if (index < 0 || index >= ase.Faces().Count())
                Invalid("normal face", index, i);
            face = &ase.Faces()[index];
            face->Normal = v;
            corner = 0;
        } else if (kind == kMeshVertexNormal) {
            Assert(face != nullptr && corner < 3);
            TAffineVector v;
            const int32_t index = IndexedTriple(i, v);
            // The file repeats the vertex index of each corner. Comparing it shows that the normal
            // is stored for the right corner, which the order of lines alone would not prove.
            const int32_t expected[3] = {face->A, face->B, face->C};
            Assert(index == expected[corner]);
            face->VertexNormals[static_cast<size_t>(corner++)] = v;
        }
        ++i;
    }
    ++i;
}

// The n-th list of texture faces belongs to the n-th list of texture vertices: each pass adds one
// entry to a face, in the slot given by its ChannelCount. A line such as "*MESH_TFACE 4 7 8 9"
// gives face 4 the texture vertices 7, 8 and 9.
void TASEReader::ParseTFaceList(int& i, TGLASEMeshObject& ase)
{
    ++i;
    while (i < lines_.Count() && !IsBlockEnd(Line(i))) {
        TAffineVector v;
        const int32_t index = IndexedTriple(i, v);
        if (index < 0 || index >= ase.Faces().Count())
            Invalid("texture face", index, i);
        TGLASEFace& face = ase.Faces()[index];
        Assert(face.ChannelCount < cASEMaxTextureChannels, "texture channels count maximum reached");
        face.TextureIndices[static_cast<size_t>(face.ChannelCount++)] = {RoundedInt(v[0]), RoundedInt(v[1]),
                                                                         RoundedInt(v[2])};
        ++i;
    }
    ++i;
}

void TASEReader::Build(const TGLASEMeshObject& ase, TMeshObject* mesh)
{
    // The group remembered from the mesh before must be forgotten. With the same material name
    // FaceGroup would return it, and the indices of this mesh would land in the other one.
    lastGroup_ = nullptr;
    const TGLASEFaceList& faces = const_cast<TGLASEMeshObject&>(ase).Faces();
    const int vertexCount = ase.Vertices()->Count();
    // Vertex indices can only be checked now that all lists are read. Doing it before anything is
    // filled lets both branches below index the vertices without further tests.
    for (int c = 0; c < faces.Count(); ++c) {
        const TGLASEFace& face = faces[c];
        for (int32_t v : {face.A, face.B, face.C})
            if (v < 0 || v >= vertexCount)
                Invalid("vertex index", v, face.Line - 1);
    }
    const bool hasTexture = ase.ChannelCount() > 0;
    const bool hasLightmap = ase.ChannelCount() > 1;
    TIntegerList indices;
    mesh->SetMode(momFaceGroups);
    // Normals and texture coordinates belong to a face's corner, so a vertex shared by two faces
    // may need different ones. Each corner therefore gets its own vertex: face 2 uses 6, 7 and 8.
    // With neither present, the other branch keeps the shared vertices and the file's indices.
    if (ase.HasNormals || hasTexture) {
        const int corners = faces.Count() * 3;
        mesh->Vertices()->SetCapacity(corners);
        indices.SetCapacity(corners);
        if (ase.HasNormals)
            mesh->Normals()->SetCapacity(corners);
        if (hasTexture)
            mesh->TexCoords()->SetCapacity(corners);
        if (hasLightmap)
            mesh->LightMapTexCoords()->SetCapacity(corners);
        const TAffineVectorList& vertices = *ase.Vertices();
        for (int c = 0; c < faces.Count(); ++c) {
            const TGLASEFace& face = faces[c];
            TFGVertexIndexList* group = FaceGroup(mesh, ase.MaterialRef, 0);
            mesh->Vertices()->Add(vertices[face.A]);
            mesh->Vertices()->Add(vertices[face.B]);
            mesh->Vertices()->Add(vertices[face.C]);
            if (ase.HasNormals)
                for (const TAffineVector& n : face.VertexNormals)
                    mesh->Normals()->Add(n);
            if (hasTexture) {
                // Shows that each channel of the mesh has given this face its three indices, so
                // entries 0 and 1 of TextureIndices read below were really filled.
                Assert(face.ChannelCount == ase.ChannelCount());
                const TAffineVectorList& channel = *ase.Channel(0);
                for (int32_t t : face.TextureIndices[0]) {
                    if (t < 0 || t >= channel.Count())
                        Invalid("texture vertex", t, face.Line - 1);
                    mesh->TexCoords()->Add(channel[t]);
                }
            }
            if (hasLightmap) {
                const TAffineVectorList& channel = *ase.Channel(1);
                for (int32_t t : face.TextureIndices[1]) {
                    if (t < 0 || t >= channel.Count())
                        Invalid("lightmap texture vertex", t, face.Line - 1);
                    // A lightmap uses two coordinates, so the third from the file is replaced by
                    // 0.
                    mesh->LightMapTexCoords()->Add(channel[t][0], channel[t][1], 0.0f);
                }
            }
            for (int k = 0; k < 3; ++k) {
                group->VertexIndices()->Add(3 * c + k);
                indices.Add(3 * c + k);
            }
        }
    } else {
        mesh->Vertices()->Assign(ase.Vertices());
        TFGVertexIndexList* group = TFGVertexIndexList::CreateOwned(mesh->FaceGroups());
        group->VertexIndices()->SetCapacity(faces.Count() * 3);
        indices.SetCapacity(faces.Count() * 3);
        for (int c = 0; c < faces.Count(); ++c) {
            const TGLASEFace& face = faces[c];
            for (int32_t v : {face.A, face.B, face.C}) {
                group->VertexIndices()->Add(v);
                indices.Add(v);
            }
        }
    }
    // Normals missing from the file are computed from the triangles. The indices gathered in
    // either branch match the vertices that branch stored.
    if (!ase.HasNormals)
        mesh->BuildNormals(&indices, momTriangles);
}

// Joins name and both numbers, so material 2 called Wood with 0 gives "Wood20"; the position keeps
// two materials of the same name apart. A negative reference means no material and gives an empty
// name.
std::string TASEReader::GroupName(int32_t m, int32_t s) const
{
    if (m < 0)
        return {};
    Assert(m < static_cast<int32_t>(materials_.size()));
    return materials_[static_cast<size_t>(m)]->Name + std::to_string(m) + std::to_string(s);
}

// Groups are recognised by their material name: first the one used last, then those of the mesh. A
// new group gets its material and lightmap only for a reference of 0 or more, which MaterialFor
// and LightmapFor need as they index the material list.
TFGVertexIndexList* TASEReader::FaceGroup(TMeshObject* mesh, int32_t m, int32_t s)
{
    const std::string name = GroupName(m, s);
    if (lastGroup_ != nullptr && lastGroup_->MaterialName() == name)
        return lastGroup_;
    TFaceGroups* groups = mesh->FaceGroups();
    for (int g = 0; g < groups->Count(); ++g)
        if (groups->Items(g)->MaterialName() == name)
            return lastGroup_ = static_cast<TFGVertexIndexList*>(groups->Items(g));
    TFGVertexIndexList* group = TFGVertexIndexList::CreateOwned(groups);
    if (m >= 0) {
        group->SetMaterialName(MaterialFor(m, s));
        group->SetLightMapIndex(LightmapFor(m, s));
    }
    return lastGroup_ = group;
}

// A sub-material of -1 selects the maps of the material itself, and 0 or more those of that
// sub-material. Settings out of range find nothing instead of failing. Of several maps of the same
// kind the first counts, and the pointer stays valid as long as the material.
const TGLASEMaterialTextureMap* TASEReader::FindMap(const TGLASEMaterial& material,
                                                    const TGLASEMapSetting& setting) const
{
    if (setting.MapKind < 0 || setting.MapKind >= static_cast<int>(std::size(cMapKinds)))
        return nullptr;
    const TGLASEMaterialTextureMaps* maps = nullptr;
    if (setting.SubMaterial == -1)
        maps = &material.TextureMaps;
    else if (setting.SubMaterial >= 0 && setting.SubMaterial < material.SubMaterialCount())
        maps = &material.SubMaterials[static_cast<size_t>(setting.SubMaterial)].TextureMaps;
    if (maps == nullptr)
        return nullptr;
    for (const TGLASEMaterialTextureMap& map : *maps)
        if (map.Kind == cMapKinds[setting.MapKind])
            return &map;
    return nullptr;
}

void TASEReader::LoadTexture(TGLLibMaterial* material, const std::string& bitmap) const
{
    try {
        TGLTexture* texture = material->Material()->Texture();
        texture->Image()->LoadFromFile(bitmap);
        // Reached only when the image has loaded. If missing textures are ignored, the material
        // stays in the library with its colours and its texture settings are not touched.
        texture->SetDisabled(false);
        texture->SetTextureMode(tmModulate);
    } catch (const ETexture&) {
        if (!file_.Owner()->IgnoreMissingTextures()) {
            // The material was made for this texture: left in its library, a later load would take it as done.
            delete material;
            throw;
        }
    }
}

std::string TASEReader::MaterialFor(int32_t m, int32_t s)
{
    const TGLASEMaterial& ase = *materials_[static_cast<size_t>(m)];
    TGLMaterialLibrary* library = file_.Owner()->MaterialLibrary();
    if (library == nullptr)
        return {};
    const std::string name = GroupName(m, s);
    // An existing material of this name is used as it is, so several meshes share it and changes
    // made to it in the library are kept.
    if (library->Materials()->GetLibMaterialByName(name) != nullptr)
        return name;
    TGLLibMaterial* material = library->Materials()->Add();
    material->SetName(name);
    TGLFaceProperties* front = material->Material()->FrontProperties();
    front->Ambient()->SetColor(TColorVector{ase.Ambient[0], ase.Ambient[1], ase.Ambient[2], 1});
    front->Diffuse()->SetColor(TColorVector{ase.Diffuse[0], ase.Diffuse[1], ase.Diffuse[2], 1});
    // A higher shine weakens the specular colour: with Shine 0.25 a component of 0.8 becomes 0.8 *
    // 0.75 = 0.6.
    const float keep = 1 - ase.Shine;
    front->Specular()->SetColor(
        TColorVector{ase.Specular[0] * keep, ase.Specular[1] * keep, ase.Specular[2] * keep, 1});
    // ShineStrength runs the other way too: 0.25 gives 0.75 * 128 = 96, and 1 gives 0. A strength
    // above 1 would turn negative and is held at 0.
    front->SetShininess(static_cast<int>(std::clamp<int64_t>(Round((1 - ase.ShineStrength) * 128), 0, INT32_MAX)));
    const TGLASEMaterialTextureMap* map = FindMap(ase, vTextureSetting);
    if (map != nullptr) {
        const std::string bitmap(TrimView(map->Bitmap));
        if (!bitmap.empty())
            LoadTexture(material, bitmap);
    }
    return name;
}

// Gives the position of the lightmap in its library, or -1 when there is no library, no matching
// map or no file name in it. The lightmap shares its name with the surface material but lies in a
// separate library.
int TASEReader::LightmapFor(int32_t m, int32_t s)
{
    TGLMaterialLibrary* library = file_.Owner()->LightmapLibrary();
    if (library == nullptr)
        return -1;
    const TGLASEMaterialTextureMap* map = FindMap(*materials_[static_cast<size_t>(m)], vLightmapSetting);
    if (map == nullptr)
        return -1;
    const std::string bitmap(TrimView(map->Bitmap));
    if (bitmap.empty())
        return -1;
    const std::string name = GroupName(m, s);
    TGLLibMaterial* material = library->Materials()->GetLibMaterialByName(name);
    if (material == nullptr) {
        material = library->Materials()->Add();
        material->SetName(name);
        LoadTexture(material, bitmap);
    }
    // Reached only with a material that still exists: where LoadTexture deletes it, the exception
    // leaves this method as well.
    return material->Index();
}

} // namespace

TGLASEMeshObject::TGLASEMeshObject() : vertices_(std::make_unique<TAffineVectorList>()) {}

TGLASEMeshObject::~TGLASEMeshObject() = default;

// The returned list stays owned by channels_. It is held by pointer, so it does not move when
// further channels are added.
TAffineVectorList* TGLASEMeshObject::AddChannel()
{
    Assert(ChannelCount() < cASEMaxTextureChannels, "texture channels count maximum reached");
    channels_.push_back(std::make_unique<TAffineVectorList>());
    return channels_.back().get();
}

// Returns the shared setting itself and not a copy, so a caller can change which map later loads
// use.
TGLASEMapSetting& ASETextureSetting()
{
    return vTextureSetting;
}

TGLASEMapSetting& ASELightmapSetting()
{
    return vLightmapSetting;
}

// Index 2 of cMapKinds is MAP_DIFFUSE, for the texture, and index 1 is MAP_AMBIENT, for the
// lightmap; -1 takes both from the material itself and not from a sub-material.
void RegisterASESettings()
{
    vTextureSetting = {2, -1};
    vLightmapSetting = {1, -1};
}

void UnregisterASESettings()
{
    vTextureSetting = {};
    vLightmapSetting = {};
}

// Returns the Kind, or -1 for a line without any keyword. In "*MATERIAL_REF 0" the search first
// meets MATERIAL at position 37 and then MATERIAL_REF at 88; the higher one wins, and its Kind is
// 77.
int ASEKeywordOf(std::string_view line)
{
    // The entry of the highest table position found anywhere in the line: that is the first one met from the end.
    const TKeywordTrie& trie = KeywordTrie();
    int best = -1;
    int state = 0;
    for (const char c : line) {
        const int letter = TKeywordTrie::Letter(c);
        // No keyword contains such a character, so whatever was begun ends here and the search
        // starts again from the root.
        if (letter < 0) {
            state = 0;
            continue;
        }
        const TKeywordTrie::TNode& node = trie.Nodes[static_cast<size_t>(state)];
        state = node.Next[static_cast<size_t>(letter)];
        best = std::max(best, static_cast<int>(trie.Nodes[static_cast<size_t>(state)].Best));
    }
    return best < 0 ? -1 : cKeywords[best].Kind;
}

// Gives code outside this unit the same number conversion that the parsers use.
float ASENumber(const std::string& text)
{
    return NumberOf(text);
}

namespace {

// A result of 0 may mean a failed conversion, so the word is tried again with points turned into
// commas and then with commas turned into points, as in "1,5" to "1.5". A word that is no number
// in any form ends as 0.
float NumberOf(std::string_view word)
{
    double parsed;
    if (PlainNumber(word, parsed))
        return static_cast<float>(parsed);
    const std::string text(word);
    auto value = static_cast<float>(StringToFloatOrDefault(text, 0));
    if (value != 0)
        return value;
    std::string other = text;
    std::replace(other.begin(), other.end(), '.', ',');
    value = static_cast<float>(StringToFloatOrDefault(other, 0));
    if (value != 0)
        return value;
    other = text;
    std::replace(other.begin(), other.end(), ',', '.');
    return static_cast<float>(StringToFloatOrDefault(other, 0));
}

} // namespace

void TGLASEVectorFile::LoadFromStream(TStream* aStream)
{
    // The reader lives only for this call; the parsed materials go with it, after the meshes and
    // libraries have taken what they need.
    TASEReader reader(*this, *aStream);
    reader.Read();
}

} // namespace vx
