// Rendering of the mesh model: client arrays or buffer objects for the vertex data, immediate-mode lists and
// strips, face groups drawn by material with lightmaps on the second texture unit.
#include "engine/base/OpenGL1x.h"
#include "engine/base/XOpenGL.h"
#include "engine/objects/GLVectorFileObjects.h"
#include "engine/scene/GLMaterial.h"

#include <unordered_map>

namespace vx {

namespace {

// The tag of the next group-by-material render, process-wide; 0 is the tag of a group never drawn so.
uint32_t vRenderTagCounter = 1;

uint32_t NextRenderTag()
{
    const uint32_t tag = vRenderTagCounter++;
    // The unsigned counter wraps to 0 after the highest tag, so it steps on to 1 and no render is
    // handed the tag reserved for undrawn groups.
    if (vRenderTagCounter == 0)
        vRenderTagCounter = 1;
    return tag;
}

// Indexed directly with a face group's mode, so the entries must stay in the order of that enum
// and a new mode needs an entry here.
constexpr GLenum cFaceGroupMeshModeToOpenGL[] = {GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_TRIANGLES, GL_TRIANGLE_FAN,
                                                 GL_QUADS};

// How many texture units client arrays and immediate-mode coordinates may address.
int TextureCoordUnits()
{
    if (!GL_ARB_multitexture)
        return 1;
    // Preset to 1 because a failed query leaves the variable untouched. The upper limit of 8
    // matches the units UnbindArrays walks through; a driver reporting 32 gives 8, one reporting 4
    // gives 4.
    GLint units = 1;
    glGetIntegerv(GL_MAX_TEXTURE_COORDS, &units);
    return std::max(1, std::min<GLint>(units, 8));
}

// The units texture coordinates are mapped to; none while nothing is mapped.
GLuint CurrentTexCoordMapping()
{
    // The result is a bit mask, bit n standing for texture unit n, which is how UnbindArrays reads
    // it back. 0 therefore means no unit.
    if (xglMapTexCoordMode == mtcmNull || xglMapTexCoordMode == mtcmUndefined)
        return 0;
    return xglGetBitWiseMapping();
}

// Uploads a list into its buffer object, created when missing.
template <class L> void UploadList(std::unique_ptr<TGLVBOArrayBufferHandle>& handle, L* list)
{
    // The list's current contents go up on both paths. Refilling leaves the buffer bound, so it is
    // unbound at once; otherwise later client pointers would be taken as offsets into it.
    if (handle == nullptr) {
        handle.reset(TGLBufferObjectHandle::CreateFromData<TGLVBOArrayBufferHandle>(list->List(), list->DataSize(),
                                                                                    GL_DYNAMIC_DRAW));
    } else {
        handle->BindBufferData(list->List(), list->DataSize(), GL_DYNAMIC_DRAW);
        handle->UnBind();
    }
}

} // namespace

// ---- TMeshObject: buffer objects ----

void TMeshObject::SetUseVBO(bool value)
{
    // Setting the same value again keeps the buffers and their valid marks, so it costs no upload.
    if (value == useVBO_)
        return;
    if (useVBO_)
        FreeBufferObjects();
    useVBO_ = value;
    // With the marks cleared, the next UploadBufferObjects sends each non-empty list again, into
    // handles that it creates anew.
    validBuffers_ = {};
}

// Leaves validBuffers_ alone, so a caller has to clear it as SetUseVBO does. With a mark still
// set, UploadBufferObjects would skip the list and BindArrays would go through a null handle.
void TMeshObject::FreeBufferObjects()
{
    verticesHandle_.reset();
    normalsHandle_.reset();
    colorsHandle_.reset();
    texCoordsHandle_.reset();
    lightMapHandle_.reset();
    texCoordsExHandles_.clear();
}

// Returns null for a buffer not created yet. The mesh object keeps ownership, so the pointer is
// good until FreeBufferObjects. exIndex matters for vbTexCoordsEx alone.
TGLVBOArrayBufferHandle* TMeshObject::BufferHandle(TVBOBuffer buffer, int exIndex) const
{
    switch (buffer) {
    case vbVertices:
        return verticesHandle_.get();
    case vbNormals:
        return normalsHandle_.get();
    case vbColors:
        return colorsHandle_.get();
    case vbTexCoords:
        return texCoordsHandle_.get();
    case vbLightMapTexCoords:
        return lightMapHandle_.get();
    case vbTexCoordsEx:
        if (exIndex < 0 || exIndex >= static_cast<int>(texCoordsExHandles_.size()))
            return nullptr;
        return texCoordsExHandles_[static_cast<size_t>(exIndex)].get();
    }
    return nullptr;
}

// Sends the lists whose mark is missing from validBuffers_. Whoever changes a list must remove its
// mark, or drawing goes on with the old contents of the buffer.
void TMeshObject::UploadBufferObjects()
{
    auto upload = [this](TVBOBuffer bit, std::unique_ptr<TGLVBOArrayBufferHandle>& handle, auto* list) {
        // An empty list is passed over without being marked, so it is still uploaded once it has
        // been filled.
        if (list->Count() == 0 || validBuffers_.Contains(bit))
            return;
        UploadList(handle, list);
        validBuffers_.Include(bit);
    };
    upload(vbVertices, verticesHandle_, Vertices());
    upload(vbNormals, normalsHandle_, Normals());
    upload(vbColors, colorsHandle_, colors_.get());
    // TexCoords has a buffer of its own, apart from the extra lists.
    upload(vbTexCoords, texCoordsHandle_, texCoords_.get());
    upload(vbLightMapTexCoords, lightMapHandle_, lightMapTexCoords_.get());
    // The extra lists share one mark: a change to one of them sends all the non-empty ones again.
    if (!validBuffers_.Contains(vbTexCoordsEx)) {
        if (texCoordsExHandles_.size() < texCoordsEx_.size())
            texCoordsExHandles_.resize(texCoordsEx_.size());
        for (size_t k = 0; k < texCoordsEx_.size(); ++k)
            if (texCoordsEx_[k]->Count() > 0)
                UploadList(texCoordsExHandles_[k], texCoordsEx_[k].get());
        validBuffers_.Include(vbTexCoordsEx);
    }
    CheckOpenGLError();
}

// ---- TMeshObject: arrays ----

void TMeshObject::BindArrays(TRenderContextInfo& mrci, bool evenIfAlreadyBound)
{
    // The first face group of a render binds everything; the groups after it take the short path
    // below. That path returns at once when picking or ignoring materials, since texture
    // coordinates do not matter there.
    const bool picking = mrci.drawState == dsPicking;
    if (arraysBound_ && !evenIfAlreadyBound) {
        // Only a material that mapped the texture coordinates elsewhere since is followed.
        if (mrci.ignoreMaterials || picking || !boundTexCoords_)
            return;
        const GLuint mapping = CurrentTexCoordMapping();
        if (mapping == lastXOpenGLTexMapping_)
            return;
        // The pointer call records whichever buffer is bound at that moment, so the buffer must be
        // bound for it and can be released right after.
        if (boundWithVBO_)
            texCoordsHandle_->Bind();
        xglEnableClientState(GL_TEXTURE_COORD_ARRAY);
        xglTexCoordPointer(2, GL_FLOAT, sizeof(TAffineVector), boundWithVBO_ ? nullptr : texCoords_->List());
        if (boundWithVBO_)
            texCoordsHandle_->UnBind();
        // Units are added up rather than replaced, so that UnbindArrays turns off the earlier ones
        // too: unit 0 (mask 1) followed by unit 1 (mask 2) leaves mask 3.
        texCoordUnits_ |= mapping;
        lastXOpenGLTexMapping_ = mapping;
        return;
    }
    boundWithVBO_ = useVBO_ && GL_ARB_vertex_buffer_object;
    // Written back so that a missing extension switches the object to client arrays for good.
    // TFGVertexIndexList::BuildList asks UseVBO after this call and so picks an index source that
    // fits the arrays.
    useVBO_ = boundWithVBO_;
    if (boundWithVBO_)
        UploadBufferObjects();
    // The data itself, or (null) the start of the bound buffer object.
    auto source = [this](TGLVBOArrayBufferHandle* handle, auto* list) -> const void* {
        if (!boundWithVBO_)
            return list->List();
        // Runs while the arguments of a gl...Pointer call are evaluated, hence before the call
        // itself, which then records this buffer with offset 0.
        handle->Bind();
        return nullptr;
    };
    const int vertexCount = Vertices()->Count();
    // An empty list has no buffer object to bind, so the array is switched off instead of being
    // given a source.
    if (vertexCount == 0) {
        glDisableClientState(GL_VERTEX_ARRAY);
    } else {
        glVertexPointer(3, GL_FLOAT, 0, source(verticesHandle_.get(), Vertices()));
        glEnableClientState(GL_VERTEX_ARRAY);
    }
    boundTexCoords_ = false;
    boundLightMap_ = false;
    boundExUnits_.clear();
    texCoordUnits_ = 0;
    // Positions are enough when materials are ignored. The other arrays are switched off
    // explicitly, since they may still be enabled from earlier drawing.
    if (mrci.ignoreMaterials) {
        glDisableClientState(GL_NORMAL_ARRAY);
        glDisableClientState(GL_COLOR_ARRAY);
        xglDisableClientState(GL_TEXTURE_COORD_ARRAY);
    } else {
        if (Drawable(Normals())) {
            glNormalPointer(GL_FLOAT, 0, source(normalsHandle_.get(), Normals()));
            glEnableClientState(GL_NORMAL_ARRAY);
        } else {
            glDisableClientState(GL_NORMAL_ARRAY);
        }
        if (Drawable(colors_.get())) {
            glColorPointer(4, GL_FLOAT, 0, source(colorsHandle_.get(), colors_.get()));
            glEnableClientState(GL_COLOR_ARRAY);
        } else {
            glDisableClientState(GL_COLOR_ARRAY);
        }
        if (Drawable(texCoords_.get())) {
            const void* p = source(texCoordsHandle_.get(), texCoords_.get());
            xglEnableClientState(GL_TEXTURE_COORD_ARRAY);
            // The elements hold three floats, of which two are used; the stride steps over the
            // third.
            xglTexCoordPointer(2, GL_FLOAT, sizeof(TAffineVector), p);
            boundTexCoords_ = true;
            texCoordUnits_ = CurrentTexCoordMapping();
        } else {
            xglDisableClientState(GL_TEXTURE_COORD_ARRAY);
        }
        if (GL_ARB_multitexture) {
            if (Drawable(lightMapTexCoords_.get())) {
                // Set through the client unit directly and not through the xgl mapping, because
                // the lightmap belongs on unit 1 wherever the material has mapped its own
                // coordinates.
                glClientActiveTexture(GL_TEXTURE1);
                glTexCoordPointer(2, GL_FLOAT, sizeof(TAffineVector),
                                  source(lightMapHandle_.get(), lightMapTexCoords_.get()));
                glEnableClientState(GL_TEXTURE_COORD_ARRAY);
                boundLightMap_ = true;
            }
            const int units = texCoordsEx_.empty() ? 0 : TextureCoordUnits();
            // Extra list k goes to unit k. It is set after the others and so wins: list 0 replaces
            // the plain coordinates on unit 0, and list 1 the lightmap coordinates on unit 1.
            for (int k = 0; k < static_cast<int>(texCoordsEx_.size()) && k < units; ++k) {
                TVectorList* list = texCoordsEx_[static_cast<size_t>(k)].get();
                if (!Drawable(list))
                    continue;
                glClientActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(k));
                glTexCoordPointer(4, GL_FLOAT, sizeof(TVector),
                                  source(texCoordsExHandles_[static_cast<size_t>(k)].get(), list));
                glEnableClientState(GL_TEXTURE_COORD_ARRAY);
                boundExUnits_.push_back(k);
            }
            glClientActiveTexture(GL_TEXTURE0);
        }
    }
    // The pointers have recorded their buffers and keep them. Unbinding here lets later pointer
    // calls pass plain memory addresses again.
    if (boundWithVBO_)
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    // Locking promises the driver that the arrays stay unchanged until they are unlocked. It is
    // limited to client memory and to objects without lightmap coordinates, and arraysLocked_
    // remembers it for UnbindArrays.
    arraysLocked_ =
        GL_EXT_compiled_vertex_array && lightMapTexCoords_->Count() == 0 && !boundWithVBO_ && vertexCount > 0;
    if (arraysLocked_)
        glLockArraysEXT(0, vertexCount);
    // -1 stands for no lightmap. A first group with index -1 counts as unchanged in ApplyLightMap
    // and draws with the unit off, while index 0 or above binds its texture.
    lastLightMapIndex_ = -1;
    arraysBound_ = true;
    lightMapUnitEnabled_ = false;
    if (!picking)
        lastXOpenGLTexMapping_ = CurrentTexCoordMapping();
}

