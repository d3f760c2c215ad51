/*
 * Turns the chunk tree of a 3DS file into plain records of materials, meshes, lights, cameras and
 * keyframe motion. A reader checks the root and the kind of the chunk it is given, then looks
 * through the children by tag; the file decodes a chunk when its value is wanted, the value is
 * copied or moved into the record, and the decoded data is let go. The name lists in the database
 * are state shared between calls: they point into the tree without owning it and are rebuilt when
 * their dirty flags say so. Parent names worked out from node numbers reach the motion records
 * when AttachParentNames has run first. Bad input raises E3DSError, or std::out_of_range where a
 * value list is read with at().
 */
#include "engine/formats/Utils3DS.h"

#include "engine/formats/File3DS.h"

#include <map>

namespace vx {

const char* const str3DSOutOfMemory = "Not enough memory to complete operation.";
const char* const str3DSInvalidArgument =
    "The argument passed to the function is invalid.\rUsually caused by a nil pointer or an out of range numeric "
    "argument.";
const char* const str3DSInvalidChunk =
    "An invalid Chunk structure was encountered while reading\rthe database. Usually caused by a corrupt database or "
    "file.";
const char* const str3DSNoDatabase = "The database passed as an argument has not be created yet.";
const char* const str3DSWrongDatabase =
    "The database passed as an argument is the wrong kind of\rdatabase for this function.";
const char* const str3DSWrongObject =
    "The Name passed to the functions exists but is not the type of object asked for.\rFor example asking for a mesh "
    "object with the GetCameraByName3DS function.";
// The one text with a placeholder, so it is raised through RaiseInvalidIndex3DS; Raise3DS passes
// its text on as it stands.
const char* const str3DSInvalidIndex = "Invalid index %d.";

// Does not return. Callers count on that and use the pointer or index they have just checked
// without an else branch.
void Raise3DS(const char* message)
{
    throw E3DSError(message);
}

// Fills the number into the text first, so index 7 gives "Invalid index 7.".
void RaiseInvalidIndex3DS(int index)
{
    throw E3DSError(Format(str3DSInvalidIndex, {index}));
}

// Tree helpers.

TChunk3DS* FindChunk(TChunk3DS* top, uint16_t tag)
{
    // A null top is a plain "not found", which lets callers pass the root of an empty database
    // without testing it.
    if (!top)
        return nullptr;
    // The top itself counts as a match, before its subtree is searched depth first in file order.
    // The siblings of top are not looked at.
    if (top->Tag == tag)
        return top;
    for (TChunk3DS* child = top->Children; child; child = child->Sibling)
        if (TChunk3DS* found = FindChunk(child, tag))
            return found;
    return nullptr;
}

// Searches one level, beginning with local itself. To go on after a match, pass its Sibling;
// passing the match again would return the same chunk for ever.
TChunk3DS* FindNextChunk(TChunk3DS* local, uint16_t tag)
{
    while (local && local->Tag != tag)
        local = local->Sibling;
    return local;
}

// Appends at the end of the parent's list, whatever the tag. The child's own Sibling is left
// alone, so a chain hanging from it comes along.
void AddChild(TChunk3DS* parent, TChunk3DS* child)
{
    if (!parent || !child)
        Raise3DS(str3DSInvalidArgument);
    // Walking the address of the link instead of the chunk makes an empty list and a filled one
    // the same case: the last null link is what gets overwritten.
    TChunk3DS** link = &parent->Children;
    while (*link)
        link = &(*link)->Sibling;
    *link = child;
}

namespace {

// The order rank of the chunks this system inserts itself; every other id ranks 0 and so goes last.
int OrderRank(uint16_t tag)
{
    switch (tag) {
    case PARENT_NAME:
    case KFDATA:
        return 1;
    default:
        return 0;
    }
}

} // namespace

// Inserts by OrderRank: the child goes behind the leading children of its own or a higher rank and
// in front of the first lower one. With children of ranks 1, 0, 0 a new rank 1 chunk becomes the
// second, and a new rank 0 chunk the fourth.
void AddChildOrdered(TChunk3DS* parent, TChunk3DS* child)
{
    if (!parent || !child)
        Raise3DS(str3DSInvalidArgument);
    int rank = OrderRank(child->Tag);
    TChunk3DS** link = &parent->Children;
    while (*link && OrderRank((*link)->Tag) >= rank)
        link = &(*link)->Sibling;
    // Overwrites the child's Sibling, so a single chunk is inserted here, not a chain as in
    // AddChild.
    child->Sibling = *link;
    *link = child;
}

// With a parent the new chunk belongs to the tree and the result is a borrowed pointer. Without
// one the caller owns it and has to attach it or pass it to ReleaseChunk.
TChunk3DS* NewChunk(uint16_t tag, TChunk3DS* parent)
{
    auto* chunk = new TChunk3DS();
    chunk->Tag = tag;
    if (parent)
        AddChildOrdered(parent, chunk);
    return chunk;
}

// Drops the decoded data and keeps the chunk and its children in the tree. References obtained
// from DataOf for this chunk are dead afterwards.
void FreeChunkData(TChunk3DS* chunk)
{
    if (chunk)
        chunk->Data.reset();
}

// Frees the chunk, its subtree and also every sibling after it. To free one chunk out of a list,
// unlink it first. Siblings are taken in a loop and children by recursion, so the stack grows with
// the depth of the tree and not with the length of a list.
void ReleaseChunk(TChunk3DS* chunk)
{
    while (chunk) {
        // Has to be read before the delete, as the link goes with the chunk.
        TChunk3DS* next = chunk->Sibling;
        ReleaseChunk(chunk->Children);
        delete chunk;
        chunk = next;
    }
}

// Copies a chunk with its subtree, children in the same order. The siblings of the chunk itself
// are not copied, so the result stands alone; the caller owns it and frees it with ReleaseChunk.
TChunk3DS* CopyChunk(TChunk3DS* chunk)
{
    if (!chunk)
        Raise3DS(str3DSInvalidArgument);
    auto* copy = new TChunk3DS();
    copy->Tag = chunk->Tag;
    copy->Size = chunk->Size;
    copy->Position = chunk->Position;
    // The decoded data moves and is not duplicated: afterwards the copy holds it and the source
    // has none.
    copy->Data = std::move(chunk->Data);
    TChunk3DS** link = &copy->Children;
    try {
        // Each copied child is linked in before the next one is made, so the copy is a proper tree
        // at every step and the handler below can release it as a whole.
        for (TChunk3DS* child = chunk->Children; child; child = child->Sibling) {
            *link = CopyChunk(child);
            link = &(*link)->Sibling;
        }
    } catch (...) {
        ReleaseChunk(copy);
        throw;
    }
    return copy;
}

namespace {

// The decoded data of a chunk, read when absent.
TChunkData3DS& DataOf(TFile3DS& file, TChunk3DS* chunk)
{
    file.ReadChunkData(chunk);
    // Still no data after the read means that the chunk gave nothing to decode, which counts as an
    // invalid chunk. Past this point callers hold a plain reference, valid until Done frees the
    // data.
    if (!chunk->Data)
        Raise3DS(str3DSInvalidChunk);
    return *chunk->Data;
}

// Lets the decoded data of a chunk from the file go. Chunks this system made itself (no length) and the parent
// names attached while the file was read keep theirs, as it is the only copy.
void Done(TChunk3DS* chunk)
{
    if (chunk->Size >= 6 && chunk->Tag != PARENT_NAME)
        FreeChunkData(chunk);
}

// A missing chunk reads as an empty text, so the result of a search can be passed in directly. The
// text is copied before Done, which may free the original.
std::string TextOf(TFile3DS& file, TChunk3DS* chunk)
{
    if (!chunk)
        return {};
    std::string text = DataOf(file, chunk).Text;
    Done(chunk);
    return text;
}

// Takes one value by its place in the chunk's list of reals; a list that is too short raises.
// Unlike TextOf it needs a chunk that is there, so callers test the search result first.
float FloatOf(TFile3DS& file, TChunk3DS* chunk, size_t index = 0)
{
    TChunkData3DS& data = DataOf(file, chunk);
    if (index >= data.Floats.size())
        Raise3DS(str3DSInvalidChunk);
    float v = data.Floats[index];
    Done(chunk);
    return v;
}

// The integer counterpart of FloatOf, with the same rules. Reading two values takes two calls, and
// for a chunk from the file the second call decodes it again, because the first one let the data
// go.
int32_t IntOf(TFile3DS& file, TChunk3DS* chunk, size_t index = 0)
{
    TChunkData3DS& data = DataOf(file, chunk);
    if (index >= data.Ints.size())
        Raise3DS(str3DSInvalidChunk);
    int32_t v = data.Ints[index];
    Done(chunk);
    return v;
}

// Scales three bytes from 0..255 to 0..1, so 255 becomes 1.0 and 51 becomes 0.2. Bytes after the
// third are ignored.
TFColor3DS ByteColorOf(TFile3DS& file, TChunk3DS* chunk)
{
    TChunkData3DS& data = DataOf(file, chunk);
    if (data.Bytes.size() < 3)
        Raise3DS(str3DSInvalidChunk);
    TFColor3DS c{data.Bytes[0] / 255.0f, data.Bytes[1] / 255.0f, data.Bytes[2] / 255.0f};
    Done(chunk);
    return c;
}

// Takes the three reals as they are, without scaling or clamping. A list shorter than three raises
// std::out_of_range through at(), not E3DSError.
TFColor3DS FloatColorOf(TFile3DS& file, TChunk3DS* chunk)
{
    TChunkData3DS& data = DataOf(file, chunk);
    TFColor3DS c{data.Floats.at(0), data.Floats.at(1), data.Floats.at(2)};
    Done(chunk);
    return c;
}

// Takes three consecutive reals beginning at the given place. Chunks that hold several points are
// read by stepping it: 0 for the first, 3 for the second.
TPoint3DS PointOf(const std::vector<float>& floats, size_t at)
{
    return {floats.at(at), floats.at(at + 1), floats.at(at + 2)};
}

// For chunks whose presence is the information. It looks at this level of the list alone, not into
// subtrees.
bool Has(TChunk3DS* children, uint16_t tag)
{
    return FindNextChunk(children, tag) != nullptr;
}

// Checks that a file was read and that its root may hold the records asked for.
TChunk3DS* CheckDatabase(TFile3DS& file, bool materialLibraryToo)
{
    TChunk3DS* root = file.Database().TopChunk;
    if (!root)
        Raise3DS(str3DSNoDatabase);
    // A material library passes when the caller says that it will do, as the material readers say;
    // the mesh, light, camera and keyframe readers raise the wrong-database error for it.
    if (root->Tag != M3DMAGIC && root->Tag != CMAGIC && !(materialLibraryToo && root->Tag == MLIBMAGIC))
        Raise3DS(str3DSWrongDatabase);
    return root;
}

} // namespace

// Cached name lists.

void UpdateMatEntryList(TFile3DS& file)
{
    // Rebuilds the list when its flag is set and otherwise returns at once. Code that adds,
    // removes or renames entries in the tree has to set the flag, or the list keeps old names and
    // pointers to old chunks.
    TDatabase3DS& db = file.Database();
    if (!db.MatListDirty)
        return;
    db.MatList.clear();
    if (TChunk3DS* root = db.TopChunk) {
        // Materials are looked for below the MDATA chunk. A material library may have none, and
        // then its root takes that place; for another root without MDATA the list stays empty.
        TChunk3DS* parent = FindChunk(root, MDATA);
        if (!parent && root->Tag == MLIBMAGIC)
            parent = root;
        // The first entry may lie at any depth below the parent, while the following ones are
        // taken from its siblings. List order is therefore file order, which is what the index of
        // GetMaterialByIndex counts.
        if (parent)
            for (TChunk3DS* entry = FindChunk(parent, MAT_ENTRY); entry;
                 entry = FindNextChunk(entry->Sibling, MAT_ENTRY))
                db.MatList.push_back({TextOf(file, FindNextChunk(entry->Children, MAT_NAME)), entry});
    }
    // Cleared last: if decoding a name raises, the flag is still set and the next call starts over
    // with an emptied list.
    db.MatListDirty = false;
}

// Collects the direct NAMED_OBJECT children of MDATA in file order. Meshes, lights and cameras all
// come in here, since the kind of an object shows in its children. An empty database gives an
// empty list.
void UpdateNamedObjectList(TFile3DS& file)
{
    TDatabase3DS& db = file.Database();
    if (!db.ObjListDirty)
        return;
    db.ObjList.clear();
    if (TChunk3DS* mdata = FindChunk(db.TopChunk, MDATA))
        for (TChunk3DS* object = FindNextChunk(mdata->Children, NAMED_OBJECT); object;
             object = FindNextChunk(object->Sibling, NAMED_OBJECT))
            db.ObjList.push_back({TextOf(file, object), object});
    db.ObjListDirty = false;
}

// Collects the motion nodes below KFDATA with their display names. A node without a header stays
// in the list under an empty name.
void UpdateNodeTagList(TFile3DS& file)
{
    TDatabase3DS& db = file.Database();
    if (!db.NodeListDirty)
        return;
    db.NodeList.clear();
    if (TChunk3DS* kfdata = FindChunk(db.TopChunk, KFDATA))
        for (TChunk3DS* node = kfdata->Children; node; node = node->Sibling) {
            // KFDATA also holds chunks that are not nodes, such as its header and current time.
            // The test relies on the node tags forming one unbroken range from AMBIENT_NODE to
            // SPOTLIGHT_NODE.
            if (node->Tag < AMBIENT_NODE || node->Tag > SPOTLIGHT_NODE)
                continue;
            std::string name = TextOf(file, FindNextChunk(node->Children, NODE_HDR));
            // Instances of one object share its node name, so the instance name is added to tell
            // them apart: node "Wheel" with instance "Left" is listed as "Wheel.Left".
            if (node->Tag == OBJECT_NODE)
                if (TChunk3DS* instance = FindNextChunk(node->Children, INSTANCE_NAME))
                    name += "." + TextOf(file, instance);
            db.NodeList.push_back({name, node});
        }
    db.NodeListDirty = false;
}

// Materials.

namespace {

// The percentage chunk of a material property or map: searched among its children and their subtrees in order.
TChunk3DS* FindInSubtree(TChunk3DS* chunk, uint16_t tag)
{
    for (TChunk3DS* child = chunk->Children; child; child = child->Sibling)
        if (TChunk3DS* found = FindChunk(child, tag))
            return found;
    return nullptr;
}

// Answers a share as a fraction. An integer percentage is divided by 100, so 35 gives 0.35; a real
// one is taken as stored. The integer form wins when both are there, and with neither the answer
// is 0.
float PercentOf(TFile3DS& file, TChunk3DS* chunk)
{
    if (TChunk3DS* integer = FindInSubtree(chunk, INT_PERCENTAGE))
        return static_cast<float>(IntOf(file, integer)) / 100.0f;
    if (TChunk3DS* real = FindInSubtree(chunk, FLOAT_PERCENTAGE))
        return FloatOf(file, real);
    return 0;
}

// The colour passed in is the default and comes back unchanged when no colour chunk is found. The
// forms are tried one after another and each one found replaces the last, so LIN_COLOR_24 wins
// over COLOR_F, and COLOR_F over COLOR_24.
TFColor3DS ColorOf(TFile3DS& file, TChunk3DS* chunk, TFColor3DS color)
{
    if (TChunk3DS* c = FindInSubtree(chunk, COLOR_24))
        color = ByteColorOf(file, c);
    if (TChunk3DS* c = FindInSubtree(chunk, COLOR_F))
        color = FloatColorOf(file, c);
    if (TChunk3DS* c = FindInSubtree(chunk, LIN_COLOR_24))
        color = ByteColorOf(file, c);
    return color;
}

// Fills the fields whose chunks are present and leaves the others as they were, except Percent,
// which is set in every case. ProcData is not touched, so a map chunk and its procedural data may
// come in either order.
void ReadBitmap(TFile3DS& file, TChunk3DS* map, TBitmap3DS& bitmap)
{
    bitmap.Percent = PercentOf(file, map);
    for (TChunk3DS* child = map->Children; child; child = child->Sibling) {
        // Children not listed are skipped without an error, unlike the unknown children of a
        // material.
        switch (child->Tag) {
        case MAT_MAPNAME:
            bitmap.Name = TextOf(file, child);
            break;
        case MAT_MAP_TILING: {
            // One word packs all the flags. Tiling needs bit 0 before bit 4 counts: 0x0011 gives
            // 1, 0x0001 gives 2, and 0x0010 gives 0.
            auto word = static_cast<uint16_t>(IntOf(file, child));
            auto bit = [word](int n) { return (word >> n & 1) != 0; };
            bitmap.Tiling = !bit(0) ? 0 : bit(4) ? 1 : 2;
            bitmap.IgnoreAlpha = bit(8);
            bitmap.Filter = bit(5);
            bitmap.Mirror = bit(1);
            bitmap.Negative = bit(3);
            // Bit 7 splits the sources into two groups and bit 6 chooses within them: 0x00C0 gives
            // 3 and 0x0080 gives 2. Without bit 7, bit 9 goes before bit 6, so 0x0240 gives 4 and
            // 0x0040 gives 1.
            if (bit(7))
                bitmap.Source = bit(6) ? 3 : 2;
            else
                bitmap.Source = bit(9) ? 4 : bit(6) ? 1 : 0;
            break;
        }
        case MAT_MAP_TEXBLUR:
            bitmap.Blur = FloatOf(file, child);
            break;
        case MAT_MAP_USCALE:
            bitmap.UScale = FloatOf(file, child);
            break;
        case MAT_MAP_VSCALE:
            bitmap.VScale = FloatOf(file, child);
            break;
        case MAT_MAP_UOFFSET:
            bitmap.UOffset = FloatOf(file, child);
            break;
        case MAT_MAP_VOFFSET:
            bitmap.VOffset = FloatOf(file, child);
            break;
        case MAT_MAP_ANG:
            bitmap.Rotation = FloatOf(file, child);
            break;
        case MAT_MAP_COL1:
            bitmap.Tint1 = ByteColorOf(file, child);
            break;
        case MAT_MAP_COL2:
            bitmap.Tint2 = ByteColorOf(file, child);
            break;
        case MAT_MAP_RCOL:
            bitmap.RTint = ByteColorOf(file, child);
            break;
        case MAT_MAP_GCOL:
            bitmap.GTint = ByteColorOf(file, child);
            break;
        case MAT_MAP_BCOL:
            bitmap.BTint = ByteColorOf(file, child);
            break;
        default:
            break;
        }
    }
}

// Hands the undecoded bytes over by moving them, which spares a copy. The move has to come before
// Done, which may free the data.
void ReadProcData(TFile3DS& file, TChunk3DS* chunk, TBitmap3DS& bitmap)
{
    TChunkData3DS& data = DataOf(file, chunk);
    bitmap.ProcData = std::move(data.Bytes);
    Done(chunk);
}

} // namespace

// Walks the children once and lets each tag set its own field; fields without a chunk keep the
// defaults of the record. Where a tag is repeated, the later chunk overwrites the earlier one.
// Accepts the root of a material library too.
TMaterial3DS ReadMaterial3DS(TFile3DS& file, TChunk3DS* matEntry)
{
    CheckDatabase(file, true);
    if (!matEntry || matEntry->Tag != MAT_ENTRY)
        Raise3DS(str3DSInvalidChunk);
    TMaterial3DS m;
    for (TChunk3DS* child = matEntry->Children; child; child = child->Sibling) {
        uint16_t tag = child->Tag;
        // These tags are accepted without being read. They have to be passed over here, since the
        // switch raises for a tag it does not list.
        if ((tag >= 0x8000 && tag <= 0x80FF) || tag == MAT_SHIN3PCT || tag == MAT_DECAL)
            continue;
        switch (tag) {
        case MAT_NAME:
            m.Name = TextOf(file, child);
            break;
        case MAT_AMBIENT:
            m.Ambient = ColorOf(file, child, m.Ambient);
            break;
        case MAT_DIFFUSE:
            m.Diffuse = ColorOf(file, child, m.Diffuse);
            break;
        case MAT_SPECULAR:
            m.Specular = ColorOf(file, child, m.Specular);
            break;
        case MAT_SHININESS:
            m.Shininess = PercentOf(file, child);
            break;
        case MAT_SHIN2PCT:
            m.ShinStrength = PercentOf(file, child);
            break;
        case MAT_REFBLUR:
            m.Blur = PercentOf(file, child);
            break;
        case MAT_TRANSPARENCY:
            m.Transparency = PercentOf(file, child);
            break;
        case MAT_XPFALL:
            m.TransFalloff = PercentOf(file, child);
            break;
        case MAT_SELF_ILPCT:
            m.SelfIllumPct = PercentOf(file, child);
            break;
        case MAT_SELF_ILLUM:
            m.SelfIllum = true;
            break;
        case MAT_TWO_SIDE:
            m.TwoSided = true;
            break;
        case MAT_ADDITIVE:
            m.Additive = true;
            break;
        case MAT_WIRE:
            m.Shading = 0;
            break;
        case MAT_WIRESIZE:
            m.WireSize = FloatOf(file, child);
            break;
        case MAT_FACEMAP:
            m.FaceMap = true;
            break;
        // The sign of the transparency carries this flag: a value of 0.3 read before becomes -0.3.
        case MAT_XPFALLIN:
            m.Transparency = -m.Transparency;
            break;
        case MAT_PHONGSOFT:
            m.Soften = true;
            break;
        case MAT_WIREABS:
            m.UseWireAbs = true;
            break;
        case MAT_SHADING:
            m.Shading = IntOf(file, child);
            break;
        case MAT_USE_XPFALL:
            m.UseFall = true;
            break;
        case MAT_USE_REFBLUR:
            m.UseBlur = true;
            break;
        case MAT_ACUBIC: {
            TChunkData3DS& data = DataOf(file, child);
            // The highest place read below is 4, so five integers are required before the first is
            // touched.
            if (data.Ints.size() < 5)
                Raise3DS(str3DSInvalidChunk);
            // The flags are in the low byte. Bit 0 sets both FirstFrame and Flat; bit 3 alone
            // (0x08) sets FirstFrame, and bit 4 alone (0x10) sets Flat.
            int low = data.Ints[2] & 0xFF;
            m.Reflect.AutoMap.Use = true;
            m.Reflect.AutoMap.FirstFrame = (low & 0x01) != 0 || (low & 0x08) != 0;
            m.Reflect.AutoMap.Flat = (low & 0x01) != 0 || (low & 0x10) != 0;
            m.Reflect.AutoMap.Size = data.Ints[3];
            m.Reflect.AutoMap.NthFrame = data.Ints[4];
            Done(child);
            break;
        }
        case MAT_TEXMAP:
            ReadBitmap(file, child, m.Texture.Map);
            break;
        case MAT_TEX2MAP:
            ReadBitmap(file, child, m.Texture2.Map);
            break;
        case MAT_OPACMAP:
            ReadBitmap(file, child, m.Opacity.Map);
            break;
        case MAT_BUMPMAP:
            ReadBitmap(file, child, m.Bump.Map);
            // Has to follow ReadBitmap, which sets Percent itself and would overwrite this value.
            // The chunk's own bump percentage wins over the general one; 25 gives 0.25.
            if (TChunk3DS* percent = FindNextChunk(child->Children, MAT_BUMP_PERCENT))
                m.Bump.Map.Percent = static_cast<float>(IntOf(file, percent)) / 100.0f;
            break;
        case MAT_SPECMAP:
            ReadBitmap(file, child, m.SpecMap.Map);
            break;
        case MAT_SHINMAP:
            ReadBitmap(file, child, m.ShinMap.Map);
            break;
        case MAT_SELFIMAP:
            ReadBitmap(file, child, m.IllumMap.Map);
            break;
        case MAT_REFLMAP:
            ReadBitmap(file, child, m.Reflect.Map);
            break;
        case 0xA33E:
            ReadBitmap(file, child, m.Texture.Mask);
            break;
        case 0xA340:
            ReadBitmap(file, child, m.Texture2.Mask);
            break;
        case 0xA342:
            ReadBitmap(file, child, m.Opacity.Mask);
            break;
        case 0xA344:
            ReadBitmap(file, child, m.Bump.Mask);
            break;
        case 0xA348:
            ReadBitmap(file, child, m.SpecMap.Mask);
            break;
        case 0xA346:
            ReadBitmap(file, child, m.ShinMap.Mask);
            break;
        case 0xA34A:
            ReadBitmap(file, child, m.IllumMap.Mask);
            break;
        case 0xA34C:
            ReadBitmap(file, child, m.Reflect.Mask);
            break;
        case 0xA320:
            ReadProcData(file, child, m.Texture.Map);
            break;
        case 0xA321:
            ReadProcData(file, child, m.Texture2.Map);
            break;
        case 0xA322:
            ReadProcData(file, child, m.Opacity.Map);
            break;
        case 0xA324:
            ReadProcData(file, child, m.Bump.Map);
            break;
        case 0xA325:
            ReadProcData(file, child, m.SpecMap.Map);
            break;
        case 0xA326:
            ReadProcData(file, child, m.ShinMap.Map);
            break;
        case 0xA328:
            ReadProcData(file, child, m.IllumMap.Map);
            break;
        case 0xA32A:
            ReadProcData(file, child, m.Texture.Mask);
            break;
        case 0xA32C:
            ReadProcData(file, child, m.Texture2.Mask);
            break;
        case 0xA32E:
            ReadProcData(file, child, m.Opacity.Mask);
            break;
        case 0xA330:
            ReadProcData(file, child, m.Bump.Mask);
            break;
        case 0xA332:
            ReadProcData(file, child, m.SpecMap.Mask);
            break;
        case 0xA334:
            ReadProcData(file, child, m.ShinMap.Mask);
            break;
        case 0xA336:
            ReadProcData(file, child, m.IllumMap.Mask);
            break;
        case 0xA338:
            ReadProcData(file, child, m.Reflect.Mask);
            break;
        // An unknown tag makes the whole material fail, so supporting a new chunk means adding a
        // case here or to the skipped tags above.
        default:
            Raise3DS(str3DSInvalidChunk);
        }
    }
    return m;
}

// Brings the name list up to date before the index is checked, so the valid range, 0 to the number
// of entries less one, is that of the current tree.
TMaterial3DS GetMaterialByIndex(TFile3DS& file, int index)
{
    CheckDatabase(file, true);
    UpdateMatEntryList(file);
    const auto& list = file.Database().MatList;
    // The test for negative numbers has to come first: converted to size_t, -1 would be a huge
    // value.
    if (index < 0 || static_cast<size_t>(index) >= list.size())
        RaiseInvalidIndex3DS(index);
    return ReadMaterial3DS(file, list[static_cast<size_t>(index)].Chunk);
}

// Meshes, lights and cameras.

TMesh3DS ReadMesh3DS(TFile3DS& file, TChunk3DS* namedObject)
{
    CheckDatabase(file, false);
    // A null or wrong chunk is an invalid argument; a named object that holds something other than
    // a mesh is the wrong object.
    if (!namedObject || namedObject->Tag != NAMED_OBJECT)
        Raise3DS(str3DSInvalidArgument);
    TChunk3DS* tri = FindNextChunk(namedObject->Children, N_TRI_OBJECT);
    if (!tri)
        Raise3DS(str3DSWrongObject);
    TMesh3DS mesh;
    mesh.Name = TextOf(file, namedObject);
    // These chunks are flags: being present means true, and a missing one reads as false.
    TChunk3DS* flags = namedObject->Children;
    mesh.IsHidden = Has(flags, OBJ_HIDDEN);
    mesh.IsVisLofter = Has(flags, OBJ_VIS_LOFTER);
    mesh.IsNoCast = Has(flags, OBJ_DOESNT_CAST);
    mesh.IsMatte = Has(flags, OBJ_MATTE);
    mesh.IsFast = Has(flags, OBJ_FAST);
    mesh.IsFrozen = Has(flags, OBJ_FROZEN);
    mesh.IsNoRcvShad = Has(flags, OBJ_DONT_RCVSHADOW);
    mesh.UseProc = Has(flags, OBJ_PROCEDURAL);

    TChunk3DS* parts = tri->Children;
    // The points have to be read before the faces, because the face check below measures against
    // their count.
    if (TChunk3DS* c = FindNextChunk(parts, POINT_ARRAY)) {
        mesh.VertexArray = std::move(DataOf(file, c).Points);
        Done(c);
    }
    if (TChunk3DS* c = FindNextChunk(parts, POINT_FLAG_ARRAY)) {
        mesh.VFlagArray = std::move(DataOf(file, c).Words);
        Done(c);
    }
    if (TChunk3DS* faces = FindNextChunk(parts, FACE_ARRAY)) {
        mesh.FaceArray = std::move(DataOf(file, faces).Faces);
        Done(faces);
        size_t vertexCount = mesh.VertexArray.size();
        // Corner numbers count from 0, so a mesh of 8 points accepts 7 and raises at 8. Without a
        // point array the count is 0 and any face raises. Users of the record can then index the
        // points by face without a test of their own.
        for (const TFace3DS& face : mesh.FaceArray)
            if (face.V1 >= vertexCount || face.V2 >= vertexCount || face.V3 >= vertexCount)
                Raise3DS(str3DSInvalidChunk);
        // Material groups, smoothing masks and box map names are children of the face chunk, so
        // they are read when there is one. Each group becomes one MatArray entry, in file order.
        for (TChunk3DS* group = FindNextChunk(faces->Children, MSH_MAT_GROUP); group;
             group = FindNextChunk(group->Sibling, MSH_MAT_GROUP)) {
            TChunkData3DS& data = DataOf(file, group);
            TObjMat3DS mat{std::move(data.Text), std::move(data.Words)};
            Done(group);
            // The group's face numbers get the same check against the face list, which is complete
            // by now.
            for (uint16_t face : mat.Faces)
                if (face >= mesh.FaceArray.size())
                    Raise3DS(str3DSInvalidChunk);
            mesh.MatArray.push_back(std::move(mat));
        }
        if (TChunk3DS* c = FindNextChunk(faces->Children, SMOOTH_GROUP)) {
            mesh.SmoothArray = std::move(DataOf(file, c).Masks);
            Done(c);
        }
        if (TChunk3DS* c = FindNextChunk(faces->Children, MSH_BOXMAP)) {
            TChunkData3DS& data = DataOf(file, c);
            // The record has six places; more names are ignored, and with fewer the remaining
            // places keep their defaults.
            for (size_t i = 0; i < 6 && i < data.Texts.size(); ++i)
                mesh.BoxMapNames[i] = std::move(data.Texts[i]);
            mesh.UseBoxMap = true;
            Done(c);
        }
    }
    if (TChunk3DS* c = FindNextChunk(parts, TEX_VERTS)) {
        mesh.TextArray = std::move(DataOf(file, c).TexVerts);
        Done(c);
    }
    if (TChunk3DS* c = FindNextChunk(parts, MESH_MATRIX)) {
        TChunkData3DS& data = DataOf(file, c);
        // Twelve reals are required. A shorter list raises std::out_of_range from at().
        for (size_t i = 0; i < 12; ++i)
            mesh.LocMatrix[i] = data.Floats.at(i);
        Done(c);
    }
    if (TChunk3DS* c = FindNextChunk(parts, MESH_COLOR)) {
        TChunkData3DS& data = DataOf(file, c);
        mesh.MeshColor = data.Bytes.at(0);
        Done(c);
    }
    if (TChunk3DS* c = FindNextChunk(parts, MESH_TEXTURE_INFO)) {
        TChunkData3DS& data = DataOf(file, c);
        // The reals lie one after another: 0 and 1 tiling, 2 to 4 centre, 5 scale, 6 to 17 matrix,
        // then planar width, planar height and cylinder height at 18 to 20. The list must
        // therefore hold at least 21.
        const std::vector<float>& f = data.Floats;
        mesh.Map.UseMap = true;
        mesh.Map.MapType = static_cast<uint16_t>(data.Ints.at(0));
        mesh.Map.TileX = f.at(0);
        mesh.Map.TileY = f.at(1);
        mesh.Map.Center = PointOf(f, 2);
        mesh.Map.Scale = f.at(5);
        for (size_t i = 0; i < 12; ++i)
            mesh.Map.Matrix[i] = f.at(6 + i);
        mesh.Map.PlanarWidth = f.at(18);
        mesh.Map.PlanarHeight = f.at(19);
        mesh.Map.CylinderHeight = f.at(20);
        Done(c);
    }
    if (TChunk3DS* c = FindNextChunk(parts, PROC_NAME))
        mesh.ProcName = TextOf(file, c);
    if (TChunk3DS* c = FindNextChunk(parts, PROC_DATA)) {
        mesh.ProcData = std::move(DataOf(file, c).Bytes);
        Done(c);
    }
    return mesh;
}

// The caller says which kind it expects. An omni light asked for as a spot, or a spot as an omni,
// raises the wrong-object error instead of giving a half-filled record.
TLight3DS ReadLight3DS(TFile3DS& file, TChunk3DS* namedObject, bool spot)
{
    CheckDatabase(file, false);
    if (!namedObject || namedObject->Tag != NAMED_OBJECT)
        Raise3DS(str3DSInvalidArgument);
    TChunk3DS* light = FindNextChunk(namedObject->Children, N_DIRECT_LIGHT);
    // A spotlight is a direct light with a DL_SPOTLIGHT child, so the presence of that child
    // decides the kind.
    TChunk3DS* spotChunk = light ? FindNextChunk(light->Children, DL_SPOTLIGHT) : nullptr;
    if (!light || spot != (spotChunk != nullptr))
        Raise3DS(str3DSWrongObject);
    TLight3DS l;
    l.Name = TextOf(file, namedObject);
    {
        // The block ends the reference's life together with the data, which Done may free.
        TChunkData3DS& data = DataOf(file, light);
        l.Pos = PointOf(data.Floats, 0);
        Done(light);
    }
    // Both colour forms set the same field, so the later one in the file stands. Unlisted
    // children, the spotlight chunk among them, are passed over; that one is read below.
    for (TChunk3DS* c = light->Children; c; c = c->Sibling) {
        switch (c->Tag) {
        case COLOR_F:
            l.Color = FloatColorOf(file, c);
            break;
        case COLOR_24:
            l.Color = ByteColorOf(file, c);
            break;
        case DL_OFF:
            l.DLOff = true;
            break;
        case DL_ATTENUATE:
            l.Attenuation = true;
            break;
        case DL_INNER_RANGE:
            l.InnerRange = FloatOf(file, c);
            break;
        case DL_OUTER_RANGE:
            l.OuterRange = FloatOf(file, c);
            break;
        case DL_MULTIPLIER:
            l.Multiplier = FloatOf(file, c);
            break;
        default:
            break;
        }
    }
    if (spotChunk) {
        // Spot is allocated for spotlights alone, so a null Spot marks an omni light and users
        // have to test it.
        l.Spot = std::make_unique<TSpot3DS>();
        TSpot3DS& s = *l.Spot;
        // Five reals: the target point at 0 to 2, the hotspot at 3 and the falloff at 4.
        TChunkData3DS& data = DataOf(file, spotChunk);
        s.Target = PointOf(data.Floats, 0);
        s.Hotspot = data.Floats.at(3);
        s.Falloff = data.Floats.at(4);
        Done(spotChunk);
        for (TChunk3DS* c = spotChunk->Children; c; c = c->Sibling) {
            switch (c->Tag) {
            case DL_RAYSHAD:
                s.Shadows.RayTraced = true;
                break;
            case DL_SHADOWED:
                s.Shadows.Cast = true;
                break;
            case DL_LOCAL_SHADOW:
                s.Shadows.Local = true;
                break;
            case DL_LOCAL_SHADOW2: {
                TChunkData3DS& shadow = DataOf(file, c);
                s.Shadows.Bias = shadow.Floats.at(0);
                s.Shadows.Filter = shadow.Floats.at(1);
                s.Shadows.MapSize = static_cast<uint16_t>(shadow.Ints.at(0));
                Done(c);
                break;
            }
            case DL_SEE_CONE:
                s.Cone = true;
                break;
            case DL_SPOT_RECTANGULAR:
                s.Rectangular = true;
                break;
            case DL_SPOT_OVERSHOOT:
                s.Overshoot = true;
                break;
            // One chunk gives both the flag and the image name, so Projector can be true with an
            // empty name.
            case DL_SPOT_PROJECTOR:
                s.Projector = true;
                s.ProjectorName = TextOf(file, c);
                break;
            case DL_SPOT_ROLL:
                s.Roll = FloatOf(file, c);
                break;
            case DL_SPOT_ASPECT:
                s.Aspect = FloatOf(file, c);
                break;
            case DL_RAY_BIAS:
                s.Shadows.RayBias = FloatOf(file, c);
                break;
            default:
                break;
            }
        }
    }
    return l;
}

// Reads a camera from its named object. The view cone flag and the ranges are optional children;
// without ranges both planes keep the record's defaults.
TCamera3DS ReadCamera3DS(TFile3DS& file, TChunk3DS* namedObject)
{
    CheckDatabase(file, false);
    if (!namedObject || namedObject->Tag != NAMED_OBJECT)
        Raise3DS(str3DSInvalidArgument);
    TChunk3DS* camera = FindNextChunk(namedObject->Children, N_CAMERA);
    if (!camera)
        Raise3DS(str3DSWrongObject);
    TCamera3DS c;
    c.Name = TextOf(file, namedObject);
    TChunkData3DS& data = DataOf(file, camera);
    c.Position = PointOf(data.Floats, 0);
    // Eight reals in all: position at 0 to 2, target at 3 to 5, roll at 6, and at 7 the value from
    // which the field of view is worked out.
    c.Target = PointOf(data.Floats, 3);
    c.Roll = data.Floats.at(6);
    // The file stores a lens length, which is inverse to the angle: 48 gives 50, and a longer lens
    // of 100 gives 24.
    c.FOV = 2400.0f / data.Floats.at(7);
    Done(camera);
    // Done has dropped the decoded values alone, so the camera's children can still be searched.
    c.ShowCone = Has(camera->Children, CAM_SEE_CONE);
    if (TChunk3DS* ranges = FindNextChunk(camera->Children, CAM_RANGES)) {
        c.NearPlane = FloatOf(file, ranges, 0);
        c.FarPlane = FloatOf(file, ranges, 1);
    }
    return c;
}

// Keyframe data.

TKFSets3DS GetKFSettings(TFile3DS& file)
{
    TChunk3DS* root = CheckDatabase(file, false);
    TKFSets3DS settings;
    TChunk3DS* kfdata = FindChunk(root, KFDATA);
    // Asking for the settings can change the tree: a root without keyframe data gets an empty
    // KFDATA chunk, placed in front of the lower-ranked children. The node list is marked for
    // rebuilding because its source has changed.
    if (!kfdata) {
        kfdata = NewChunk(KFDATA, root);
        file.Database().NodeListDirty = true;
    }
    // Takes the second integer of the header as the animation length. Without a header the
    // record's default stays.
    if (TChunk3DS* header = FindNextChunk(kfdata->Children, KFHDR))
        settings.Anim = IntOf(file, header, 1);
    if (TChunk3DS* current = FindNextChunk(kfdata->Children, KFCURTIME))
        settings.Current = IntOf(file, current);
    // UseSegment tells whether the file gave a segment, so that the default begin and end are not
    // taken for real values.
    if (TChunk3DS* segment = FindNextChunk(kfdata->Children, KFSEG)) {
        settings.UseSegment = true;
        settings.SegBegin = IntOf(file, segment, 0);
        settings.SegEnd = IntOf(file, segment, 1);
    }
    return settings;
}

namespace {

// The part that all motion nodes share, gathered once so that each reader can copy it into its own
// record.
struct TNodeHeader {
    std::string Name, Parent;
    uint16_t Flags1 = 0, Flags2 = 0;
};

// A node without a header gives empty names and zero flags instead of an error. Parent comes from
// the PARENT_NAME child, which was either in the file or put there by AttachParentNames; without
// it the name is empty.
TNodeHeader ReadNodeHeader(TFile3DS& file, TChunk3DS* node)
{
    TNodeHeader header;
    TChunk3DS* hdr = FindNextChunk(node->Children, NODE_HDR);
    if (!hdr)
        return header;
    TChunkData3DS& data = DataOf(file, hdr);
    // Everything wanted is copied out before Done, since data refers to what Done may free. The
    // parent name is a chunk of its own and can be read after it.
    header.Name = data.Text;
    header.Flags1 = static_cast<uint16_t>(data.Ints.at(0));
    header.Flags2 = static_cast<uint16_t>(data.Ints.at(1));
    Done(hdr);
    header.Parent = TextOf(file, FindNextChunk(hdr->Children, PARENT_NAME));
    return header;
}

// Moves the track into the record. A node without that track leaves it as it was, which is no
// error.
void ReadTrackOf(TFile3DS& file, TChunk3DS* node, uint16_t tag, TTrack3DS& track)
{
    if (TChunk3DS* c = FindNextChunk(node->Children, tag)) {
        track = std::move(DataOf(file, c).Track);
        Done(c);
    }
}

// Adds the node's kind to the database check: null is an invalid argument, another tag the wrong
// object.
void CheckNode(TFile3DS& file, TChunk3DS* node, uint16_t tag)
{
    CheckDatabase(file, false);
    if (!node)
        Raise3DS(str3DSInvalidArgument);
    if (node->Tag != tag)
        Raise3DS(str3DSWrongObject);
}

} // namespace

// Reads an object node through a temporary copy of its subtree. What is decoded into the copy goes
// away with it, so the pivot and the bounding box need no Done.
TKFMesh3DS ReadMeshMotion3DS(TFile3DS& file, TChunk3DS* objectNode)
{
    CheckNode(file, objectNode, OBJECT_NODE);
    TKFMesh3DS motion;
    TChunk3DS* copy = CopyChunk(objectNode);
    try {
        TNodeHeader header = ReadNodeHeader(file, copy);
        motion.Name = header.Name;
        motion.Parent = header.Parent;
        motion.Flags1 = header.Flags1;
        motion.Flags2 = header.Flags2;
        if (TChunk3DS* instance = FindNextChunk(copy->Children, INSTANCE_NAME)) {
            motion.Instance = TextOf(file, instance);
            // Joined in the same way as in UpdateNodeTagList, so Name matches the entry of the
            // node list.
            motion.Name += "." + motion.Instance;
        }
        if (TChunk3DS* pivot = FindNextChunk(copy->Children, PIVOT))
            motion.Pivot = PointOf(DataOf(file, pivot).Floats, 0);
        if (TChunk3DS* box = FindNextChunk(copy->Children, BOUNDBOX)) {
            // The box is two points, three reals each. The second DataOf finds the data already
            // decoded, because nothing released it in between.
            motion.BoundMin = PointOf(DataOf(file, box).Floats, 0);
            motion.BoundMax = PointOf(DataOf(file, box).Floats, 3);
        }
        if (TChunk3DS* smooth = FindNextChunk(copy->Children, MORPH_SMOOTH))
            motion.MSAngle = FloatOf(file, smooth);
        ReadTrackOf(file, copy, POS_TRACK_TAG, motion.Pos);
        ReadTrackOf(file, copy, ROT_TRACK_TAG, motion.Rot);
        ReadTrackOf(file, copy, SCL_TRACK_TAG, motion.Scale);
        ReadTrackOf(file, copy, MORPH_TRACK_TAG, motion.Morph);
        ReadTrackOf(file, copy, HIDE_TRACK_TAG, motion.Hide);
    } catch (...) {
        // The copy is held by a plain pointer, so it has to be freed here as well before the error
        // goes on.
        ReleaseChunk(copy);
        throw;
    }
    ReleaseChunk(copy);
    return motion;
}

// Unlike the mesh reader it works on the node in the tree itself, relying on Done after each chunk
// to let the decoded data go.
TKFOmni3DS ReadOmniMotion3DS(TFile3DS& file, TChunk3DS* lightNode)
{
    CheckNode(file, lightNode, LIGHT_NODE);
    TKFOmni3DS motion;
    TNodeHeader header = ReadNodeHeader(file, lightNode);
    motion.Name = header.Name;
    motion.Parent = header.Parent;
    motion.Flags1 = header.Flags1;
    motion.Flags2 = header.Flags2;
    ReadTrackOf(file, lightNode, POS_TRACK_TAG, motion.Pos);
    ReadTrackOf(file, lightNode, COL_TRACK_TAG, motion.Color);
    return motion;
}

// Joins two nodes into one record: the light, and the point it is aimed at, which moves on its own
// track. The target is optional; without it the T fields keep their defaults.
TKFSpot3DS ReadSpotMotion3DS(TFile3DS& file, TChunk3DS* spotNode, TChunk3DS* targetNode)
{
    CheckNode(file, spotNode, SPOTLIGHT_NODE);
    TKFSpot3DS motion;
    TNodeHeader header = ReadNodeHeader(file, spotNode);
    motion.Name = header.Name;
    motion.Parent = header.Parent;
    motion.Flags1 = header.Flags1;
    motion.Flags2 = header.Flags2;
    ReadTrackOf(file, spotNode, POS_TRACK_TAG, motion.Pos);
    ReadTrackOf(file, spotNode, COL_TRACK_TAG, motion.Color);
    ReadTrackOf(file, spotNode, HOT_TRACK_TAG, motion.Hot);
    ReadTrackOf(file, spotNode, FALL_TRACK_TAG, motion.Fall);
    ReadTrackOf(file, spotNode, ROLL_TRACK_TAG, motion.Roll);
    if (targetNode) {
        // The target is checked separately, so a camera's target passed here by mistake raises
        // instead of being read. Its parent name is not taken over.
        CheckNode(file, targetNode, L_TARGET_NODE);
        TNodeHeader target = ReadNodeHeader(file, targetNode);
        motion.TName = target.Name;
        motion.TFlags1 = target.Flags1;
        motion.TFlags2 = target.Flags2;
        ReadTrackOf(file, targetNode, POS_TRACK_TAG, motion.TPos);
    }
    return motion;
}

// The camera counterpart of ReadSpotMotion3DS, with the same optional target, here of kind
// TARGET_NODE.
TKFCamera3DS ReadCameraMotion3DS(TFile3DS& file, TChunk3DS* cameraNode, TChunk3DS* targetNode)
{
    CheckNode(file, cameraNode, CAMERA_NODE);
    TKFCamera3DS motion;
    TNodeHeader header = ReadNodeHeader(file, cameraNode);
    motion.Name = header.Name;
    motion.Parent = header.Parent;
    motion.Flags1 = header.Flags1;
    motion.Flags2 = header.Flags2;
    ReadTrackOf(file, cameraNode, POS_TRACK_TAG, motion.Pos);
    ReadTrackOf(file, cameraNode, FOV_TRACK_TAG, motion.FOV);
    ReadTrackOf(file, cameraNode, ROLL_TRACK_TAG, motion.Roll);
    if (targetNode) {
        CheckNode(file, targetNode, TARGET_NODE);
        TNodeHeader target = ReadNodeHeader(file, targetNode);
        motion.TName = target.Name;
        motion.TFlags1 = target.Flags1;
        motion.TFlags2 = target.Flags2;
        ReadTrackOf(file, targetNode, POS_TRACK_TAG, motion.TPos);
    }
    return motion;
}

// Parent names.

namespace {

// The kinds that can have a parent or be one. AMBIENT_NODE is not among them, so it gets no entry
// and no parent name.
constexpr uint16_t ParentNodeKinds[] = {TARGET_NODE, OBJECT_NODE,   CAMERA_NODE,
                                        LIGHT_NODE,  L_TARGET_NODE, SPOTLIGHT_NODE};

bool IsParentNodeKind(uint16_t tag)
{
    for (uint16_t kind : ParentNodeKinds)
        if (kind == tag)
            return true;
    return false;
}

} // namespace

// Turns numeric parent links into names in two passes. The first lists each node with its id, its
// parent's id and its names; the second looks up each node's parent and stores the name as a
// PARENT_NAME child of the node's header. Without keyframe data it returns at once and leaves the
// node list as it was.
void AttachParentNames(TFile3DS& file)
{
    TChunk3DS* kfdata = FindChunk(file.Database().TopChunk, KFDATA);
    if (!kfdata)
        return;
    std::vector<TNodeList>& list = file.NodeList();
    list.clear();
    bool renumber = false;
    for (TChunk3DS* node = kfdata->Children; node; node = node->Sibling) {
        if (!IsParentNodeKind(node->Tag))
            continue;
        TNodeList entry;
        if (TChunk3DS* hdr = FindNextChunk(node->Children, NODE_HDR)) {
            TChunk3DS* id = FindNextChunk(node->Children, NODE_ID);
            // Narrowing to 16 signed bits makes a stored 65535 the same as -1. A node without an
            // id chunk gets -1 too, which asks for the renumbering below.
            entry.ID = id ? static_cast<int16_t>(IntOf(file, id)) : -1;
            entry.Tag = node->Tag;
            TChunkData3DS& data = DataOf(file, hdr);
            entry.Name = data.Text;
            // The third integer of the header, after the two flag words, is the parent's id; -1
            // stands for no parent.
            entry.ParentID = static_cast<int16_t>(data.Ints.at(2));
            Done(hdr);
            if (node->Tag == OBJECT_NODE)
                entry.InstStr = TextOf(file, FindNextChunk(node->Children, INSTANCE_NAME));
        }
        renumber = renumber || entry.ID == -1;
        list.push_back(std::move(entry));
    }
    // One missing id is enough to replace all of them by list positions: 4, -1, 9 become 0, 1, 2.
    if (renumber)
        for (size_t i = 0; i < list.size(); ++i)
            list[i].ID = static_cast<int16_t>(i);
    // The first entry of each id, so that every look-up is one step.
    std::map<int16_t, const TNodeList*> byId;
    // emplace leaves an entry that is already there, so of two nodes with the same id the first
    // one counts. The map points into the list, which must not grow or be reordered while the map
    // is in use.
    for (const TNodeList& entry : list)
        byId.emplace(entry.ID, &entry);

    for (uint16_t kind : ParentNodeKinds)
        for (TChunk3DS* node = FindNextChunk(kfdata->Children, kind); node; node = FindNextChunk(node->Sibling, kind)) {
            TChunk3DS* hdr = FindNextChunk(node->Children, NODE_HDR);
            TChunk3DS* idChunk = FindNextChunk(node->Children, NODE_ID);
            // Nodes that lack a header or an id, have no parent, or name a parent that is not in
            // the list or has no name are left without a parent name; none of this is an error.
            if (!hdr || !idChunk)
                continue;
            auto self = byId.find(static_cast<int16_t>(IntOf(file, idChunk)));
            if (self == byId.end() || self->second->ParentID == -1)
                continue;
            auto parent = byId.find(self->second->ParentID);
            if (parent == byId.end())
                continue;
            std::string name = parent->second->Name;
            if (name.empty())
                continue;
            // An instanced parent is named with its instance, "Wheel.Left", so that the name picks
            // out one node among those sharing "Wheel".
            if (!parent->second->InstStr.empty())
                name += "." + parent->second->InstStr;
            // A PARENT_NAME already there is reused and its text replaced, so running this again
            // does not add a second one.
            TChunk3DS* parentName = FindNextChunk(hdr->Children, PARENT_NAME);
            if (parentName) {
                file.ReadChunkData(parentName);
                if (!parentName->Data)
                    parentName->Data = std::make_unique<TChunkData3DS>();
            } else {
                // The new chunk goes in front of the header's lower-ranked children and belongs to
                // the tree. Nothing in the file backs its text, which is why Done spares this tag.
                parentName = NewChunk(PARENT_NAME, hdr);
                parentName->Data = std::make_unique<TChunkData3DS>();
            }
            parentName->Data->Text = name;
        }
}

} // namespace vx
