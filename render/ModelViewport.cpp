#include "render/ModelViewport.h"

// Has to come before the GL headers, because glext.h declares functions such as
// glBlendFuncSeparate only when this is defined.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>

#include "kernel/BitArray.h"
#include "kernel/GeomObject.h"
#include "kernel/Rect.h"
#include "kernel/TriMesh.h"
#include "kernel/UVMesh.h"
#include "mapping/ControlPointList.h"
#include "mapping/Gizmo.h"
#include "mapping/Mapper.h"
#include "project/LayerInfo.h"
#include "project/LayerRecord.h"
#include "project/MappingEngine.h"
#include "project/Preferences.h"
#include "project/Project.h"
#include "render/GizmoDraw.h"
#include "render/LayerTextures.h"
#include "render/MeshDraw.h"
#include "render/StandIn.h"

namespace {

// One instance serves all model viewports. homeCamera and homeDistance mean something only while
// homeSet is true. homeDistance is the depth of the point the standard views turn around.
struct SharedViewState {
    Matrix3 homeCamera = Matrix3::kIdentityMtx;
    float homeDistance = 0.0f;
    bool homeSet = false;
    bool fromBuffers = true;
    // The bounding box of every vertex of the render mesh, and what it was
    // computed from.
    Box modelBox;
    // These four fields together are the key of modelBox. The null boxMesh makes the first lookup
    // miss, since the mesh it is compared with is passed by reference.
    const TriMesh* boxMesh = nullptr;
    const Point3f* boxVerts = nullptr;
    uint32_t boxNumVerts = 0;
    uint32_t boxChange = 0;
};

SharedViewState& Shared() {
    static SharedViewState state;
    return state;
}

constexpr double kDegToRad = std::numbers::pi / 180.0;

void SetMaterial(GLenum face, const Point3f& c) {
    const GLfloat color[4] = {c.x, c.y, c.z, 1.0f};
    glMaterialfv(face, GL_AMBIENT_AND_DIFFUSE, color);
}

// Null both without a model and when the model has no render mesh, so callers need one test for an
// empty scene.
const TriMesh* ModelMesh() {
    GeomObject* model = TheProject().model;
    return model != nullptr ? model->GetRenderMesh() : nullptr;
}

// Control points and gizmos lie on the surface they mark: a slightly nearer
// depth range keeps them in front of it instead of fighting it for depth.
void NudgeTowardViewer() {
    // Nothing is restored here: the caller must have pushed GL_DEPTH_BUFFER_BIT for the depth
    // function and GL_VIEWPORT_BIT for the depth range, and must pop them afterwards.
    glDepthFunc(GL_LEQUAL);
    glDepthRange(0.0, 0.99995);
}

// The camera-space box of the corners of the model's model-space bounding
// box: it holds every vertex in camera space.
void MovingModelBox(const TriMesh& mesh, const Matrix3& camera, Box& box) {
    // The model-space box survives camera steps, so a step costs eight transformed corners instead
    // of one transform per vertex. The price is a looser box: a turned box can reach beyond the
    // vertices inside it, which only widens the depth range.
    SharedViewState& shared = Shared();
    // A mesh edited in place can keep its address, vertex array and count, so the change count is
    // compared as well.
    if (shared.boxMesh != &mesh || shared.boxVerts != mesh.verts || shared.boxNumVerts != mesh.numVerts ||
        shared.boxChange != mesh.ChangeCount()) {
        shared.modelBox = Box();
        for (uint32_t i = 0; i < mesh.numVerts; ++i) shared.modelBox.IncludePt(mesh.verts[i]);
        shared.boxMesh = &mesh;
        shared.boxVerts = mesh.verts;
        shared.boxNumVerts = mesh.numVerts;
        shared.boxChange = mesh.ChangeCount();
    }
    box = Box();
    // An empty box has no corners worth transforming; the caller gets an empty box back.
    if (shared.modelBox.isEmpty) return;
    const Point3f& lo = shared.modelBox.pmin;
    const Point3f& hi = shared.modelBox.pmax;
    // The bits of k choose the corner: bit 0 picks x, bit 1 picks y and bit 2 picks z. For k = 5
    // (binary 101) the corner is hi.x, lo.y, hi.z.
    for (int k = 0; k < 8; ++k)
        box.IncludePt(camera.XformPt(Point3f(k & 1 ? hi.x : lo.x, k & 2 ? hi.y : lo.y, k & 4 ? hi.z : lo.z)));
}

bool IsFinite(const Matrix3& m) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            if (!std::isfinite(m.m[r][c])) return false;
    return true;
}

// A camera must be finite and keep its three axes independent.
bool IsUsableCamera(const Matrix3& m) {
    if (!IsFinite(m)) return false;
    const Point3f x = m.GetRow(0), y = m.GetRow(1), z = m.GetRow(2);
    // The triple product of the axes is the volume they span, and it is zero when one lies in the
    // plane of the others. A uniform scale of 0.001 gives 1e-9 and passes; a scale of 0.00001
    // gives 1e-15 and is refused. The inverse is tested too because it is stored as invCamera and
    // used for picking.
    const float det = x.Dot(y.Cross(z));
    return std::isfinite(det) && std::fabs(det) > 1e-12f && IsFinite(m.Inverse());
}

float BoxDiagonal(const TriMesh& mesh) {
    Box box;
    mesh.GetBoundBox(box);
    if (box.isEmpty) return 0.0f;
    return (box.pmax - box.pmin).Length();
}