// Undoes what BindArrays recorded in its flags, and does nothing if no arrays are bound, so it can
// be called in any mode and after an exception.
void TMeshObject::UnbindArrays(TRenderContextInfo& mrci)
{
    if (!arraysBound_)
        return;
    DisableLightMapUnit(mrci);
    // Unlocking must match a lock that was really taken, which is why the flag is asked and not
    // the extension.
    if (arraysLocked_)
        glUnlockArraysEXT();
    arraysLocked_ = false;
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    if (GL_ARB_multitexture) {
        // Walks the mask bit by bit: 5 switches off the coordinate arrays of units 0 and 2.
        for (int unit = 0; unit < 8; ++unit)
            if ((texCoordUnits_ >> unit) & 1) {
                glClientActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
                glDisableClientState(GL_TEXTURE_COORD_ARRAY);
            }
        if (boundLightMap_) {
            glClientActiveTexture(GL_TEXTURE1);
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        }
        // The extra lists were enabled outside the xgl mapping, so their units are missing from
        // the mask and are kept in a list of their own.
        for (int k : boundExUnits_) {
            glClientActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(k));
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        }
        glClientActiveTexture(GL_TEXTURE0);
    } else if (boundTexCoords_) {
        xglDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    if (boundWithVBO_)
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    boundTexCoords_ = false;
    boundLightMap_ = false;
    boundExUnits_.clear();
    texCoordUnits_ = 0;
    arraysBound_ = false;
}

