/*
 * Keeps a tree of nodes beside a triangle mesh and turns box and ray picks into selections of
 * whole node runs. Walk is the depth-first traversal behind counting, lookup and box selection.
 * With kSelSubObj, SelectBox and SelectPt build a set of faces, fit it to the node runs and leave
 * the change of the selection to AlterFaceSel; without it they hand over to TriObject. A node owns
 * its children, so deleting the root deletes the whole tree.
 */
#include "kernel/HierObject.h"

#include <algorithm>
#include <new>
#include <vector>

#include "kernel/TriMesh.h"

// --- HierObjNodeTable ----------------------------------------------------------

HierObjNodeTable::~HierObjNodeTable() {
    FreeOnDestroy();
}

void HierObjNodeTable::FreeItems(uint32_t count, HierObjNode** first) {
    for (uint32_t i = 0; i < count; ++i) delete first[i];
}

// --- HierObjNode ---------------------------------------------------------------

namespace {

// Visits the subtree depth first, the node before its children, children in
// table order, until fn returns true. Iterative, so depth costs heap only.
template <class Node, class Fn>
Node* Walk(Node* start, Fn fn) {
    std::vector<Node*> stack{start};
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        if (fn(n)) return n;
        // Pushed last to first, because the stack pops the newest entry: with children A and B, A
        // comes off first and its whole subtree is visited before B.
        for (uint32_t i = n->NumChildren(); i-- > 0;) stack.push_back(n->GetChild(i));
    }
    return nullptr;
}

}  // namespace

HierObjNode::HierObjNode()
    : pos(0.0f, 0.0f, 0.0f),
      rot(Rotation::sIdentity),
      scale(1.0f, 1.0f, 1.0f),
      pivot(0.0f, 0.0f, 0.0f),
      firstFace(0),
      faceCount(0),
      firstVert(0),
      vertCount(0),
      firstNorm(0),
      normCount(0) {}

HierObjNode::HierObjNode(const String& n, uint32_t ff, uint32_t fc, uint32_t fv, uint32_t vc, uint32_t fn,
                         uint32_t nc)
    : HierObjNode(n, Point3f(0.0f, 0.0f, 0.0f), Rotation::sIdentity, Point3f(1.0f, 1.0f, 1.0f),
                  Point3f(0.0f, 0.0f, 0.0f), ff, fc, fv, vc, fn, nc) {}

HierObjNode::HierObjNode(const String& n, const Point3f& p, const Rotation& r, const Point3f& s,
                         const Point3f& pv, uint32_t ff, uint32_t fc, uint32_t fv, uint32_t vc, uint32_t fn,
                         uint32_t nc)
    : name(n),
      pos(p),
      rot(r),
      scale(s),
      pivot(pv),
      firstFace(fc != 0 ? ff : 0),
      faceCount(fc),
      firstVert(vc != 0 ? fv : 0),
      vertCount(vc),
      firstNorm(nc != 0 ? fn : 0),
      normCount(nc) {}

HierObjNode::~HierObjNode() {
    if (children.Count() == 0) return;
    try {
        // Detach every descendant into a flat list and delete them childless.
        std::vector<HierObjNode*> pending(children.begin(), children.end());
        // The pointers must be in the list before the table lets go of them, or the children would
        // be lost.
        children.Free(0);
        while (!pending.empty()) {
            HierObjNode* n = pending.back();
            pending.pop_back();
            pending.insert(pending.end(), n->children.begin(), n->children.end());
            n->children.Free(0);
            // The node has no children by now, so its own destructor returns at once and the calls
            // never nest deeper than this.
            delete n;
        }
    } catch (const std::bad_alloc&) {
        // No memory for the list: the table deletes the children itself.
    }
}

void HierObjNode::AddChild(HierObjNode* child) {
    children.Append(child);
}

// Each step acts on the result of the steps before it, so their order matters. With pivot x 1,
// scale 2, no rotation and pos x 5, a point at x 3 goes to 2, then 4, then 9.
Matrix3 HierObjNode::GetXform(uint8_t withPivot) const {
    Matrix3 m = Matrix3::kIdentityMtx;
    if (withPivot != 0) m.Translate(-pivot);
    m.Scale(scale);
    Matrix3 r = Matrix3::kIdentityMtx;
    rot.MakeMatrix(r);
    // The right operand of a product is applied first, so this rotates what is already moved and
    // scaled.
    m = r * m;
    m.Translate(pos);
    return m;
}