// Draws a pass's triangles from its buffers, filling them first when the
// pass's list was stale or they are not built; when they cannot be built
// the triangles are drawn directly.
void DrawPassGeometry(TriangleBuffer& geometry, bool stale, const TriMesh& mesh, const UVMesh* uvs,
                      const TriangleFilter& filter) {
    // DrawShadedPass and DrawPaintedLayer leave filter without a face set when they expect no
    // rebuild, so this condition has to agree with theirs. If it rebuilt in more cases, a layer
    // would be drawn on faces it does not cover.
    if (stale || !geometry.IsBuilt()) {
        std::vector<uint32_t> faces;
        try {
            PassingFaces(mesh, uvs, filter, faces);
        } catch (const std::bad_alloc&) {
            // With no memory for the face list the pass is drawn corner by corner, which needs no
            // list. Invalidating the buffers makes the next frame try to build them again.
            faces.clear();
            geometry.Invalidate();
            DrawTriangles(mesh, uvs, filter, true);
            return;
        }
        if (!geometry.Build(mesh, uvs, faces, {}, true, 0.0f)) {
            DrawTriangles(mesh, uvs, filter, true);
            return;
        }
    }
    geometry.Draw();
}

}  // namespace

// Appends to faces without clearing it, which DrawWireframes relies on to gather several parts
// into one list. A face passes when the filter holds its bit from both pairs: kWireSelected |
// kWireUnaffected takes the selected faces that the layer does not affect. A face index past the
// end of a bit array counts as not hidden, not selected or not affected.
void WireframeFaces(const TriMesh& mesh, const BitArray* affected, uint32_t filter,
                    std::vector<uint32_t>& faces) {
    for (uint32_t i = 0; i < mesh.numFaces; ++i) {
        if (i < mesh.faceHidden.GetSize() && mesh.faceHidden[i]) continue;
        const bool selected = i < mesh.faceSel.GetSize() && mesh.faceSel[i];
        const bool isAffected = affected != nullptr && i < affected->GetSize() && (*affected)[i];
        if (!(filter & (selected ? kWireSelected : kWireUnselected))) continue;
        if (!(filter & (isAffected ? kWireAffected : kWireUnaffected))) continue;
        faces.push_back(i);
    }
}

// Sends filled triangles; they show as lines only because the caller has set the polygon mode to
// GL_LINE. The face choice has to stay the same as in WireframeFaces, since DrawWireframes uses
// this as the fallback when buffers cannot be built.
void DrawWireframe(const TriMesh& mesh, const BitArray* affected, uint32_t filter, const Point3f& color,
                   float offset) {
    if (mesh.faces == nullptr || mesh.numFaces == 0) return;
    SetMaterial(GL_FRONT, color);
    SetMaterial(GL_BACK, color * 0.4f);
    // Normals have their own index per corner, so both arrays are needed before either can be
    // read.
    const bool normals = mesh.normals != nullptr && mesh.normalFaces != nullptr;
    glBegin(GL_TRIANGLES);
    for (uint32_t i = 0; i < mesh.numFaces; ++i) {
        if (i < mesh.faceHidden.GetSize() && mesh.faceHidden[i]) continue;
        const bool selected = i < mesh.faceSel.GetSize() && mesh.faceSel[i];
        const bool isAffected = affected != nullptr && i < affected->GetSize() && (*affected)[i];
        if (!(filter & (selected ? kWireSelected : kWireUnselected))) continue;
        if (!(filter & (isAffected ? kWireAffected : kWireUnaffected))) continue;
        for (int c = 0; c < 3; ++c) {
            Point3f p = mesh.verts[mesh.faces[i].v[c]];
            if (normals) {
                const Point3f& n = mesh.normals[mesh.normalFaces[i].v[c]];
                glNormal3f(n.x, n.y, n.z);
                // The normal may have any length, so the offset is divided by it: a normal of
                // length 2 with offset 0.05 is scaled by 0.025 and moves the corner by 0.05. A
                // zero normal leaves the corner in place instead of dividing by zero.
                const float len = n.Length();
                // Lines sit just above the shaded surface.
                if (len > 0.0f) p += n * (offset / len);
            }
            glVertex3f(p.x, p.y, p.z);
        }
    }
    glEnd();
}

ModelViewport::ModelViewport()
    : LayerObserver(kPriorityModelViewport), camera(Matrix3::kIdentityMtx), invCamera(Matrix3::kIdentityMtx) {
    width = 1;
    height = 1;
}

ModelViewport::~ModelViewport() = default;

// Gathers pointers the viewport list already holds; the cast leaves out entries that are not model
// viewports.
std::vector<ModelViewport*> ModelViewport::All() {
    std::vector<ModelViewport*> all;
    for (Viewport* v : ViewportList(kModelViewportKind))
        if (auto* model = dynamic_cast<ModelViewport*>(v)) all.push_back(model);
    return all;
}

bool ModelViewport::HasHomeCamera() {
    return Shared().homeSet;
}

const Matrix3& ModelViewport::HomeCamera() {
    return Shared().homeCamera;
}

float ModelViewport::HomeDistance() {
    return Shared().homeDistance;
}

// With homeSet cleared, the next InitGL frames the model afresh and records that view as the new
// home.
void ModelViewport::ForgetHomeCamera() {
    Shared().homeSet = false;
    Shared().homeCamera = Matrix3::kIdentityMtx;
    Shared().homeDistance = 0.0f;
}

// Lists recorded in the two modes differ: without buffers they contain the triangles, with buffers
// they contain state and textures or nothing. Everything cached is therefore invalidated on a
// change, or an old list would draw its triangles a second time beside the buffers.
void ModelViewport::SetDrawFromBuffers(bool enabled) {
    if (Shared().fromBuffers == enabled) return;
    Shared().fromBuffers = enabled;
    RenderCache::Get().InvalidateLists(kInvalidateAll, kNoRenderLayer);
    RedrawAll();
}

bool ModelViewport::DrawsFromBuffers() {
    return Shared().fromBuffers;
}

// Light settings belong to each GL context, so they are not sent from here. Each viewport gets a
// flag and sends them in its own Draw.
void ModelViewport::MarkAllLightsDirty() {
    for (ModelViewport* v : All()) {
        v->lightsDirty = 1;
        v->Redraw();
    }
}