// Switches texturing on for unit 1; the texture itself must have been bound by
// BindLightMapTexture. The flag saves the GL calls while consecutive groups have lightmaps.
void TMeshObject::EnableLightMapUnit(TRenderContextInfo& mrci)
{
    if (!GL_ARB_multitexture || mrci.ignoreMaterials)
        return;
    // UnbindArrays is what turns the unit off at the end, and it returns early without bound
    // arrays; the unit would then stay on for whatever is drawn next.
    Assert(arraysBound_, "The arrays must be bound before the lightmap unit is enabled");
    if (lightMapUnitEnabled_)
        return;
    glActiveTexture(GL_TEXTURE1);
    glEnable(GL_TEXTURE_2D);
    glActiveTexture(GL_TEXTURE0);
    lightMapUnitEnabled_ = true;
}

void TMeshObject::DisableLightMapUnit(TRenderContextInfo&)
{
    if (!lightMapUnitEnabled_)
        return;
    glActiveTexture(GL_TEXTURE1);
    glDisable(GL_TEXTURE_2D);
    glActiveTexture(GL_TEXTURE0);
    lightMapUnitEnabled_ = false;
}

// ---- TMeshObject: drawing ----

void TMeshObject::PrepareBuildList(TRenderContextInfo& mrci)
{
    // Materials are applied in face group mode alone, so the other modes have nothing to prepare.
    if (mode_ != momFaceGroups || mrci.materialLibrary == nullptr)
        return;
    for (int i = 0; i < faceGroups_->Count(); ++i)
        if (TGLLibMaterial* material = faceGroups_->Items(i)->MaterialCache())
            material->PrepareBuildList();
}

