#pragma once

// A TriObject with a tree of named nodes. Each node owns a contiguous run of
// the mesh's faces, positions and normals (geometry plug-ins build meshes that
// way), so faces can be selected a whole sub-object at a time.

#include <cstdint>

#include "kernel/Matrix3.h"
#include "kernel/OVExport.h"
#include "kernel/Point3f.h"
#include "kernel/Rotation.h"
#include "kernel/String.h"
#include "kernel/TableData.h"
#include "kernel/TriObject.h"

class HierObjNode;

// The children of a node: owned node pointers, deleted with the table.
class OV_API HierObjNodeTable : public TypedTable<HierObjNode*> {
  public:
    HierObjNodeTable() : TypedTable<HierObjNode*>(8, 1) {}
    // Frees here: the base destructor can no longer reach FreeItems.
    ~HierObjNodeTable() override;
    // Destroys and deletes each child.
    void FreeItems(uint32_t count, HierObjNode** first) override;
};

// A node of the tree. A node with faceCount 0 is a pure grouping node. Nodes
// are deleted as plain objects; deleting one deletes its whole subtree.
class OV_API HierObjNode {
  public:
    HierObjNodeTable children;
    String name;
    Point3f pos;
    Rotation rot;
    Point3f scale;
    Point3f pivot;
    uint32_t firstFace, faceCount;
    uint32_t firstVert, vertCount;
    uint32_t firstNorm, normCount;

    // Empty name, identity transform (scale 1), no runs.
    HierObjNode();
    // Identity transform; each first index is stored as 0 when its count is 0.
    HierObjNode(const String& name, uint32_t firstFace, uint32_t faceCount, uint32_t firstVert,
                uint32_t vertCount, uint32_t firstNorm, uint32_t normCount);
    HierObjNode(const String& name, const Point3f& pos, const Rotation& rot, const Point3f& scale,
                const Point3f& pivot, uint32_t firstFace, uint32_t faceCount, uint32_t firstVert,
                uint32_t vertCount, uint32_t firstNorm, uint32_t normCount);
    HierObjNode(const HierObjNode&) = delete;
    HierObjNode& operator=(const HierObjNode&) = delete;
    // Deletes the subtree without recursing, so deep trees cannot exhaust the
    // stack.
    ~HierObjNode();

    // Adopts the child, appended after the existing ones.
    void AddChild(HierObjNode* child);
    uint32_t NumChildren() const { return children.Count(); }
    HierObjNode* GetChild(uint32_t i) const { return children[i]; }

    // The node's own transform, not combined with its parents: p goes to
    // rot(scale * (p - pivot)) + pos, the pivot step only with withPivot.
    Matrix3 GetXform(uint8_t withPivot) const;

    // This node and its descendants: those with faces count when withFaces is
    // set, those without when withoutFaces is set.
    uint32_t CountDescendants(uint8_t withFaces, uint8_t withoutFaces) const;

    // Depth first, the node before its children, children in order;
    // case-sensitive names.
    HierObjNode* FindByName(const char* name);
    const HierObjNode* FindByName(const char* name) const;
    // The first node in the same order whose face run holds the face.
    HierObjNode* FindMeshFace(uint32_t face);
    const HierObjNode* FindMeshFace(uint32_t face) const;
};

class OV_API HierObject : public TriObject {
  public:
    // As TriObject, then adopts the root (may be null); sub-object selection
    // is offered when more than one node owns faces.
    HierObject(TriMesh* mesh, HierObjNode* root);
    ~HierObject() override;

    uint32_t GetObjectID() override;
    bool IsSubClassOf(uint32_t classID) override;
    bool SupportsSubSel() const override;
    // With kSelSubObj whole node runs are taken; otherwise as TriObject.
    bool SelectBox(const Frustum& frustum, uint32_t flags) override;
    bool SelectPt(const Point3f& origin, const Point3f& dir, uint32_t flags) override;

    HierObjNode* root;
    uint8_t subSel;
};