void ModelViewport::RedrawAll() {
    for (ModelViewport* v : All()) v->Redraw();
}

// The depth range depends on the control points and gizmo of the viewport's current layer, so only
// viewports showing this layer recompute it. Redrawing goes to all of them, because the shaded
// pass draws every visible layer in each viewport.
void ModelViewport::LayerGeometryChanged(uint32_t layer) {
    for (ModelViewport* v : All())
        if (v->layerIndex == layer) v->UpdateSceneExtent();
    RedrawAll();
}

void ModelViewport::Redraw() {
    InvalidateViewport(this);
}

void ModelViewport::OnLayerDeleted(uint32_t deletedIndex) {
    // Compared before the base class handles the deletion, so the answer does not depend on what
    // that does to layerIndex.
    const bool wasCurrent = layerIndex == deletedIndex;
    LayerObserver::OnLayerDeleted(deletedIndex);
    if (!wasCurrent) return;
    layerIndex = kNoLayer;
    UpdateSceneExtent();
    NotifyViewport(this, kNotifyLayerList);
    Redraw();
}

// Must run with this viewport's context current. It sets the state that the draw methods take for
// granted and restore after changing it. GL_NORMALIZE lets DrawWireframe send normals of any
// length, and two-sided lighting makes the separate darker back material take effect.
void ModelViewport::InitGL() {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glEnable(GL_LIGHTING);
    glEnable(GL_NORMALIZE);
    glFrontFace(GL_CCW);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // The textures specified by the display lists go into a texture object
    // of this context's own, not into the default texture: the default
    // texture is shared by every context of the share group in Mesa and
    // keeps state of the context that last used it, which a later context
    // then trips over once that one is destroyed.
    if (listTexture == 0) glGenTextures(1, &listTexture);
    glBindTexture(GL_TEXTURE_2D, listTexture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
    glEnable(GL_LIGHT0);
    // A new context has neither light colours nor a projection yet, so both are marked for the
    // first Draw.
    lightsDirty = 1;
    projectionDirty = 1;

    SharedViewState& shared = Shared();
    // The first viewport to get here frames the model and records the result as home; later ones
    // start from that recorded view, so they open alike.
    if (!shared.homeSet) {
        if (TheProject().modelFormatId == kFormatId3ds) {
            // Z-up models stand upright.
            camera.RotateX(-90.0f);
            // ViewAll only adds its shift to invCamera, so the inverse has to match the turned
            // camera before the call.
            invCamera = camera.Inverse();
        }
        ViewAll(false);
        shared.homeCamera = camera;
        // The middle of the depth range serves as the turning point of the standard views: with
        // near 2 and far 6 they turn around a point 4 in front of the camera.
        shared.homeDistance = (nearDist + farDist) * 0.5f;
        shared.homeSet = true;
    } else {
        ShowStandardView(kViewHome);
    }
}

void ModelViewport::UpdateLights() {
    const Preferences& prefs = ThePreferences();
    glClearColor(prefs.background.x, prefs.background.y, prefs.background.z, 1.0f);
    // The ambient fifth and the diffuse four fifths add up to the full light colour on a surface
    // facing the light; a surface turned away keeps the fifth.
    const GLfloat ambient[4] = {prefs.light.x * 0.2f, prefs.light.y * 0.2f, prefs.light.z * 0.2f, 1.0f};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    const GLfloat diffuse[4] = {prefs.light.x * 0.8f, prefs.light.y * 0.8f, prefs.light.z * 0.8f, 1.0f};
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    lightsDirty = 0;
}

// Also loads the camera into the modelview matrix, which is why a camera change sets
// projectionDirty. It leaves GL_MODELVIEW as the matrix mode.
void ModelViewport::ApplyProjection() {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    const double a = Aspect();
    // The extent keeps near below far; a state read from elsewhere may not.
    if (!(nearDist > 0.0f) || !std::isfinite(nearDist)) nearDist = 0.0001f;
    if (!(farDist > nearDist) || !std::isfinite(farDist)) farDist = nearDist * 1024.0f;
    if (ortho) {
        const double h = fovOrHeight;
        glOrtho(-a * h / 2, a * h / 2, -h / 2, h / 2, nearDist, farDist);
    } else {
        // glFrustum takes the half height at the near plane. With a field of view of 90 degrees
        // and near 2, tan(45) * 2 gives 2, so the view runs from -2 to 2 vertically.
        const double t = std::tan(fovOrHeight / 2 * kDegToRad) * nearDist;
        glFrustum(-a * t, a * t, -t, t, nearDist, farDist);
    }
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(&camera.m[0][0]);
    projectionDirty = 0;
}

// Calls glViewport, so the context must be current. The projection follows because it contains the
// aspect ratio.
void ModelViewport::Resize(uint16_t newWidth, uint16_t newHeight) {
    Viewport::Resize(newWidth, newHeight);
    glViewport(0, 0, width, height);
    projectionDirty = 1;
}

// An unusable matrix is ignored and the previous camera stays. camera and invCamera are replaced
// together because picking reads the inverse while drawing reads the camera.
void ModelViewport::SetCamera(const Matrix3& m, bool announce) {
    if (!IsUsableCamera(m)) return;
    camera = m;
    invCamera = m.Inverse();
    projectionDirty = 1;
    UpdateSceneExtent();
    Redraw();
    if (announce) NotifyViewport(this, kNotifyCamera, kUserView);
}

// fovOrHeight holds degrees in perspective and a height in model units in ortho, so it is
// converted along with the flag. The conversion keeps the size of things at the middle of the
// depth range: 90 degrees at depth 10 becomes 2 * tan(45) * 10 = 20, and going back, 2 * atan(10 /
// 10) gives 90 again.
void ModelViewport::SetOrtho(bool orthographic) {
    const uint8_t value = orthographic ? 1 : 0;
    if (value == ortho) return;
    const double d = std::max((nearDist + farDist) * 0.5, 1e-6);
    if (value) {
        fovOrHeight = static_cast<float>(2.0 * std::tan(fovOrHeight / 2 * kDegToRad) * d);
    } else {
        fovOrHeight = static_cast<float>(2.0 * std::atan((fovOrHeight / 2) / d) / kDegToRad);
    }
    ortho = value;
    projectionDirty = 1;
    Redraw();
}

void ModelViewport::SetFieldOfView(float value) {
    // std::clamp hands NaN through unchanged, so it has to be stopped here.
    if (std::isnan(value)) return;
    fovOrHeight =
        ortho ? std::clamp(value, 1e-6f, 3.0e38f) : std::clamp(value, kMinFieldOfView, kMaxFieldOfView);
    projectionDirty = 1;
    Redraw();
}

void ModelViewport::SetRenderMode(uint8_t mode) {
    renderMode = mode <= kRenderShadedWireframe ? mode : static_cast<uint8_t>(kRenderShaded);
    Redraw();
}

// An index that names no layer becomes kNoLayer, which the draw methods treat as no current layer.
void ModelViewport::SetCurrentLayer(uint32_t layer, bool announce) {
    layerIndex = TheProject().IsLayer(layer) ? layer : kNoLayer;
    UpdateSceneExtent();
    Redraw();
    if (announce) NotifyViewport(this, kNotifyLayerList);
}

// Fits near and far around the model and the current layer's control points and gizmo, all
// measured in camera space. It has to run after any change to the camera, the layer or those
// objects, or they may be clipped.
void ModelViewport::UpdateSceneExtent() {
    Project& project = TheProject();
    Box box;
    extentWhileMoving = 0;
    if (project.model != nullptr) {
        // Every camera step of a drag lands here: a big model's vertices are
        // not all transformed each time.
        const TriMesh* mesh = project.model->GetRenderMesh();
        if (moving && mesh != nullptr && mesh->numFaces >= kStandInMinFaces && mesh->faces != nullptr &&
            mesh->verts != nullptr) {
            MovingModelBox(*mesh, camera, box);
            // Notes that the looser box was used, so that Draw computes the exact extent once the
            // motion has ended.
            extentWhileMoving = 1;
        } else {
            project.model->GetBoundBox(box, &camera, 0);
        }
    }
    if (project.IsLayer(layerIndex)) {
        const LayerRecord& record = project.Layer(layerIndex);
        if (record.controlPoints != nullptr) {
            for (uint32_t i = 0; i < record.controlPoints->Count(); ++i) {
                const ControlPoint& cp = record.controlPoints->At(i);
                if (cp.IsUsable(kSideModel)) box.IncludePt(camera.XformPt(cp.modelPoint));
            }
        }
        if (record.gizmo != nullptr) {
            // The gizmo's own bound points, taken straight to camera space.
            Gizmo probe(kNoLayer, false, 0);
            probe.type = record.gizmo->type;
            probe.xform = camera * record.gizmo->xform;
            probe.GetBoundPoints(box);
        }
    }
    if (box.isEmpty) {
        nearDist = 1.0f;
        farDist = 128.0f;
    } else {
        // The camera looks down negative z, so the largest z is the nearest. For z from -30 to
        // -10, near is 10 and far is 30; the margin is max(0.2, 0.1) = 0.2, giving 9.8 and 30.2.
        nearDist = -box.pmax.z;
        farDist = -box.pmin.z;
        const float margin = std::max((farDist - nearDist) * 0.01f, nearDist * 0.01f);
        farDist += margin;
        nearDist -= margin;
        if (farDist <= 0.0f) {
            // Nothing in front of the camera.
            nearDist = 1.0f;
            farDist = 128.0f;
        } else {
            // The camera is inside or close to the box. Near has to stay above zero for a
            // perspective projection, and far has to stay beyond near.
            if (nearDist < 0.0001f) {
                nearDist = 0.0001f;
                if (farDist <= 0.0001f) farDist = 0.0128f;
            }
            // A large ratio of far to near leaves little depth precision, so it is held to 1024 by
            // raising near: with near 0.5 and far 2048, near becomes 2, and whatever is closer
            // than that is clipped.
            if (farDist / nearDist > 1024.0f) nearDist = farDist / 1024.0f;
        }
    }
    projectionDirty = 1;
}

// Moves the camera without turning it, so that the box is centred and fills the view. With nothing
// to frame the camera stays where it is, and no redraw is asked for here.
void ModelViewport::ViewAll(bool selectedOnly) {
    GeomObject* model = TheProject().model;
    if (model == nullptr) return;
    if (!IsUsableCamera(camera)) {
        camera = Matrix3::kIdentityMtx;
        invCamera = Matrix3::kIdentityMtx;
    }
    // The distance below is divided by the tangent of half this angle, so a value that gives no
    // usable tangent falls back to 45 degrees. In ortho it is replaced anyway, from the size of
    // the box.
    if (!std::isfinite(fovOrHeight) || fovOrHeight <= 0.0f || (!ortho && fovOrHeight >= 180.0f))
        fovOrHeight = 45.0f;
    Box box;
    model->GetBoundBox(box, &camera, selectedOnly ? 1 : 0);
    if (box.isEmpty) return;
    box.Expand(1.02f);
    const Point3f c = box.Center();
    const Point3f size = box.Size();
    const float a = Aspect();
    float d;
    if (ortho) {
        fovOrHeight = std::max(size.y, size.x / a);
        // In ortho the distance does not affect the size, so it is chosen for the depth range: a
        // box 127 deep is put at distance 1, giving near 1 and far 128 before the margin.
        d = std::max(size.z / 127.0f, 0.0001f);
    } else {
        const float t = static_cast<float>(std::tan(fovOrHeight / 2 * kDegToRad));
        // The larger of the two distances makes both height and width fit. For a square view at 45
        // degrees, t is about 0.414, so a box 2 high and 1 wide needs 2 / 0.828, about 2.41.
        d = std::max(size.y / (2 * t), size.x / (2 * t * a));
    }
    // Puts the centre of the box on the view axis and its nearest side at distance d.
    const Point3f shift(-c.x, -c.y, -box.pmax.z - d);
    camera.Translate(shift);
    // The inverse of a shift applied after the camera is the opposite shift applied before the
    // inverse, which saves a full inversion.
    invCamera.PreTranslate(-shift);
    UpdateSceneExtent();
    projectionDirty = 1;
}

// Turns the home view around the point homeDistance in front of it: the first shift brings that
// point to the camera's origin, the rotation turns about it, and the last shift moves it back. For
// the home view the two shifts cancel.
void ModelViewport::ShowStandardView(int32_t code) {
    if (code < kViewHome || code >= kViewNone) return;
    SharedViewState& shared = Shared();
    Matrix3 m = shared.homeCamera;
    m.Translate(0.0f, 0.0f, shared.homeDistance);
    switch (code) {
        case kViewBack:
            m.RotateY(180.0f);
            break;
        case kViewRight:
            m.RotateY(90.0f);
            break;
        case kViewLeft:
            m.RotateY(-90.0f);
            break;
        case kViewTop:
            m.RotateX(90.0f);
            break;
        case kViewBottom:
            m.RotateX(-90.0f);
            break;
        default:
            break;
    }
    m.Translate(0.0f, 0.0f, -shared.homeDistance);
    // Not announced by SetCamera, which would report a user view; the notification below carries
    // the code of the standard view instead.
    SetCamera(m, false);
    NotifyViewport(this, kNotifyCamera, static_cast<uintptr_t>(code));
}

// Takes pixels with y running down and returns a camera-space point with y running up. In ortho
// with height 10 and a 200 by 100 window, the top right pixel corner (200, 0) gives x = 2 * 10 *
// 0.5 = 10 and y = 5.
Point3f ModelViewport::ScreenToNearPlane(float px, float py) const {
    const float w = static_cast<float>(std::max<int>(width, 1)),
                hp = static_cast<float>(std::max<int>(height, 1));
    const float h =
        ortho ? fovOrHeight : static_cast<float>(2.0 * std::tan(fovOrHeight / 2 * kDegToRad) * nearDist);
    return Point3f((w / hp) * h * (px / w - 0.5f), -(py / hp - 0.5f) * h, -nearDist);
}

void ModelViewport::ScreenToRay(float px, float py, Point3f& origin, Point3f& direction) const {
    const Point3f p = ScreenToNearPlane(px, py);
    origin = invCamera.XformPt(p);
    // In perspective the eye is at the camera-space origin, so the point on the near plane is also
    // the direction through it. In ortho all rays run parallel to the view axis.
    direction = invCamera.XformVec(ortho ? Point3f(0.0f, 0.0f, -1.0f) : p);
    Point3f axis = invCamera.XformVec(Point3f(0.0f, 0.0f, -1.0f));
    const float len = axis.Length();
    axis = len > 0.0f ? axis / len : Point3f(1.0f, 0.0f, 0.0f);
    // Scales the direction so that its part along the view axis is 1. Rays through different
    // pixels then gain depth at the same rate, which PixelVectors relies on.
    const float along = direction.Dot(axis);
    if (along != 0.0f) direction = direction / along;
}

Frustum ModelViewport::PickFrustum(const Point2f& corner0, const Point2f& corner1) const {
    const Point3f a = ScreenToNearPlane(corner0.x, corner0.y);
    const Point3f b = ScreenToNearPlane(corner1.x, corner1.y);
    // The corners may be dragged in either order, and y changes sign on the way from the screen,
    // so the smaller and larger values are sorted out here.
    const Rect rect(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y));
    if (ortho) return Frustum(camera, nearDist, farDist, Point2f(Aspect() * fovOrHeight, fovOrHeight), &rect);
    return Frustum(camera, nearDist, farDist, fovOrHeight, Aspect(), &rect);
}