// Draws the groups in runs that share a material, so that a material is applied once per run and
// not once per group. Without a material library the groups are drawn in list order with no
// material.
void TMeshObject::BuildFaceGroups(TRenderContextInfo& mrci)
{
    const int count = faceGroups_->Count();
    if (mrci.materialLibrary == nullptr) {
        for (int i = 0; i < count; ++i)
            faceGroups_->Items(i)->BuildList(mrci);
        return;
    }
    // Draws a run of groups, once per pass of its material. A group that raises ends the material's passes first.
    auto drawRun = [&mrci](TGLLibMaterial* material, const std::vector<TFaceGroup*>& run) {
        if (material == nullptr) {
            for (TFaceGroup* group : run)
                group->BuildList(mrci);
            return;
        }
        material->Apply(mrci);
        bool again = false;
        // UnApply returns true when the material wants another pass, and the whole run is then
        // drawn again: a material of two passes draws its run twice.
        do {
            try {
                for (TFaceGroup* group : run)
                    group->BuildList(mrci);
            } catch (...) {
                // Calls UnApply until no pass is left, without drawing, so that the material is
                // not left half applied when the exception travels on.
                while (material->UnApply(mrci)) {
                }
                throw;
            }
            again = material->UnApply(mrci);
        } while (again);
    };
    // Culling as the buffer has it, whatever the materials left.
    auto restoreCulling = [&mrci] {
        if (mrci.GLStates == nullptr)
            return;
        const bool culling = mrci.GLStates->States().Contains(stCullFace);
        if (culling && !mrci.bufferFaceCull)
            mrci.GLStates->UnSetGLState(stCullFace);
        else if (!culling && mrci.bufferFaceCull)
            mrci.GLStates->SetGLState(stCullFace);
    };
    try {
        if (renderingOptions_.Contains(moroGroupByMaterial)) {
            // Every group of one material, in the order their materials first occur; each run is gathered before
            // it is drawn, so that every pass of a material draws the whole run.
            const uint32_t tag = NextRenderTag();
            std::vector<std::pair<TGLLibMaterial*, std::vector<TFaceGroup*>>> runs;
            std::unordered_map<TGLLibMaterial*, size_t> runOf;
            for (int i = 0; i < count; ++i) {
                TFaceGroup* group = faceGroups_->Items(i);
                group->renderTag_ = tag;
                // runs.size() is read before the new run is appended and so is its index.
                // Materials A, B, A give run 0 with groups 0 and 2, and run 1 with group 1. Groups
                // without a material share the run of the null key.
                auto [it, added] = runOf.emplace(group->MaterialCache(), runs.size());
                if (added)
                    runs.emplace_back(group->MaterialCache(), std::vector<TFaceGroup*>());
                runs[it->second].second.push_back(group);
            }
            for (const auto& run : runs)
                drawRun(run.first, run.second);
        } else {
            // Joins neighbours only and keeps the list order: A, A, B, A makes three runs and
            // applies A twice. After SortByMaterial equal materials are neighbours, and blended
            // ones still come last.
            std::vector<TFaceGroup*> run;
            for (int i = 0; i < count;) {
                TFaceGroup* group = faceGroups_->Items(i);
                TGLLibMaterial* material = group->MaterialCache();
                run.assign(1, group);
                int j = i + 1;
                if (material != nullptr)
                    for (; j < count && faceGroups_->Items(j)->MaterialCache() == material; ++j)
                        run.push_back(faceGroups_->Items(j));
                drawRun(material, run);
                i = j;
            }
        }
    } catch (...) {
        restoreCulling();
        throw;
    }
    restoreCulling();
}

