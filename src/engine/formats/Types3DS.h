// The 3DS chunk ids this reader knows by name, the in-memory chunk tree, the decoded payload of one chunk and the
// records of the 3DS database (materials, meshes, lights, cameras, keyframer settings and motions).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vx {

// Chunk ids by their 3DS names.
inline constexpr uint16_t M3D_VERSION = 0x0002;
// In the 3DS format a color sits in a child chunk of the chunk it belongs to, as three floats or
// as three bytes, so code that reads a color has to accept either form.
inline constexpr uint16_t COLOR_F = 0x0010;
inline constexpr uint16_t COLOR_24 = 0x0011;
inline constexpr uint16_t LIN_COLOR_24 = 0x0012;
inline constexpr uint16_t LIN_COLOR_F = 0x0013;
// Percentages come as child chunks in the same way, as an integer or as a float.
inline constexpr uint16_t INT_PERCENTAGE = 0x0030;
inline constexpr uint16_t FLOAT_PERCENTAGE = 0x0031;
inline constexpr uint16_t MASTER_SCALE = 0x0100;
inline constexpr uint16_t MDATA = 0x3D3D;
inline constexpr uint16_t MLIBMAGIC = 0x3DAA;
// The list is not strictly sorted: this id stands after a larger one, and DL_SPOTLIGHT after
// DL_RAYSHAD. Look for the name before adding an id.
inline constexpr uint16_t MESH_VERSION = 0x3D3E;
inline constexpr uint16_t NAMED_OBJECT = 0x4000;
inline constexpr uint16_t OBJ_HIDDEN = 0x4010;
inline constexpr uint16_t OBJ_VIS_LOFTER = 0x4011;
inline constexpr uint16_t OBJ_DOESNT_CAST = 0x4012;
inline constexpr uint16_t OBJ_MATTE = 0x4013;
inline constexpr uint16_t OBJ_FAST = 0x4014;
inline constexpr uint16_t OBJ_PROCEDURAL = 0x4015;
inline constexpr uint16_t OBJ_FROZEN = 0x4016;
inline constexpr uint16_t OBJ_DONT_RCVSHADOW = 0x4017;
inline constexpr uint16_t N_TRI_OBJECT = 0x4100;
inline constexpr uint16_t POINT_ARRAY = 0x4110;
inline constexpr uint16_t POINT_FLAG_ARRAY = 0x4111;
inline constexpr uint16_t FACE_ARRAY = 0x4120;
inline constexpr uint16_t MSH_MAT_GROUP = 0x4130;
inline constexpr uint16_t TEX_VERTS = 0x4140;
inline constexpr uint16_t SMOOTH_GROUP = 0x4150;
inline constexpr uint16_t MESH_MATRIX = 0x4160;
inline constexpr uint16_t MESH_COLOR = 0x4165;
inline constexpr uint16_t MESH_TEXTURE_INFO = 0x4170;
inline constexpr uint16_t PROC_NAME = 0x4181;
inline constexpr uint16_t PROC_DATA = 0x4182;
inline constexpr uint16_t MSH_BOXMAP = 0x4190;
inline constexpr uint16_t N_DIRECT_LIGHT = 0x4600;
inline constexpr uint16_t DL_OFF = 0x4620;
inline constexpr uint16_t DL_ATTENUATE = 0x4625;
inline constexpr uint16_t DL_RAYSHAD = 0x4627;
inline constexpr uint16_t DL_SPOTLIGHT = 0x4610;
inline constexpr uint16_t DL_SHADOWED = 0x4630;
inline constexpr uint16_t DL_LOCAL_SHADOW = 0x4640;
inline constexpr uint16_t DL_LOCAL_SHADOW2 = 0x4641;
inline constexpr uint16_t DL_SEE_CONE = 0x4650;
inline constexpr uint16_t DL_SPOT_RECTANGULAR = 0x4651;
inline constexpr uint16_t DL_SPOT_OVERSHOOT = 0x4652;
inline constexpr uint16_t DL_SPOT_PROJECTOR = 0x4653;
inline constexpr uint16_t DL_SPOT_ROLL = 0x4656;
inline constexpr uint16_t DL_SPOT_ASPECT = 0x4657;
inline constexpr uint16_t DL_RAY_BIAS = 0x4658;
inline constexpr uint16_t DL_INNER_RANGE = 0x4659;
inline constexpr uint16_t DL_OUTER_RANGE = 0x465A;
inline constexpr uint16_t DL_MULTIPLIER = 0x465B;
inline constexpr uint16_t N_CAMERA = 0x4700;
inline constexpr uint16_t CAM_SEE_CONE = 0x4710;
inline constexpr uint16_t CAM_RANGES = 0x4720;
// The outermost chunk of a 3DS file. Its two bytes are equal, so matching this id does not prove
// that the byte order is right.
inline constexpr uint16_t M3DMAGIC = 0x4D4D;
inline constexpr uint16_t XDATA_SECTION = 0x8000;
inline constexpr uint16_t XDATA_ENTRY = 0x8001;
inline constexpr uint16_t PARENT_NAME = 0x80F0;
inline constexpr uint16_t MAT_NAME = 0xA000;
inline constexpr uint16_t MAT_AMBIENT = 0xA010;
inline constexpr uint16_t MAT_DIFFUSE = 0xA020;
inline constexpr uint16_t MAT_SPECULAR = 0xA030;
inline constexpr uint16_t MAT_SHININESS = 0xA040;
inline constexpr uint16_t MAT_SHIN2PCT = 0xA041;
inline constexpr uint16_t MAT_SHIN3PCT = 0xA042;
inline constexpr uint16_t MAT_TRANSPARENCY = 0xA050;
inline constexpr uint16_t MAT_XPFALL = 0xA052;
inline constexpr uint16_t MAT_REFBLUR = 0xA053;
inline constexpr uint16_t MAT_SELF_ILLUM = 0xA080;
inline constexpr uint16_t MAT_TWO_SIDE = 0xA081;
inline constexpr uint16_t MAT_DECAL = 0xA082;
inline constexpr uint16_t MAT_ADDITIVE = 0xA083;
inline constexpr uint16_t MAT_SELF_ILPCT = 0xA084;
inline constexpr uint16_t MAT_WIRE = 0xA085;
inline constexpr uint16_t MAT_SUPERSMP = 0xA086;
inline constexpr uint16_t MAT_WIRESIZE = 0xA087;
inline constexpr uint16_t MAT_FACEMAP = 0xA088;
inline constexpr uint16_t MAT_XPFALLIN = 0xA08A;
inline constexpr uint16_t MAT_PHONGSOFT = 0xA08C;
inline constexpr uint16_t MAT_WIREABS = 0xA08E;
inline constexpr uint16_t MAT_SHADING = 0xA100;
inline constexpr uint16_t MAT_TEXMAP = 0xA200;
inline constexpr uint16_t MAT_SPECMAP = 0xA204;
inline constexpr uint16_t MAT_OPACMAP = 0xA210;
inline constexpr uint16_t MAT_REFLMAP = 0xA220;
inline constexpr uint16_t MAT_BUMPMAP = 0xA230;
inline constexpr uint16_t MAT_USE_XPFALL = 0xA240;
inline constexpr uint16_t MAT_USE_REFBLUR = 0xA250;
inline constexpr uint16_t MAT_BUMP_PERCENT = 0xA252;
inline constexpr uint16_t MAT_MAPNAME = 0xA300;
inline constexpr uint16_t MAT_ACUBIC = 0xA310;
inline constexpr uint16_t MAT_TEX2MAP = 0xA33A;
inline constexpr uint16_t MAT_SHINMAP = 0xA33C;
inline constexpr uint16_t MAT_SELFIMAP = 0xA33D;
inline constexpr uint16_t MAT_MAP_TILING = 0xA351;
inline constexpr uint16_t MAT_MAP_TEXBLUR = 0xA353;
inline constexpr uint16_t MAT_MAP_USCALE = 0xA354;
inline constexpr uint16_t MAT_MAP_VSCALE = 0xA356;
inline constexpr uint16_t MAT_MAP_UOFFSET = 0xA358;
inline constexpr uint16_t MAT_MAP_VOFFSET = 0xA35A;
inline constexpr uint16_t MAT_MAP_ANG = 0xA35C;
inline constexpr uint16_t MAT_MAP_COL1 = 0xA360;
inline constexpr uint16_t MAT_MAP_COL2 = 0xA362;
inline constexpr uint16_t MAT_MAP_RCOL = 0xA364;
inline constexpr uint16_t MAT_MAP_GCOL = 0xA366;
inline constexpr uint16_t MAT_MAP_BCOL = 0xA368;
inline constexpr uint16_t MAT_ENTRY = 0xAFFF;
// The chunk that holds the keyframer part of a file; the ids from here to 0xB030 occur inside it.
inline constexpr uint16_t KFDATA = 0xB000;
inline constexpr uint16_t AMBIENT_NODE = 0xB001;
inline constexpr uint16_t OBJECT_NODE = 0xB002;
inline constexpr uint16_t CAMERA_NODE = 0xB003;
inline constexpr uint16_t TARGET_NODE = 0xB004;
inline constexpr uint16_t LIGHT_NODE = 0xB005;
inline constexpr uint16_t L_TARGET_NODE = 0xB006;
inline constexpr uint16_t SPOTLIGHT_NODE = 0xB007;
inline constexpr uint16_t KFSEG = 0xB008;
inline constexpr uint16_t KFCURTIME = 0xB009;
inline constexpr uint16_t KFHDR = 0xB00A;
inline constexpr uint16_t NODE_HDR = 0xB010;
inline constexpr uint16_t INSTANCE_NAME = 0xB011;
inline constexpr uint16_t PIVOT = 0xB013;
inline constexpr uint16_t BOUNDBOX = 0xB014;
inline constexpr uint16_t MORPH_SMOOTH = 0xB015;
// The ten track ids from here to 0xB029 follow one another without a gap.
inline constexpr uint16_t POS_TRACK_TAG = 0xB020;
inline constexpr uint16_t ROT_TRACK_TAG = 0xB021;
inline constexpr uint16_t SCL_TRACK_TAG = 0xB022;
inline constexpr uint16_t FOV_TRACK_TAG = 0xB023;
inline constexpr uint16_t ROLL_TRACK_TAG = 0xB024;
inline constexpr uint16_t COL_TRACK_TAG = 0xB025;
inline constexpr uint16_t MORPH_TRACK_TAG = 0xB026;
inline constexpr uint16_t HOT_TRACK_TAG = 0xB027;
inline constexpr uint16_t FALL_TRACK_TAG = 0xB028;
inline constexpr uint16_t HIDE_TRACK_TAG = 0xB029;
inline constexpr uint16_t NODE_ID = 0xB030;
inline constexpr uint16_t CMAGIC = 0xC23D;