// Gives the model-space steps that move p by one pixel up and one pixel right on the screen, so
// that marks keep their pixel size at any depth. Only computes and makes no GL calls, which allows
// DrawControlPoints to use it between glBegin and glEnd.
void ModelViewport::PixelVectors(const Point3f& p, Point3f& up, Point3f& right) const {
    const float w = static_cast<float>(std::max<int>(width, 1)),
                hp = static_cast<float>(std::max<int>(height, 1));
    const float depth = -camera.XformPt(p).z;
    Point3f points[3];
    // Top left, bottom left and bottom right of the window, in pixels with y down. The bottom left
    // is the common corner that both differences are taken from.
    const float pixels[3][2] = {{0.0f, 0.0f}, {0.0f, hp}, {w, hp}};
    for (int i = 0; i < 3; ++i) {
        Point3f origin, dir;
        ScreenToRay(pixels[i][0], pixels[i][1], origin, dir);
        // The ray starts on the near plane, so depth - nearDist more along it reaches the depth of
        // p. In ortho the spacing is the same at every depth and the origins will do.
        points[i] = ortho ? origin : origin + dir * (depth - nearDist);
    }
    up = (points[0] - points[1]) / hp;
    right = (points[2] - points[1]) / w;
}

void ModelViewport::Draw() {
    FlushDeletedLists();
    // Comes before the projection because it sets projectionDirty.
    if (extentWhileMoving && !moving) UpdateSceneExtent();
    if (projectionDirty) ApplyProjection();
    if (lightsDirty) UpdateLights();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    lastFrameSimplified = 0;
    if (ModelMesh() == nullptr) return;  // an empty scene shows only the background
    // The window system may have bound a texture of its own since InitGL.
    if (listTexture != 0) glBindTexture(GL_TEXTURE_2D, listTexture);

    const uint8_t mode = (wireWhileMoving && moving) ? static_cast<uint8_t>(kRenderWireframe) : renderMode;
    // A big model is drawn from its stand-in while the view moves, once the
    // stand-in of this model is built.
    const TriMesh& mesh = *ModelMesh();
    const bool simplify =
        ThePreferences().simplifyWhileMoving && mesh.numFaces >= kStandInMinFaces && DrawsFromBuffers();
    StandInCache* standIn = nullptr;
    if (simplify && moving && StandInCache::Get().Ready(mesh)) standIn = &StandInCache::Get();
    lastFrameSimplified = standIn != nullptr ? 1 : 0;
    if (mode == kRenderShaded || mode == kRenderShadedWireframe) DrawShadedPass(standIn);
    DrawWireframes(mode, standIn);
    if (simplify && standIn == nullptr) {
        // Built on a worker for the next drag; nothing happens while one is
        // built or being built for this model.
        std::vector<const UVMesh*> layerUVs;
        Project& project = TheProject();
        for (uint32_t k = 0; k < project.layerInfos.Count(); ++k) {
            const LayerInfo* info = project.layerInfos[k];
            if (info == nullptr || !project.IsLayer(info->layerIndex)) continue;
            if (!Mapping().IsMappingValid(info->layerIndex)) continue;
            if (const UVMesh* uvs = Mapping().GetLayerUVMesh(info->layerIndex)) layerUVs.push_back(uvs);
        }
        StandInCache::Get().Request(mesh, layerUVs);
    }
    DrawControlPoints();
    DrawCurrentGizmo();
}