void TMeshObject::BuildList(TRenderContextInfo& mrci)
{
    // Forgets the arrays of an earlier render, so that the first BindArrays of this one binds
    // everything afresh.
    arraysBound_ = false;
    lastXOpenGLTexMapping_ = 0;
    const int vertexCount = Vertices()->Count();
    // Vertex colours count only when there is exactly one per vertex; otherwise the material's
    // colours stay in force.
    const bool colors = colors_->Count() == vertexCount && vertexCount > 0;
    if (colors) {
        // Saves the enable flags so that unwind can restore colour material to whatever it was
        // before.
        glPushAttrib(GL_ENABLE_BIT);
        glEnable(GL_COLOR_MATERIAL);
        glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
        // With colour material on, the vertex colours overwrite GL's material colours without
        // passing through GLStates, so its record of them cannot be kept.
        if (mrci.GLStates != nullptr)
            mrci.GLStates->ResetGLMaterialColors();
    }
    // A face group that raises (a lightmap that is not 2D) leaves none of this object's state behind.
    auto unwind = [&] {
        // The saved attributes are server state and do not cover the client arrays, which
        // UnbindArrays has to switch off itself. The push and the pop hang on the same flag and so
        // stay balanced.
        if (colors)
            glPopAttrib();
        UnbindArrays(mrci);
    };
    try {
        BuildListOfMode(mrci, vertexCount, colors);
    } catch (...) {
        unwind();
        throw;
    }
    unwind();
}

