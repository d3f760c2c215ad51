// The mesh optimizer of the IDE's mesh editors: it rewrites a mesh object into one welded, indexed face group,
// reorders its triangles for the vertex cache, sorts its face groups by material, and merges the mesh objects of a
// list into the first.
#pragma once

#include "engine/objects/GLVectorFileObjects.h"
#include "rtl/TypInfo.h"

namespace vx {

enum TMeshOptimizationOption { mopStandardize, mopVertexCache, mopSortByMaterials, mopMergeObjects };
VX_ENUM_TYPE(TMeshOptimizationOption, "mopStandardize", "mopVertexCache", "mopSortByMaterials", "mopMergeObjects")
using TMeshOptimizationOptions = TSet<TMeshOptimizationOption>;
VX_SET_TYPE(TMeshOptimizationOptions, TMeshOptimizationOption)

// The options the routines take when none are given; all four at start.
extern TMeshOptimizationOptions vDefaultMeshOptimizationOptions;

// With mopMergeObjects, the face groups without triangles go; with mopStandardize the object becomes one
// TFGVertexIndexList over welded vertices, normals and texture coordinates (an object of several face groups raises
// the assertion error, and so does a list-mode object without normals or texture coordinates, unchanged either
// way); with mopVertexCache the plain index lists of triangles are reordered; with mopSortByMaterials the groups are
// sorted by material.
void OptimizeMeshObject(TMeshObject* aMeshObject);
void OptimizeMeshObject(TMeshObject* aMeshObject, TMeshOptimizationOptions options);

// Every item as above; with mopStandardize the face-group items left without face groups go; with mopMergeObjects
// every further item is appended to the first (vertex data, and face groups with their indices moved past the first
// item's vertices) and freed. Every item must be in face-group mode with vertex-index face groups only: otherwise
// the error is raised before anything is merged.
void OptimizeMeshObjectList(TMeshObjectList* aList);
void OptimizeMeshObjectList(TMeshObjectList* aList, TMeshOptimizationOptions options);

} // namespace vx