uint32_t HierObjNode::CountDescendants(uint8_t withFaces, uint8_t withoutFaces) const {
    uint32_t count = 0;
    Walk(this, [&](const HierObjNode* n) {
        if (n->faceCount != 0 ? withFaces != 0 : withoutFaces != 0) ++count;
        return false;
    });
    return count;
}

HierObjNode* HierObjNode::FindByName(const char* n) {
    return Walk(this, [&](HierObjNode* node) { return node->name.Compare(n, 1) == 0; });
}

const HierObjNode* HierObjNode::FindByName(const char* n) const {
    return Walk(this, [&](const HierObjNode* node) { return node->name.Compare(n, 1) == 0; });
}

HierObjNode* HierObjNode::FindMeshFace(uint32_t face) {
    return Walk(this, [&](HierObjNode* node) {
        // The lower bound is tested first so that the unsigned difference cannot wrap, and no sum
        // of start and count is formed that could overflow. For a run of 5 from face 10, face 14
        // gives 4 and is inside, face 15 gives 5 and is not.
        return node->faceCount != 0 && face >= node->firstFace && face - node->firstFace < node->faceCount;
    });
}

const HierObjNode* HierObjNode::FindMeshFace(uint32_t face) const {
    // The cast lets both versions share one search, which only reads the nodes.
    return const_cast<HierObjNode*>(this)->FindMeshFace(face);
}

// --- HierObject ----------------------------------------------------------------

HierObject::HierObject(TriMesh* m, HierObjNode* r)
    : TriObject(m), root(r), subSel(r != nullptr && r->CountDescendants(1, 0) > 1 ? 1 : 0) {}

HierObject::~HierObject() {
    delete root;
}

uint32_t HierObject::GetObjectID() {
    return kHierObjectClassID;
}

bool HierObject::IsSubClassOf(uint32_t classID) {
    return classID == kHierObjectClassID || TriObject::IsSubClassOf(classID);
}

bool HierObject::SupportsSubSel() const {
    return subSel != 0;
}

bool HierObject::SelectBox(const Frustum& frustum, uint32_t flags) {
    if ((flags & kSelSubObj) == 0) return TriObject::SelectBox(frustum, flags);
    const uint32_t nf = FaceCount();
    if (nf == 0) return false;
    BitArray set;
    TriObject::SelectBox(frustum, flags, set);
    const bool window = (flags & kSelWindow) != 0;
    // In window mode hidden faces count as inside, so a partly hidden node
    // can still be taken whole; AlterFaceSel drops them again. A crossing
    // box takes a node only for a visible face it touches: otherwise every
    // node with a hidden face would be taken wherever the box is.
    if (window) set |= mesh->faceHidden;
    if (root != nullptr) {
        Walk(root, [&](HierObjNode* node) {
            // Returning false skips just this node; the walk still goes on to its children.
            if (node->faceCount == 0 || node->firstFace >= nf) return false;
            // Cuts the run at the end of the mesh: with 100 faces, a run of 20 from face 90 counts
            // as 10. The test above keeps the subtraction from wrapping.
            const uint32_t run = std::min(node->faceCount, nf - node->firstFace);
            // The set is edited while the walk reads it, which relies on node runs not
            // overlapping; otherwise the result would depend on the visiting order.
            const uint32_t in = set.NumberSetRange(node->firstFace, run);
            if (window) {
                // For a run of 10 faces with 9 in the set, window mode clears all 10, while a
                // crossing box with a single face in the set takes all 10.
                if (in != run) set.SetRange(node->firstFace, run, 0);
            } else if (in != 0) {
                set.SetRange(node->firstFace, run, 1);
            }
            return false;
        });
    }
    return AlterFaceSel(set, flags);
}

bool HierObject::SelectPt(const Point3f& origin, const Point3f& dir, uint32_t flags) {
    if ((flags & kSelSubObj) == 0) return TriObject::SelectPt(origin, dir, flags);
    const uint32_t nf = FaceCount();
    if (nf == 0) return false;
    BitArray set(nf);
    uint32_t face = 0;
    float t;
    if (mesh->IntersectRay(origin, dir, face, t, 1)) {
        const HierObjNode* node = root != nullptr ? root->FindMeshFace(face) : nullptr;
        if (node != nullptr) {
            set.SetRange(node->firstFace, node->faceCount, 1);
        } else {
            // No node owns the face that was hit, so it is picked on its own.
            set.Set(face);
        }
    }
    // A ray that misses still comes here with an empty set, since in replace mode that has to
    // clear the selection.
    return AlterFaceSel(set, flags);
}