// In face group mode the groups bind the arrays themselves where they need them. The two triangle
// modes send the whole vertex list in order, without indices.
void TMeshObject::BuildListOfMode(TRenderContextInfo& mrci, int vertexCount, bool colors)
{
    switch (mode_) {
    case momFaceGroups:
        BuildFaceGroups(mrci);
        break;
    case momTriangles:
    case momTriangleStrip:
        if (vertexCount > 0) {
            BindArrays(mrci);
            // Extra lists shorter than the vertices, or beyond the texture units, are left out.
            const int units = texCoordsEx_.empty() ? 0 : TextureCoordUnits();
            // A list that is left out stays null in its slot, so the position in this vector
            // remains the number of the texture unit.
            std::vector<TVectorList*> extra(texCoordsEx_.size(), nullptr);
            for (size_t k = 0; k < texCoordsEx_.size(); ++k)
                if (GL_ARB_multitexture && static_cast<int>(k) < units && Drawable(texCoordsEx_[k].get()))
                    extra[k] = texCoordsEx_[k].get();
            // Requiring the same count as the vertices makes index i valid in each list that the
            // loop reads.
            const bool normals = Normals()->Count() == vertexCount;
            const bool texCoords = texCoords_->Count() == vertexCount;
            const TAffineVectorList& v = *Vertices();
            glBegin(mode_ == momTriangleStrip ? GL_TRIANGLE_STRIP : GL_TRIANGLES);
            for (int i = 0; i < vertexCount; ++i) {
                if (normals)
                    glNormal3fv((*Normals())[i].data());
                if (colors)
                    glColor4fv((*colors_)[i].data());
                // Extra list 0 takes the place of the plain coordinates on unit 0, as it does in
                // BindArrays.
                if (!extra.empty() && extra[0] != nullptr)
                    glMultiTexCoord4fv(GL_TEXTURE0, (*extra[0])[i].data());
                else if (texCoords)
                    xglTexCoord2fv((*texCoords_)[i].data());
                for (size_t k = 1; k < extra.size(); ++k)
                    if (extra[k] != nullptr)
                        glMultiTexCoord4fv(GL_TEXTURE0 + static_cast<GLenum>(k), (*extra[k])[i].data());
                // Must come last: glVertex emits the corner with the normal, colour and
                // coordinates that are current at that moment.
                glVertex3fv(v[i].data());
            }
            glEnd();
        }
        break;
    default:
        Assert(false, "BuildList: unknown mesh object mode");
    }
}

// ---- TMeshObjectList ----

void TMeshObjectList::PrepareBuildList(TRenderContextInfo& mrci)
{
    // Skips invisible objects just as BuildList does, so materials are prepared for what will be
    // drawn.
    for (int i = 0; i < Count(); ++i)
        if (Items(i)->Visible())
            Items(i)->PrepareBuildList(mrci);
}

void TMeshObjectList::BuildList(TRenderContextInfo& mrci)
{
    for (int i = 0; i < Count(); ++i)
        if (Items(i)->Visible())
            Items(i)->BuildList(mrci);
}

// ---- Face groups ----

void TFaceGroup::ApplyLightMap(TRenderContextInfo& mrci)
{
    // Must run after BindArrays, which resets the last index and which EnableLightMapUnit insists
    // on.
    if (!GL_ARB_multitexture || mrci.ignoreMaterials)
        return;
    auto* library = dynamic_cast<TGLMaterialLibrary*>(mrci.lightmapLibrary);
    TMeshObject* mo = OwnerMesh();
    // The cast gives null for a missing library as well as for an object of another class. A group
    // with the same index as the one before it finds its lightmap in place and has nothing to do.
    if (library == nullptr || mo == nullptr || lightMapIndex_ == mo->lastLightMapIndex_)
        return;
    mo->lastLightMapIndex_ = lightMapIndex_;
    // An index the library does not hold (model data) draws without lightmap.
    if (lightMapIndex_ < 0 || lightMapIndex_ >= library->Materials()->Count()) {
        // With three materials in the library, index 3 or -1 ends up here. The index is already
        // recorded, so following groups with the same one return early.
        mo->DisableLightMapUnit(mrci);
        return;
    }
    BindLightMapTexture(library->Materials()->Items(lightMapIndex_)->Material()->Texture(), mrci);
    mo->EnableLightMapUnit(mrci);
}