// The field order matters: TSpot3DS and TCamera3DS set their default Target with positional
// braces, so a field put in front would shift those values.
struct TPoint3DS {
    float X = 0, Y = 0, Z = 0;
};

// The defaults in TBitmap3DS and TLight3DS are positional too, so this order must stay.
struct TFColor3DS {
    float R = 0, G = 0, B = 0;
};

// All fields are 16 bits wide, so no number above 65535 fits and larger ones must be split or
// refused before they get here.
struct TFace3DS {
    uint16_t V1 = 0, V2 = 0, V3 = 0, Flag = 0;
};

// One entry of TMesh3DS::TextArray.
struct TTexVert3DS {
    float U = 0, V = 0;
};

// One key's timing: the frame and the spline parameters whose flag bits 0 to 4 are set (the others 0).
struct TKeyHeader3DS {
    uint32_t Time = 0;
    // Tells a parameter given as 0 from one that was not given, since both leave a 0 in the fields
    // below.
    uint16_t RFlags = 0;
    float Tension = 0, Continuity = 0, Bias = 0, EaseTo = 0, EaseFrom = 0;
};

// A decoded keyframe track: its flags, its key headers and, per key, ValuesPerKey floats (or one name for morph
// keys).
struct TTrack3DS {
    uint16_t Flags = 0;
    std::vector<TKeyHeader3DS> Keys;
    int ValuesPerKey = 0;
    // One flat array: the floats of key k start at k * ValuesPerKey, so with 3 values per key
    // those of key 2 are at 6, 7 and 8.
    std::vector<float> Values;
    // Filled instead of Values for morph keys, in the order of Keys.
    std::vector<std::string> Names;
};