void ModelViewport::DrawShadedPass(StandInCache* standIn) {
    Project& project = TheProject();
    const TriMesh& mesh = *ModelMesh();
    const Preferences& prefs = ThePreferences();
    RenderCache& cache = RenderCache::Get();

    const bool buffers = ModelViewport::DrawsFromBuffers();
    glPushAttrib(GL_COLOR_BUFFER_BIT | GL_ENABLE_BIT | GL_DEPTH_BUFFER_BIT | GL_POLYGON_BIT);
    // Begin returns true when the list has to be recorded; otherwise it has called the recorded
    // list, which sets the material and the white texture again. With buffers the list holds just
    // that state, and the triangles follow after it.
    const bool baseStale = cache.baseSurface.Begin();
    if (baseStale) {
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        SetMaterial(GL_FRONT, prefs.model);
        SetMaterial(GL_BACK, prefs.model * 0.4f);
        glEnable(GL_TEXTURE_2D);
        SpecifyWhiteTexture();
        // One coordinate stands for the whole surface, as the base has no UV mesh. Modulating with
        // white leaves the lit material colour as it is.
        glTexCoord2f(0.5f, 0.5f);
        if (!buffers) DrawTriangles(mesh, nullptr, TriangleFilter(), true);
        cache.baseSurface.End();
    }
    if (standIn != nullptr)
        standIn->DrawBase(cache.baseSurface.Generation());
    else if (buffers)
        DrawPassGeometry(cache.baseSurface.geometry, baseStale, mesh, nullptr, TriangleFilter());

    glEnable(GL_BLEND);
    // Colour blends by the layer's alpha; the destination alpha stays 1, or
    // the window system would show the model window see-through.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
    // The layers are drawn on the same triangles as the base, at equal depth, which GL_LESS would
    // reject.
    glDepthFunc(GL_LEQUAL);
    // The texture supplies the colour here, so the front is white; the back is darkened to 0.4
    // like the base surface.
    SetMaterial(GL_FRONT, Point3f(1.0f, 1.0f, 1.0f));
    SetMaterial(GL_BACK, Point3f(0.4f, 0.4f, 0.4f));
    glEnable(GL_TEXTURE_2D);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);

    for (uint32_t k = 0; k < project.layerInfos.Count(); ++k) {
        const LayerInfo* info = project.layerInfos[k];
        if (info == nullptr || !project.IsLayer(info->layerIndex)) continue;
        const uint32_t layer = info->layerIndex;
        const LayerRecord& record = project.Layer(layer);
        LayerTextureRecord& lists = cache.Layer(layer);
        const bool visible = !(record.flags & kLayerHidden) && record.texture != nullptr &&
                             info->opacity >= 1.0f / 255.0f && Mapping().IsMappingValid(layer);
        // A stand-in maps its own vertices through a mapping rebuilt since
        // the layer's coordinates were last built (every step of a gizmo
        // drag): the model's faces are mapped once the motion ends.
        const Mapper* mapper = nullptr;
        if (visible && standIn != nullptr && buffers && layer != PaintTextureLayer() &&
            record.layerUVs == nullptr && record.mapper != nullptr && record.mapper->IsValid())
            mapper = record.mapper;
        // Stays null when mapper is set, because the test below stops before asking for the UV
        // mesh. The painted layer is excluded from mapper above, so it always has uvs by the time
        // it is drawn.
        const UVMesh* uvs = nullptr;
        const bool drawn =
            visible && (mapper != nullptr || (uvs = Mapping().GetLayerUVMesh(layer)) != nullptr);
        if (!drawn) {
            // A layer that is not drawn gives up its cached pass; it is recorded again when the
            // layer next shows.
            lists.texturePass.Delete();
            continue;
        }
        if (layer == PaintTextureLayer()) {
            // Being painted: its own texture object, updated by rectangles.
            DrawPaintedLayer(layer, info->opacity, LayerTiling(record.flags), *uvs);
            continue;
        }
        // Push and pop stand outside the list in this path, since the texture state the list sets
        // must last until the triangles from the buffers are drawn. In the path without buffers
        // they are recorded into the list, which contains the triangles as well.
        if (buffers) {
            // The list holds the texture; the triangles come from buffers.
            glPushAttrib(GL_TEXTURE_BIT);
            const bool stale = lists.texturePass.Begin();
            // Stays true when the list was still valid, as its texture was uploaded in an earlier
            // frame.
            bool uploaded = true;
            if (stale) {
                uploaded = UploadLayerTexture(layer, info->opacity, LayerTiling(record.flags));
                lists.texturePass.End();
            }
            if (uploaded && standIn != nullptr) {
                auto faces = [&](BitArray& set) { project.GetLayerFaces(layer, set, 1); };
                if (mapper != nullptr)
                    standIn->DrawMappedLayer(layer, lists.texturePass.Generation(), *mapper, faces);
                else
                    standIn->DrawLayer(layer, lists.texturePass.Generation(), *uvs, faces);
            } else if (uploaded) {
                BitArray faces;
                TriangleFilter filter;
                // The face set is gathered only when DrawPassGeometry is going to rebuild, under
                // the same condition it tests. Otherwise the filter is not read.
                if (stale || !lists.texturePass.geometry.IsBuilt()) {
                    project.GetLayerFaces(layer, faces, 1);
                    filter.only = &faces;
                }
                DrawPassGeometry(lists.texturePass.geometry, stale, mesh, uvs, filter);
            }
            glPopAttrib();
            // A failed upload is tried again next frame.
            if (!uploaded) lists.texturePass.Delete();
            continue;
        }
        if (!lists.texturePass.Begin()) continue;  // the list was called
        glPushAttrib(GL_TEXTURE_BIT);
        const bool uploaded = UploadLayerTexture(layer, info->opacity, LayerTiling(record.flags));
        if (uploaded) {
            BitArray faces;
            project.GetLayerFaces(layer, faces, 1);
            TriangleFilter filter;
            filter.only = &faces;
            DrawTriangles(mesh, uvs, filter, true);
        }
        glPopAttrib();
        lists.texturePass.End();
        // A failed upload is tried again next frame.
        if (!uploaded) lists.texturePass.Delete();
    }
    glPopAttrib();
}

