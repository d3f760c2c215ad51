/*
 * Turns trees of chunk descriptions into the bytes of 3DS files. A tree is described first, with
 * leaf data prepared as byte strings, and lengths are worked out when the whole tree is written,
 * so a chunk can be nested without its size being known. The scene builder fills two lists side by
 * side, one of materials and meshes and one of keyframe nodes, and joins them under the main
 * chunk. Nodes refer to meshes by name and to parent nodes by id, so these values must agree
 * between the two lists.
 */
#include "engine/formats/support/Chunks3DS.h"

#include "engine/formats/Types3DS.h"

namespace vx::fixtures {

TChunkSpec3DS Chunk3DS(uint16_t tag, const std::string& data, std::vector<TChunkSpec3DS> children)
{
    return {tag, data, std::move(children), std::nullopt};
}

// The given size changes the length field of this chunk and nothing else: its data and children
// are still written in full, and a parent's computed length counts the bytes really written.
TChunkSpec3DS BrokenChunk3DS(uint16_t tag, uint32_t size, const std::string& data, std::vector<TChunkSpec3DS> children)
{
    return {tag, data, std::move(children), size};
}

// Writes a chunk depth first: its own data, then the children in order, with the header put in
// front once the body's size is known. The length includes the header's 6 bytes (2 of tag, 4 of
// length), so 3 bytes of data and one empty child give 6 + 3 + 6 = 15.
std::string Bytes3DS(const TChunkSpec3DS& chunk)
{
    std::string body = chunk.Data;
    for (const TChunkSpec3DS& child : chunk.Children)
        body += Bytes3DS(child);
    TBytes header;
    header.UInt16(chunk.Tag).Int32(static_cast<int32_t>(chunk.Size.value_or(static_cast<uint32_t>(body.size() + 6))));
    return header.Data() + body;
}

std::string String3DS(const std::string& s)
{
    return s + std::string(1, '\0');
}

std::string Track3DS(const std::vector<std::pair<uint32_t, std::vector<float>>>& keys)
{
    TBytes b;
    // The header takes 14 bytes and a key 6 plus 4 for each value, so a position track of two keys
    // is 14 + 2 * 18 = 50 bytes long. The number of values is not written; the reader has to know
    // it from the track's tag.
    b.UInt16(0).Int32(0).Int32(0).Int32(static_cast<int32_t>(keys.size()));
    for (const auto& [frame, values] : keys) {
        b.Int32(static_cast<int32_t>(frame)).UInt16(0);
        for (float v : values)
            b.Single(v);
    }
    return b.Data();
}

TChunkSpec3DS NodeHeader3DS(const std::string& name, int16_t parent, uint16_t flags1, uint16_t flags2)
{
    TBytes b;
    b.Chars(String3DS(name)).UInt16(flags1).UInt16(flags2).UInt16(static_cast<uint16_t>(parent));
    return Chunk3DS(NODE_HDR, b.Data());
}

std::string Scene3DS(int meshes, int facesPerMesh, int materials)
{
    // Materials are added first and the meshes after them, so a material's entry precedes the face
    // groups that name it.
    std::vector<TChunkSpec3DS> mdata;
    for (int m = 0; m < materials; ++m) {
        TBytes tiling;
        tiling.UInt16(0x0011);
        TBytes percent;
        percent.UInt16(75);
        mdata.push_back(Chunk3DS(MAT_ENTRY, {},
                                 {Chunk3DS(MAT_NAME, String3DS("Material" + std::to_string(m))),
                                  Chunk3DS(MAT_DIFFUSE, {}, {Chunk3DS(COLOR_24, "\x80\x40\x20")}),
                                  Chunk3DS(MAT_TEXMAP, {},
                                           {Chunk3DS(INT_PERCENTAGE, percent.Data()),
                                            Chunk3DS(MAT_MAPNAME, String3DS("texture" + std::to_string(m) + ".png")),
                                            Chunk3DS(MAT_MAP_TILING, tiling.Data())})}));
    }
    std::vector<TChunkSpec3DS> nodes;
    TBytes kfhdr;
    kfhdr.UInt16(5).Chars(String3DS("scene")).Int32(100);
    nodes.push_back(Chunk3DS(KFHDR, kfhdr.Data()));
    // A strip of quads: two triangles per quad, (facesPerMesh / 2 + 1) * 2 vertices.
    int vertexCount = (facesPerMesh / 2 + 1) * 2;
    // The count is written in 16 bits. At 65534 faces the formula gives 65536, which would be
    // stored as 0 without this cap.
    vertexCount = vertexCount > 65535 ? 65535 : vertexCount;
    for (int i = 0; i < meshes; ++i) {
        std::string name = "Mesh" + std::to_string(i);
        TBytes points;
        points.UInt16(static_cast<uint16_t>(vertexCount));
        for (int v = 0; v < vertexCount; ++v)
            points.Single(static_cast<float>(v / 2)).Single(static_cast<float>(v % 2)).Single(static_cast<float>(i));
        TBytes texVerts;
        texVerts.UInt16(static_cast<uint16_t>(vertexCount));
        for (int v = 0; v < vertexCount; ++v)
            texVerts.Single(static_cast<float>(v / 2)).Single(static_cast<float>(v % 2));
        TBytes faces;
        faces.UInt16(static_cast<uint16_t>(facesPerMesh));
        TBytes smoothing;
        TBytes group;
        // Puts the whole mesh into one material, the materials taking turns over the meshes. The
        // test for zero avoids a modulo by zero; the group then names Material0 although no entry
        // was written.
        group.Chars(String3DS("Material" + std::to_string(materials > 0 ? i % materials : 0)))
            .UInt16(static_cast<uint16_t>(facesPerMesh));
        for (int f = 0; f < facesPerMesh; ++f) {
            // Both triangles of a quad start from the same even vertex: faces 2 and 3 have q = 2
            // and become 2, 3, 4 and 3, 5, 4, which keeps their winding equal.
            int q = f / 2 * 2;
            // The modulo keeps an index inside the vertex array once the vertex count has been
            // capped.
            auto v = [&](int n) { return static_cast<uint16_t>((q + n) % vertexCount); };
            if (f % 2 == 0)
                faces.UInt16(v(0)).UInt16(v(1)).UInt16(v(2)).UInt16(7);
            else
                faces.UInt16(v(1)).UInt16(v(3)).UInt16(v(2)).UInt16(7);
            // One mask per face, in face order. The bits 1, 2, 4, 8 take turns, so neighbouring
            // faces of the strip share no smoothing group.
            smoothing.Int32(1 << (f % 4));
            group.UInt16(static_cast<uint16_t>(f));
        }
        TBytes matrix;
        // Ones at 0, 4 and 8 make the three unit axes; the last three values are the origin, left
        // at zero.
        for (int k = 0; k < 12; ++k)
            matrix.Single(k % 4 == 0 ? 1.0f : 0.0f);
        mdata.push_back(Chunk3DS(
            NAMED_OBJECT, String3DS(name),
            {Chunk3DS(N_TRI_OBJECT, {},
                      {Chunk3DS(POINT_ARRAY, points.Data()), Chunk3DS(TEX_VERTS, texVerts.Data()),
                       Chunk3DS(FACE_ARRAY, faces.Data(),
                                {Chunk3DS(MSH_MAT_GROUP, group.Data()), Chunk3DS(SMOOTH_GROUP, smoothing.Data())}),
                       Chunk3DS(MESH_MATRIX, matrix.Data())})}));
        // The node repeats the mesh's name, which is what ties it to the geometry, and its id is
        // the mesh's index. Parent -1 makes it a root.
        TBytes id;
        id.UInt16(static_cast<uint16_t>(i));
        nodes.push_back(Chunk3DS(OBJECT_NODE, {},
                                 {Chunk3DS(NODE_ID, id.Data()), NodeHeader3DS(name, -1),
                                  Chunk3DS(POS_TRACK_TAG, Track3DS({{0, {0, 0, 0}}, {50, {1, 2, 3}}})),
                                  Chunk3DS(ROT_TRACK_TAG, Track3DS({{0, {0, 0, 0, 1}}})),
                                  Chunk3DS(SCL_TRACK_TAG, Track3DS({{0, {1, 1, 1}}}))}));
    }
    return Bytes3DS(
        Chunk3DS(M3DMAGIC, {}, {Chunk3DS(MDATA, {}, std::move(mdata)), Chunk3DS(KFDATA, {}, std::move(nodes))}));
}

std::vector<TSeed> Fuzz3DSSeeds()
{
    TBytes light;
    light.Single(1).Single(2).Single(3);
    TBytes spot;
    spot.Single(0).Single(0).Single(0).Single(30).Single(40);
    TBytes camera;
    for (int i = 0; i < 8; ++i)
        camera.Single(static_cast<float>(i + 1));
    TBytes track;
    // Written by hand because Track3DS leaves out spline parameters. The key's flags 0x15 have
    // three bits set, matched by three singles, and the position 1, 2, 3 follows them; another
    // number of bits would make a reader take the position from the wrong place.
    track.UInt16(0).Int32(0).Int32(0).Int32(1).Int32(0).UInt16(0x15).Single(0.1f).Single(0.2f).Single(0.3f);
    track.Single(1).Single(2).Single(3);
    // The spot's node gives 0 as its parent, which is the id of the lamp's node.
    TBytes id0, id1;
    id0.UInt16(0);
    id1.UInt16(1);
    std::string objects = Bytes3DS(Chunk3DS(
        M3DMAGIC, {},
        {Chunk3DS(
             MDATA, {},
             {Chunk3DS(NAMED_OBJECT, String3DS("lamp"),
                       {Chunk3DS(N_DIRECT_LIGHT, light.Data(), {Chunk3DS(COLOR_24, std::string("\x10\x20\x30", 3))})}),
              Chunk3DS(NAMED_OBJECT, String3DS("spot"),
                       {Chunk3DS(N_DIRECT_LIGHT, light.Data(), {Chunk3DS(DL_SPOTLIGHT, spot.Data())})}),
              Chunk3DS(NAMED_OBJECT, String3DS("cam"), {Chunk3DS(N_CAMERA, camera.Data())})}),
         Chunk3DS(KFDATA, {},
                  {Chunk3DS(LIGHT_NODE, {},
                            {Chunk3DS(NODE_ID, id0.Data()), NodeHeader3DS("lamp", -1),
                             Chunk3DS(POS_TRACK_TAG, track.Data())}),
                   Chunk3DS(SPOTLIGHT_NODE, {}, {Chunk3DS(NODE_ID, id1.Data()), NodeHeader3DS("spot", 0)}),
                   Chunk3DS(L_TARGET_NODE, {}, {NodeHeader3DS("spot", -1)}),
                   Chunk3DS(CAMERA_NODE, {}, {NodeHeader3DS("cam", -1)}),
                   Chunk3DS(TARGET_NODE, {}, {NodeHeader3DS("cam", -1)})})}));
    const std::string scene = Scene3DS(2, 6, 2);
    // A material with every map the model reader turns into library or light-map materials.
    TBytes points;
    // One triangle, shared by the mapped material's mesh and by the instanced one below.
    points.UInt16(3).Single(0).Single(0).Single(0).Single(1).Single(0).Single(0).Single(0).Single(1).Single(0);
    TBytes faces;
    faces.UInt16(1).UInt16(0).UInt16(1).UInt16(2).UInt16(7);
    TBytes group;
    group.Chars(String3DS("mapped")).UInt16(1).UInt16(0);
    TBytes uv;
    uv.UInt16(3).Single(0).Single(0).Single(1).Single(0).Single(0).Single(1);
    TBytes smoothing;
    // Two bits are set, so the face belongs to two smoothing groups at once.
    smoothing.Int32(6);
    auto map = [](uint16_t tag, const std::string& file) {
        return Chunk3DS(tag, {}, {Chunk3DS(MAT_MAPNAME, String3DS(file))});
    };
    std::string maps = Bytes3DS(Chunk3DS(
        M3DMAGIC, {},
        {Chunk3DS(MDATA, {},
                  {Chunk3DS(MAT_ENTRY, {},
                            {Chunk3DS(MAT_NAME, String3DS("mapped")), map(MAT_TEXMAP, "t.bmp"),
                             map(MAT_OPACMAP, "o.bmp"), map(MAT_BUMPMAP, "b.bmp"), map(MAT_SELFIMAP, "l.bmp")}),
                   Chunk3DS(NAMED_OBJECT, String3DS("tri"),
                            {Chunk3DS(N_TRI_OBJECT, {},
                                      {Chunk3DS(POINT_ARRAY, points.Data()), Chunk3DS(TEX_VERTS, uv.Data()),
                                       Chunk3DS(FACE_ARRAY, faces.Data(),
                                                {Chunk3DS(MSH_MAT_GROUP, group.Data()),
                                                 Chunk3DS(SMOOTH_GROUP, smoothing.Data())})})})})}));
    // A mesh placed once more by two instance nodes, one of them in a scaled group node.
    auto node = [](int16_t id, const std::string& name, int16_t parent, std::vector<TChunkSpec3DS> more) {
        TBytes nodeId;
        nodeId.UInt16(static_cast<uint16_t>(id));
        // The id and the header come first, ahead of the chunks that differ between the nodes.
        std::vector<TChunkSpec3DS> children{Chunk3DS(NODE_ID, nodeId.Data()), NodeHeader3DS(name, parent)};
        children.insert(children.end(), more.begin(), more.end());
        return Chunk3DS(OBJECT_NODE, {}, std::move(children));
    };
    TBytes matrix;
    // Unit axes and the origin 5, 0, 0, the same place that the position track of node 0 gives.
    for (float v : {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 5.0f, 0.0f, 0.0f})
        matrix.Single(v);
    TBytes pivot;
    pivot.Single(1).Single(0).Single(0);
    // Nodes 0, 2 and 3 share the name "bolt" and so the one mesh; the instance names tell the
    // copies apart. Node 2 has the group, node 1, as its parent and is subject to its scale of 2,
    // besides its own pivot and rotation. Node 3 has no parent and is moved to y = 10.
    std::string instances = Bytes3DS(Chunk3DS(
        M3DMAGIC, {},
        {Chunk3DS(MDATA, {},
                  {Chunk3DS(NAMED_OBJECT, String3DS("bolt"),
                            {Chunk3DS(N_TRI_OBJECT, {},
                                      {Chunk3DS(POINT_ARRAY, points.Data()), Chunk3DS(FACE_ARRAY, faces.Data()),
                                       Chunk3DS(MESH_MATRIX, matrix.Data())})})}),
         Chunk3DS(
             KFDATA, {},
             {node(0, "bolt", -1, {Chunk3DS(POS_TRACK_TAG, Track3DS({{0, {5, 0, 0}}}))}),
              node(1, "$$$DUMMY", -1,
                   {Chunk3DS(INSTANCE_NAME, String3DS("group")), Chunk3DS(SCL_TRACK_TAG, Track3DS({{0, {2, 2, 2}}}))}),
              node(2, "bolt", 1,
                   {Chunk3DS(INSTANCE_NAME, String3DS("b2")), Chunk3DS(PIVOT, pivot.Data()),
                    Chunk3DS(ROT_TRACK_TAG, Track3DS({{0, {1.5f, 0, 0, 1}}}))}),
              node(3, "bolt", -1,
                   {Chunk3DS(INSTANCE_NAME, String3DS("b3")),
                    Chunk3DS(POS_TRACK_TAG, Track3DS({{0, {0, 10, 0}}}))})})}));
    // The scene and the objects serve both targets; the maps and the instances go to the model
    // reader's folder alone.
    return {{"3dsdb", "scene", scene},   {"3dsdb", "objects", objects}, {"3ds", "scene", scene},
            {"3ds", "objects", objects}, {"3ds", "maps", maps},         {"3ds", "instances", instances}};
}

} // namespace vx::fixtures