// The decoded payload of one chunk. Which members an id fills is listed where the payload is decoded
// (TFile3DS::ReadChunkData); arrays are handed on by moving them out.
struct TChunkData3DS {
    std::string Text;
    std::vector<std::string> Texts;
    std::vector<float> Floats;
    std::vector<int32_t> Ints;
    std::vector<uint8_t> Bytes;
    std::vector<uint16_t> Words;
    std::vector<uint32_t> Masks;
    // Once moved out, the points are gone from this payload, so a second reader of the same chunk
    // needs it decoded again.
    std::vector<TPoint3DS> Points;
    std::vector<TTexVert3DS> TexVerts;
    std::vector<TFace3DS> Faces;
    TTrack3DS Track;
};

// One chunk of the tree: its header, its decoded payload when read, its next sibling and its first child. A chunk
// owns its data, its children and (through ReleaseChunk) the siblings that follow it.
struct TChunk3DS {
    // May also be an id without a name in the list above.
    uint16_t Tag = 0;
    // In the 3DS format a chunk's length counts its own six header bytes and its children as well
    // as its payload.
    uint32_t Size = 0;
    uint32_t Position = 0;
    // Null until the payload is read, so test it before use. The unique_ptr also means that a
    // chunk cannot be copied.
    std::unique_ptr<TChunkData3DS> Data;
    // A plain pointer, as is Children: deleting a chunk directly frees its data but leaves
    // siblings and children behind, so a tree has to go through ReleaseChunk.
    TChunk3DS* Sibling = nullptr;
    // The first child only; the others are reached through its Sibling chain, which ends with
    // null.
    TChunk3DS* Children = nullptr;
};