void ModelViewport::DrawPaintedLayer(uint32_t layer, float opacity, uint32_t tiling, const UVMesh& uvs) {
    glPushAttrib(GL_TEXTURE_BIT);
    // The texture is bound outside the cached geometry, so a brush stroke can change the texture
    // while the triangles stay as they are.
    if (BindPaintTexture(layer, opacity, tiling)) {
        DisplayListCache& geometry = RenderCache::Get().Layer(layer).paintGeometry;
        const TriMesh& mesh = *ModelMesh();
        BitArray faces;
        TriangleFilter filter;
        if (DrawsFromBuffers()) {
            if (!geometry.geometry.IsBuilt()) {
                TheProject().GetLayerFaces(layer, faces, 1);
                filter.only = &faces;
            }
            DrawPassGeometry(geometry.geometry, false, mesh, &uvs, filter);
        } else if (geometry.Begin()) {
            TheProject().GetLayerFaces(layer, faces, 1);
            filter.only = &faces;
            DrawTriangles(mesh, &uvs, filter, true);
            geometry.End();
        }
    }
    glPopAttrib();
}

void ModelViewport::DrawWireframes(uint8_t mode, StandInCache* standIn) {
    Project& project = TheProject();
    const TriMesh& mesh = *ModelMesh();
    const Preferences& prefs = ThePreferences();
    RenderCache& cache = RenderCache::Get();
    const bool layerCurrent = project.IsLayer(layerIndex);
    // The faces the current layer affects (none without one) and the
    // wireframe's offset are needed only when a list is recorded: a warm
    // frame just calls the lists.
    BitArray affected;
    bool haveAffected = false;
    // Gathers the set on first use and keeps it for the rest of the frame. Null means no current
    // layer, and every face then counts as unaffected.
    auto affectedSet = [&]() -> const BitArray* {
        if (!layerCurrent) return nullptr;
        if (!haveAffected) project.GetLayerFaces(layerIndex, affected, 0);
        haveAffected = true;
        return &affected;
    };
    // The negative value marks the offset as not yet computed; a real one is zero or more. A model
    // with a diagonal of 50 gets its lines pushed out by 0.05.
    float offset = -1.0f;
    auto pushOut = [&] {
        if (offset < 0.0f) offset = 0.001f * BoxDiagonal(mesh);
        return offset;
    };

    glPushAttrib(GL_ENABLE_BIT | GL_POLYGON_BIT | GL_LINE_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    // An edge of two faces is drawn twice at the same depth: the later
    // colour (selected over unselected, affected over unaffected) wins, so a
    // selection's outline shows whole.
    glDepthFunc(GL_LEQUAL);
    glLineWidth(prefs.wireThickness > 0.0f ? prefs.wireThickness : 1.0f);
    DisplayListCache& unaffectedList =
        layerCurrent ? cache.Layer(layerIndex).unaffectedWire : cache.unaffectedWire;
    DisplayListCache& affectedList = layerCurrent ? cache.Layer(layerIndex).affectedWire : cache.affectedWire;
    if (ModelViewport::DrawsFromBuffers()) {
        // The lists hold nothing; their valid flags say whether the
        // buffers beside them are current.
        auto wirePass = [&](DisplayListCache& list, uint32_t affectedBit) {
            // Unselected comes first so that, at equal depth, the selected colour is drawn over
            // it.
            const uint32_t filters[2] = {kWireUnselected | affectedBit, kWireSelected | affectedBit};
            const Point3f colors[2] = {
                affectedBit == kWireAffected ? prefs.wireUnselAff : prefs.wireUnselUnaff,
                affectedBit == kWireAffected ? prefs.wireSelAff : prefs.wireSelUnaff};
            const uint32_t numParts = layerCurrent ? 2 : 1;
            const bool stale = list.Begin();
            if (stale) list.End();
            if (standIn != nullptr) {
                standIn->DrawWire(list, affectedBit == kWireAffected, mesh, affectedSet, numParts, colors,
                                  pushOut);
                return;
            }
            TriangleBuffer& geometry = list.geometry;
            if (stale || !geometry.IsBuilt()) {
                try {
                    std::vector<uint32_t> faces, ends;
                    for (uint32_t k = 0; k < numParts; ++k) {
                        WireframeFaces(mesh, affectedSet(), filters[k], faces);
                        // Each end counts the faces gathered so far: 5 unselected and 3 selected
                        // faces give ends 5 and 8, and part 1 covers faces 5 to 7.
                        ends.push_back(static_cast<uint32_t>(faces.size()));
                    }
                    // The result is not needed here: the loop below asks IsBuilt and draws
                    // directly when the build failed.
                    geometry.Build(mesh, nullptr, faces, ends, true, pushOut());
                } catch (const std::bad_alloc&) {
                    geometry.Invalidate();  // drawn directly below
                }
            }
            for (uint32_t k = 0; k < numParts; ++k) {
                if (geometry.IsBuilt()) {
                    SetMaterial(GL_FRONT, colors[k]);
                    SetMaterial(GL_BACK, colors[k] * 0.4f);
                    geometry.Draw(k);
                } else {
                    DrawWireframe(mesh, affectedSet(), filters[k], colors[k], pushOut());
                }
            }
        };
        if (mode == kRenderWireframe || mode == kRenderShadedWireframe)
            wirePass(unaffectedList, kWireUnaffected);
        // Drawn in every mode, plain shading included, so the current layer's faces stay marked.
        // It comes after the unaffected pass so that its colours win on shared edges.
        if (layerCurrent) wirePass(affectedList, kWireAffected);
        glPopAttrib();
        return;
    }
    // The mode is tested before Begin, because Begin itself draws a list that is still valid.
    if (mode == kRenderWireframe || mode == kRenderShadedWireframe) {
        if (unaffectedList.Begin()) {
            DrawWireframe(mesh, affectedSet(), kWireUnselected | kWireUnaffected, prefs.wireUnselUnaff,
                          pushOut());
            if (layerCurrent)
                DrawWireframe(mesh, affectedSet(), kWireSelected | kWireUnaffected, prefs.wireSelUnaff,
                              pushOut());
            unaffectedList.End();
        }
    }
    // The layer test has to come first here too: Begin would otherwise start or draw a list
    // although no layer is current.
    if (layerCurrent && affectedList.Begin()) {
        DrawWireframe(mesh, affectedSet(), kWireUnselected | kWireAffected, prefs.wireUnselAff, pushOut());
        DrawWireframe(mesh, affectedSet(), kWireSelected | kWireAffected, prefs.wireSelAff, pushOut());
        affectedList.End();
    }
    glPopAttrib();
}

void ModelViewport::DrawControlPoints() {
    Project& project = TheProject();
    if (!project.IsLayer(layerIndex)) return;
    const ControlPointList* points = project.Layer(layerIndex).controlPoints;
    if (points == nullptr || points->Count() == 0) return;
    const Preferences& prefs = ThePreferences();
    const float size = prefs.modelPointSize > 0.0f ? prefs.modelPointSize : 1.0f;

    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_POINT_BIT | GL_LINE_BIT | GL_DEPTH_BUFFER_BIT |
                 GL_VIEWPORT_BIT);
    NudgeTowardViewer();
    // With lighting on, the colour set by glColor would be ignored.
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glPointSize(size);
    glLineWidth(1.0f);
    // Selected points go in the second pass, so they end up on top where points coincide.
    for (int pass = 0; pass < 2; ++pass) {
        const bool selectedPass = pass == 1;
        const Point3f& color = selectedPass ? prefs.ctrlPtSel : prefs.ctrlPtUnsel;
        glColor3f(color.x, color.y, color.z);
        glBegin(prefs.modelCtrlPtStyle == 0 ? GL_POINTS : GL_LINES);
        for (uint32_t i = 0; i < points->Count(); ++i) {
            const ControlPoint& cp = points->At(i);
            if (!cp.IsUsable(kSideModel) || cp.IsSelected(kSideModel) != selectedPass) continue;
            const Point3f& p = cp.modelPoint;
            if (prefs.modelCtrlPtStyle == 0) {
                glVertex3f(p.x, p.y, p.z);
                continue;
            }
            Point3f up, right;
            PixelVectors(p, up, right);
            // Half the size to each side of the point: with size 8 the arms reach 4 pixels each
            // way and the line is 8 pixels long.
            up *= size / 2;
            right *= size / 2;
            Point3f ends[4];
            if (prefs.modelCtrlPtStyle == 1) {
                // A cross: one horizontal and one vertical line.
                ends[0] = p - right;
                ends[1] = p + right;
                ends[2] = p - up;
                ends[3] = p + up;
            } else {
                // An X: the two diagonals.
                ends[0] = p - right - up;
                ends[1] = p + right + up;
                ends[2] = p - right + up;
                ends[3] = p + right - up;
            }
            // Each pair of ends makes one line, so their order in the array matters.
            for (const Point3f& e : ends) glVertex3f(e.x, e.y, e.z);
        }
        glEnd();
    }
    glPopAttrib();
}

void ModelViewport::DrawCurrentGizmo() {
    Project& project = TheProject();
    if (!project.IsLayer(layerIndex)) return;
    const Gizmo* gizmo = project.Layer(layerIndex).gizmo;
    if (gizmo == nullptr) return;
    // These two groups hold the depth function and the depth range that NudgeTowardViewer changes.
    glPushAttrib(GL_DEPTH_BUFFER_BIT | GL_VIEWPORT_BIT);
    NudgeTowardViewer();
    DrawGizmo(*gizmo);
    glPopAttrib();
}