void TFaceGroup::BindLightMapTexture(TGLTexture* texture, TRenderContextInfo& mrci)
{
    if (!GL_ARB_multitexture)
        return;
    Assert(texture->Image() != nullptr && texture->Image()->TextureTarget() == GL_TEXTURE_2D,
           "Lightmaps must be 2D textures");
    // The direct calls below act on the active unit, so unit 1 is selected first, and unit 0 again
    // at the end because other code expects it.
    glActiveTexture(GL_TEXTURE1);
    const GLuint handle = texture->Handle();
    if (mrci.GLStates != nullptr) {
        // Goes through GLStates when there is one, so that its record of unit 1 agrees with GL.
        // Modulate multiplies the lightmap with the colour coming from unit 0.
        mrci.GLStates->SetGLCurrentTexture(1, GL_TEXTURE_2D, static_cast<int>(handle));
        mrci.GLStates->SetGLTextureEnvMode(1, GL_MODULATE);
    } else {
        glBindTexture(GL_TEXTURE_2D, handle);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    }
    glActiveTexture(GL_TEXTURE0);
}

// Checks the whole list when first is negative, otherwise its leading entries. With count 5, the
// indices 0, 2, 5 fail, but pass when first is 2. An empty list passes.
bool TFGVertexIndexList::IndicesBelow(const TIntegerList* indices, int count, int first)
{
    const int n = first < 0 ? indices->Count() : std::min(first, indices->Count());
    const int32_t* I = indices->List();
    for (int i = 0; i < n; ++i)
        if (I[i] < 0 || I[i] >= count)
            return false;
    return true;
}

// Uploads when the buffer is missing, marked stale or of another length. Changing indices without
// changing their number therefore has to clear indexBufferCurrent_.
void TFGVertexIndexList::UploadIndexBuffer()
{
    const int n = vertexIndices_->Count();
    const int bytes = n * static_cast<int>(sizeof(int32_t));
    if (indexBufferHandle_ == nullptr) {
        indexBufferHandle_.reset(TGLBufferObjectHandle::CreateFromData<TGLVBOElementArrayHandle>(
            vertexIndices_->List(), bytes, GL_STATIC_DRAW));
    } else if (!indexBufferCurrent_ || indexBufferCount_ != n) {
        indexBufferHandle_->BindBufferData(vertexIndices_->List(), bytes, GL_STATIC_DRAW);
        indexBufferHandle_->UnBind();
    }
    indexBufferCurrent_ = true;
    indexBufferCount_ = n;
}

void TFGVertexIndexList::BuildList(TRenderContextInfo& mrci)
{
    const int n = vertexIndices_->Count();
    TMeshObject* mo = OwnerMesh();
    // An index outside the vertices would make GL read past the arrays, so one bad index leaves
    // the whole group undrawn.
    if (n == 0 || mo == nullptr || !IndicesBelow(vertexIndices_.get(), mo->Vertices()->Count()))
        return;
    mo->BindArrays(mrci);
    ApplyLightMap(mrci);
    const GLenum primitive = cFaceGroupMeshModeToOpenGL[mode_];
    // Asked after BindArrays, which may just have turned buffer objects off.
    if (mo->UseVBO()) {
        UploadIndexBuffer();
        indexBufferHandle_->Bind();
        // The null pointer means offset 0 in the bound index buffer. Unless it is unbound
        // afterwards, the next group drawing from client memory would have its address taken as an
        // offset.
        glDrawElements(primitive, n, GL_UNSIGNED_INT, nullptr);
        indexBufferHandle_->UnBind();
    } else {
        glDrawElements(primitive, n, GL_UNSIGNED_INT, vertexIndices_->List());
    }
}