// An entry of a cached name list: a name and the chunk it came from.
struct TChunkListEntry3DS {
    std::string Name;
    // Borrowed from the tree. It dangles once that chunk is released, so the list has to be
    // rebuilt after such a change.
    TChunk3DS* Chunk = nullptr;
};

// The chunk tree with three name lists cached over it. Code that adds, renames or releases a chunk
// must mark the list concerned as dirty, because the entries point into the tree. Destroying this
// record does not release the tree, since TopChunk is a plain pointer.
struct TDatabase3DS {
    TChunk3DS* TopChunk = nullptr;
    // The flags start true so that a list not yet built is not taken for a file without such
    // names.
    bool MatListDirty = true;
    bool ObjListDirty = true;
    bool NodeListDirty = true;
    std::vector<TChunkListEntry3DS> MatList;
    std::vector<TChunkListEntry3DS> ObjList;
    std::vector<TChunkListEntry3DS> NodeList;
};

// One bitmap reference with its placement. The defaults leave an image as it is: scale 1, offset 0
// and no rotation, so a reader has to set just what the file gives.
struct TBitmap3DS {
    std::string Name;
    float Percent = 0;
    int Tiling = 0;
    bool IgnoreAlpha = false;
    bool Filter = false;
    bool Mirror = false;
    bool Negative = false;
    float Blur = 0;
    float UScale = 1, VScale = 1;
    float UOffset = 0, VOffset = 0;
    float Rotation = 0;
    int Source = 0;
    // The tints start neutral: black and white for the first two, while RTint, GTint and BTint
    // together form the rows of an identity matrix.
    TFColor3DS Tint1;
    TFColor3DS Tint2{1, 1, 1};
    TFColor3DS RTint{1, 0, 0};
    TFColor3DS GTint{0, 1, 0};
    TFColor3DS BTint{0, 0, 1};
    // Raw bytes, kept without being decoded.
    std::vector<uint8_t> ProcData;
};

// Map and mask are complete bitmap records, each with its own scale, offset and tints.
struct TMapSet3DS {
    TBitmap3DS Map;
    TBitmap3DS Mask;
};

// Switched off by default. NthFrame starts at 1, not at 0.
struct TACubic3DS {
    bool Use = false;
    bool FirstFrame = false;
    bool Flat = false;
    int32_t Size = 100;
    int32_t NthFrame = 1;
};

// Like TMapSet3DS but with AutoMap in between, so Mask is the third member here and positional
// braces written for one type do not fit the other.
struct TRMapSet3DS {
    TBitmap3DS Map;
    TACubic3DS AutoMap;
    TBitmap3DS Mask;
};

// Its eight map slots are held by value and contain 16 bitmap records in all, so pass a material
// by reference or move it where a copy is not needed.
struct TMaterial3DS {
    std::string Name;
    TFColor3DS Ambient, Diffuse, Specular;
    float Shininess = 0, ShinStrength = 0, Blur = 0, Transparency = 0, TransFalloff = 0, SelfIllumPct = 0;
    // This and Shading are the numbers here that do not start at 0.
    float WireSize = 1.0f;
    int Shading = 3;
    bool UseBlur = false, UseFall = false, TwoSided = false, SelfIllum = false, Additive = false, UseWireAbs = false,
         FaceMap = false, Soften = false;
    TMapSet3DS Texture, Texture2, Opacity, Bump, SpecMap, ShinMap, IllumMap;
    TRMapSet3DS Reflect;
};

// Assigns one material to some faces of a mesh. The material is given by name, so renaming it
// means changing this entry too; Faces holds indices into the mesh's FaceArray.
struct TObjMat3DS {
    std::string Name;
    std::vector<uint16_t> Faces;
};

struct TMapInfo3DS {
    bool UseMap = false;
    uint16_t MapType = 0;
    float TileX = 1, TileY = 1;
    TPoint3DS Center;
    float Scale = 1;
    // Starts as all zeros, not as an identity, so it must be filled before points are transformed
    // with it.
    float Matrix[12] = {};
    float PlanarWidth = 0, PlanarHeight = 0, CylinderHeight = 0;
};

// The arrays run in parallel: VFlagArray and TextArray, when present, have one entry per entry of
// VertexArray, and SmoothArray has one per face. Code that adds or removes a vertex or a face must
// change them together, along with the indices in FaceArray and MatArray.
struct TMesh3DS {
    std::string Name;
    bool IsHidden = false, IsVisLofter = false, IsMatte = false, IsNoCast = false, IsFast = false, IsNoRcvShad = false,
         IsFrozen = false, UseProc = false;
    std::vector<TPoint3DS> VertexArray;
    std::vector<uint16_t> VFlagArray;
    std::vector<TTexVert3DS> TextArray;
    TMapInfo3DS Map;
    // All zeros by default as well, which would collapse every point into one.
    float LocMatrix[12] = {};
    std::vector<TFace3DS> FaceArray;
    // One 32-bit mask per face; in the 3DS format neighboring faces are smoothed together when
    // their masks share a bit.
    std::vector<uint32_t> SmoothArray;
    bool UseBoxMap = false;
    // One material name per side of the box, of use when UseBoxMap is set.
    std::string BoxMapNames[6];
    uint8_t MeshColor = 0;
    std::vector<TObjMat3DS> MatArray;
    std::string ProcName;
    std::vector<uint8_t> ProcData;
};