// A corner here may have separate indices for position, normal and texture coordinate. GL arrays
// take a single index per corner, so the corners are sent one by one.
void TFGVertexNormalTexIndexList::BuildList(TRenderContextInfo&)
{
    TMeshObject* mo = OwnerMesh();
    const TIntegerList* I = VertexIndices();
    const int n = I->Count();
    if (mo == nullptr || n == 0)
        return;
    // Quads and index lists shorter than the vertex indices (model data) are not drawn.
    if (Mode() == fgmmQuads || (normalIndices_->Count() > 0 && normalIndices_->Count() < n) ||
        (texCoordIndices_->Count() > 0 && texCoordIndices_->Count() < n))
        return;
    // An empty index list falls back to the vertex indices: a corner with vertex 7 then uses
    // normal 7.
    const TIntegerList* N = normalIndices_->Count() > 0 ? normalIndices_.get() : I;
    const TIntegerList* T = texCoordIndices_->Count() > 0 ? texCoordIndices_.get() : I;
    const TAffineVectorList& vertices = *mo->Vertices();
    const TAffineVectorList& normals = *mo->Normals();
    const TAffineVectorList& texCoords = *mo->TexCoords();
    const bool withNormals = normals.Count() > 0;
    const bool withTexCoords = texCoords.Count() > 0;
    // Normal and texture indices are checked only if their data exists, and only for the n entries
    // that get drawn.
    if (!IndicesBelow(I, vertices.Count()) || (withNormals && !IndicesBelow(N, normals.Count(), n)) ||
        (withTexCoords && !IndicesBelow(T, texCoords.Count(), n)))
        return;
    glBegin(cFaceGroupMeshModeToOpenGL[Mode()]);
    for (int k = 0; k < n; ++k) {
        if (withNormals)
            glNormal3fv(normals[(*N)[k]].data());
        if (withTexCoords)
            xglTexCoord2fv(texCoords[(*T)[k]].data());
        glVertex3fv(vertices[(*I)[k]].data());
    }
    glEnd();
}

void TFGIndexTexCoordList::BuildList(TRenderContextInfo&)
{
    TMeshObject* mo = OwnerMesh();
    const TIntegerList* I = VertexIndices();
    const int n = I->Count();
    // Texture coordinates that do not pair with the corners (model data) leave the group undrawn.
    if (mo == nullptr || n == 0 || texCoords_->Count() != n || !IndicesBelow(I, mo->Vertices()->Count()))
        return;
    const TAffineVectorList& vertices = *mo->Vertices();
    // With exactly one normal and one colour per vertex, the index check made against the vertices
    // covers those lists too.
    const bool withNormals = mo->Normals()->Count() == vertices.Count();
    const bool withColors = mo->Colors()->Count() == vertices.Count();
    glBegin(cFaceGroupMeshModeToOpenGL[Mode()]);
    for (int k = 0; k < n; ++k) {
        // Texture coordinates go by corner, the rest by vertex: corner 3 with index 10 takes
        // texture coordinate 3 and vertex 10.
        const int32_t idx = (*I)[k];
        xglTexCoord2fv((*texCoords_)[k].data());
        if (withColors)
            glColor4fv((*mo->Colors())[idx].data());
        if (withNormals)
            glNormal3fv((*mo->Normals())[idx].data());
        glVertex3fv(vertices[idx].data());
    }
    glEnd();
    CheckOpenGLError();
}

TGLMaterialLibrary* TFaceGroups::MaterialLibrary() const
{
    // Any link of the owner chain may be absent while the groups are not part of a full model; the
    // result is then null.
    if (owner_ == nullptr || owner_->Owner() == nullptr || owner_->Owner()->Owner() == nullptr)
        return nullptr;
    return owner_->Owner()->Owner()->MaterialLibrary();
}

namespace {

// A group with no cached material counts as opaque.
bool MaterialBlended(const TFaceGroup* group)
{
    return group->MaterialCache() != nullptr && group->MaterialCache()->Material()->Blended();
}

// Orders opaque before blended, so that blended surfaces are drawn over what lies behind them,
// then by name, then by lightmap index. Neighbours then share materials and lightmaps, which saves
// changes in BuildFaceGroups and ApplyLightMap.
int CompareFaceGroupMaterials(TObject* item1, TObject* item2)
{
    const auto* a = static_cast<const TFaceGroup*>(item1);
    const auto* b = static_cast<const TFaceGroup*>(item2);
    const bool blendedA = MaterialBlended(a);
    const bool blendedB = MaterialBlended(b);
    if (blendedA != blendedB)
        return blendedA ? 1 : -1;
    const int byName = CompareStr(a->MaterialName(), b->MaterialName());
    if (byName != 0)
        return byName;
    return a->LightMapIndex() < b->LightMapIndex() ? -1 : (a->LightMapIndex() > b->LightMapIndex() ? 1 : 0);
}

} // namespace

void TFaceGroups::SortByMaterial()
{
    // Comes before the sort because the comparison reads the cached materials to tell which ones
    // are blended.
    PrepareMaterialLibraryCache(MaterialLibrary());
    Sort(&CompareFaceGroupMaterials);
}

} // namespace vx