struct TSpotShadow3DS {
    bool Cast = false;
    bool RayTraced = false;
    bool Local = false;
    float Bias = 1;
    float Filter = 3;
    // 16 bits wide, so at most 65535.
    uint16_t MapSize = 512;
    float RayBias = 1;
};

// The part of a light that only spotlights have, hung on TLight3DS::Spot.
struct TSpot3DS {
    // Differs from the light's default Pos of 0, 0, 0, so an untouched spotlight still has a
    // direction.
    TPoint3DS Target{1, 1, 1};
    // Hotspot starts one below Falloff, which keeps the inner cone inside the outer one.
    float Hotspot = 44, Falloff = 45, Roll = 0, Aspect = 1;
    TSpotShadow3DS Shadows;
    bool Cone = false, Rectangular = false, Overshoot = false, Projector = false;
    std::string ProjectorName;
};

struct TLight3DS {
    std::string Name;
    TPoint3DS Pos;
    TFColor3DS Color{0.708852f, 0.708852f, 0.708852f};
    float Multiplier = 1;
    bool DLOff = false, Attenuation = false;
    float InnerRange = 10, OuterRange = 100;
    // Null for a light that is not a spotlight, so test it first. Owning it makes a light movable
    // but not copyable.
    std::unique_ptr<TSpot3DS> Spot;
};

struct TCamera3DS {
    std::string Name;
    TPoint3DS Position;
    // Apart from the default Position for the same reason as in TSpot3DS: the view direction is
    // never of length zero by default.
    TPoint3DS Target{1, 1, 1};
    float Roll = 0;
    float FOV = 45;
    bool ShowCone = false;
    float NearPlane = 10, FarPlane = 1000;
};

struct TKFSets3DS {
    int32_t Anim = 30;
    int32_t Current = 0;
    bool UseSegment = false;
    // The default segment runs from 0 to 30 and so agrees with the default of Anim.
    int32_t SegBegin = 0, SegEnd = 30;
};

// Motion records: each track's key headers with one value (or group of floats) per key.
struct TKFMesh3DS {
    std::string Name, Parent, Instance;
    uint16_t Flags1 = 0, Flags2 = 0;
    TPoint3DS Pivot, BoundMin, BoundMax;
    float MSAngle = 0;
    // Every track has its own Keys, so the tracks of one record may differ in length and in
    // frames; never use an index of one for another.
    TTrack3DS Pos, Rot, Scale, Morph, Hide;
};

// Has no Instance, unlike the mesh record, and just two tracks.
struct TKFOmni3DS {
    std::string Name, Parent;
    uint16_t Flags1 = 0, Flags2 = 0;
    TTrack3DS Pos, Color;
};

struct TKFSpot3DS {
    std::string Name, Parent;
    uint16_t Flags1 = 0, Flags2 = 0;
    TTrack3DS Pos, Color, Hot, Fall, Roll;
    // From here on the fields describe the spotlight's target, which has a name, flags and a
    // position track of its own.
    std::string TName;
    uint16_t TFlags1 = 0, TFlags2 = 0;
    TTrack3DS TPos;
};

struct TKFCamera3DS {
    std::string Name, Parent;
    uint16_t Flags1 = 0, Flags2 = 0;
    TTrack3DS Pos, FOV, Roll;
    // The camera's target, kept apart in the same way as in TKFSpot3DS.
    std::string TName;
    uint16_t TFlags1 = 0, TFlags2 = 0;
    TTrack3DS TPos;
};

// One entry of the transient node list that attaches the parent names while a file is read.
struct TNodeList {
    int16_t ID = 0;
    uint16_t Tag = 0;
    std::string Name, InstStr;
    // A number and not a pointer, so the list can grow while it is filled without leaving a parent
    // reference dangling.
    int16_t ParentID = 0;
};

} // namespace vx
