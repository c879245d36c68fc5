/*
 * Builds the window that shows one layer's texture. The window holds a form, the form holds a row
 * of controls, a display and a status line, and the display holds two scroll bars and a client
 * that paints from an off-screen image. Zoom, scroll origin and display mode live in the viewport,
 * and the controls are refreshed from it. A change comes back as a notification: the display first
 * adjusts its bars, caches and painting, then hands the code to the form. Callbacks are cleared
 * before the objects they point to go away.
 */
#include "app/TextureWindow.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyle>
#include <QToolButton>
#include <algorithm>

#include "app/AddedIds.h"
#include "app/ControlPointDialogs.h"
#include "app/DocumentForm.h"
#include "kernel/BitArray.h"
#include "kernel/GeomObject.h"
#include "kernel/MessageFormat.h"
#include "kernel/String.h"
#include "kernel/TriMesh.h"
#include "kernel/UVMesh.h"
#include "mapping/ControlPointList.h"
#include "project/LayerInfo.h"
#include "project/LayerRecord.h"
#include "project/MappingEngine.h"
#include "project/Preferences.h"
#include "project/Project.h"
#include "project/TextureImage.h"
#include "project/UndoManager.h"
#include "shell/ShellCommands.h"
#include "tools/TextureDisplay.h"

namespace {

using namespace docform;

// The form's template in pixels: labels above the row, the display below it
// with 4-pixel margins, the status line under the display.
constexpr int kCPListWidth = 100;
constexpr int kZoomLabelWidth = 40;
constexpr int kSpinWidth = 18;
constexpr int kStatusHeight = 16;
constexpr int kStatusGap = 2;

// Positions in row.entries and in the slots made from it. The order must match the initializer
// list in the CTextureView constructor, because LayoutForm picks each control's slot by these
// values.
enum { kEntryCP, kEntryShown, kEntryColor, kEntryAlpha, kEntryMesh, kEntryZoomLabel, kEntrySpin };

QString Utf8(const String& s) {
    return QString::fromUtf8(s.CStr());
}

String Res(uint16_t id, const char* fallback) {
    String s;
    if (!s.LoadResString(id)) s = fallback;
    return s;
}

// QRect::right() is left + width - 1, while PixelRect's right and bottom lie one past the last
// pixel, so the edges are computed from the size. A QRect at 10 with width 5 has right() 14 but
// gives a right edge of 15 here.
PixelRect ToPixelRect(const QRect& r) {
    return PixelRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

// The right and bottom edges are exclusive, so a plain difference is the size: 15 - 10 = 5.
QRect ToQRect(const PixelRect& r) {
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

uint32_t PreferenceRgb(const Point3f& c) {
    return PackRgb(ColorByte(c.x), ColorByte(c.y), ColorByte(c.z));
}

// Gives null for a number that names no layer, so a caller needs only a pointer test. The record
// stays the project's own.
const LayerRecord* RecordOf(uint32_t layer) {
    const Project& project = TheProject();
    return project.IsLayer(layer) ? &project.Layer(layer) : nullptr;
}

}  // namespace

// --- CTextureClient -------------------------------------------------------

CTextureClient::CTextureClient(CTextureDisplay& o) : QWidget(&o), owner(o) {
    setObjectName("client");
    // Every pixel is painted from the off-screen image.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
}

void CTextureClient::paintEvent(QPaintEvent* e) {
    const QRect area = e->rect() & rect();
    if (area.isEmpty()) return;
    // The reference is to the display's own image, so nothing is copied until the exposed area is
    // drawn below.
    const QImage& image = owner.PaintOffscreen(area);
    QPainter painter(this);
    if (image.isNull()) {
        // No off-screen image: the light face colour straight into the window.
        painter.fillRect(area, palette().color(QPalette::Button));
        return;
    }
    // The off-screen image and the client share one coordinate system, so the same area serves as
    // target and source.
    painter.drawImage(area.topLeft(), image, area);
}

void CTextureClient::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // The router takes 16-bit sizes. Clamping before the cast keeps a width of 65536 from wrapping
    // to 0.
    owner.display.Router().SizeChanged(static_cast<uint16_t>(std::clamp(width(), 0, 65535)),
                                       static_cast<uint16_t>(std::clamp(height(), 0, 65535)));
}

// --- CTextureDisplay ------------------------------------------------------

CTextureDisplay::CTextureDisplay(uint32_t layer, QWidget* parent, KeyStateSource* keys)
    : QWidget(parent),
      viewport(layer),
      client(new CTextureClient(*this)),
      hbar(new QScrollBar(Qt::Horizontal, this)),
      vbar(new QScrollBar(Qt::Vertical, this)),
      display(client, &viewport, false, keys) {
    hbar->setObjectName("horizontal");
    vbar->setObjectName("vertical");
    hbar->setSingleStep(kScrollLine);
    vbar->setSingleStep(kScrollLine);
    hbar->hide();
    vbar->hide();
    // Qt emits actionTriggered for actions on the bar, not for setValue() or setRange(), so
    // bringing the bars in line with the viewport does not scroll it again.
    connect(hbar, &QScrollBar::actionTriggered, this, [this](int action) { OnBarAction(hbar, action); });
    connect(vbar, &QScrollBar::actionTriggered, this, [this](int action) { OnBarAction(vbar, action); });
    // The handler is in place before the viewport is created, so a notification sent during
    // creation already arrives. formNotify is not set at that time, which OnNotify allows for.
    display.onNotify = [this](uint32_t code, uintptr_t argument) { return OnNotify(code, argument); };
    display.CreateViewport();
}

CTextureDisplay::~CTextureDisplay() {
    // Both callbacks are dropped before the viewport is destroyed: a notification or title change
    // during the teardown must not enter this object or the window that owns it.
    display.onNotify = nullptr;
    display.onTitle = nullptr;
    Shutdown();
}

void CTextureDisplay::Shutdown() {
    // Reached from the window's close event and again from the destructor, so it has to tolerate a
    // second call.
    display.DestroyViewport();
}

void CTextureDisplay::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    LayoutBars();
}

void CTextureDisplay::LayoutBars() {
    const int barW = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // The layout starts from the zoomed image size and the full widget size, not from the client's
    // present size, so the result does not depend on which bars are showing now.
    const ScrollLayout layout =
        LayoutScrollBars(viewport.DisplayWidth(), viewport.DisplayHeight(), width(), height(), barW, barW);
    if (client->size() != QSize(layout.width, layout.height))
        client->setGeometry(0, 0, layout.width, layout.height);
    hbar->setGeometry(0, layout.height, layout.width, barW);
    vbar->setGeometry(layout.width, 0, barW, layout.height);
    hbar->setVisible(layout.horizontal);
    vbar->setVisible(layout.vertical);
    // The ranges and page steps are taken from the client's size, so this must come after the
    // client has its new geometry.
    SyncBars();
}

void CTextureDisplay::SyncBars() {
    // While this flag is set, OnBarAction ignores the bars, so values written here cannot travel
    // back into the viewport.
    syncing = true;
    const int w = client->width(), h = client->height();
    // The highest origin puts the image's last column at the client's right edge: a display width
    // of 1000 in a client 300 wide gives 0 to 700. An image that fits gives 0 to 0.
    hbar->setRange(0, std::max(viewport.DisplayWidth() - w, 0));
    hbar->setPageStep(std::max(w, 1));
    hbar->setValue(viewport.scrollX);
    vbar->setRange(0, std::max(viewport.DisplayHeight() - h, 0));
    vbar->setPageStep(std::max(h, 1));
    vbar->setValue(viewport.scrollY);
    syncing = false;
}

// Turns an action on either bar into a new origin for that axis and leaves the other axis as it
// is. The viewport then notifies the change, and OnNotify moves the picture and updates the bars.
void CTextureDisplay::OnBarAction(QScrollBar* bar, int action) {
    if (syncing) return;
    ScrollStep step;
    switch (action) {
        case QAbstractSlider::SliderSingleStepSub:
            step = ScrollStep::kLineBack;
            break;
        case QAbstractSlider::SliderSingleStepAdd:
            step = ScrollStep::kLineForward;
            break;
        case QAbstractSlider::SliderPageStepSub:
            step = ScrollStep::kPageBack;
            break;
        case QAbstractSlider::SliderPageStepAdd:
            step = ScrollStep::kPageForward;
            break;
        case QAbstractSlider::SliderMove:
            step = ScrollStep::kTrack;
            break;
        case QAbstractSlider::SliderToMinimum:
            step = ScrollStep::kStart;
            break;
        case QAbstractSlider::SliderToMaximum:
            step = ScrollStep::kEnd;
            break;
        default:
            return;
    }
    const bool horizontal = bar == hbar;
    const int32_t page = horizontal ? client->width() : client->height();
    const int32_t size = horizontal ? viewport.DisplayWidth() : viewport.DisplayHeight();
    // The origin is read from the viewport because Qt has already moved the bar's slider position
    // by its own step when this runs.
    const int32_t origin = horizontal ? viewport.scrollX : viewport.scrollY;
    const int32_t to = ScrollTarget(step, origin, page, size, bar->sliderPosition());
    // Qt takes the slider position over as the bar's value after this signal, so replacing it here
    // makes the bar stop at the computed target instead of at Qt's own step.
    bar->setSliderPosition(to);
    if (horizontal)
        viewport.SetScrollOrigin(to, viewport.scrollY, true);
    else
        viewport.SetScrollOrigin(viewport.scrollX, to, true);
}

bool CTextureDisplay::OnNotify(uint32_t code, uintptr_t argument) {
    switch (code) {
        case kNotifyScrollOrigin: {
            // The shown content moves by the difference; the uncovered part
            // is painted at once.
            const int dx = shownX - viewport.scrollX, dy = shownY - viewport.scrollY;
            // Brought up to date before the picture moves, so the next shift is measured from this
            // origin.
            shownX = viewport.scrollX;
            shownY = viewport.scrollY;
            SyncBars();
            if (dx != 0 || dy != 0) {
                // Going from origin 100 to 140 gives dx = -40, which moves the picture 40 pixels
                // to the left. Once the shift reaches the client's width or height, none of the
                // old pixels can be reused and the whole client is repainted.
                if (std::abs(dx) < client->width() && std::abs(dy) < client->height())
                    client->scroll(dx, dy);
                else
                    client->update();
            }
            break;
        }
        case kNotifyTextureZoom:
            // A new zoom changes the display size, so a bar may have to appear or go, and the
            // client changes size with it.
            LayoutBars();
            break;
        case kNotifyImage:
            // The caches are tested only for being empty, not for fitting the image, so they must
            // be dropped before anything is drawn from an image with other pixels or another size.
            DropCaches();
            LayoutBars();
            client->update();
            break;
        case kNotifyAlphaRect:
            // The argument is the address of an image rectangle passed as an integer, read only
            // during this call. Zero means no rectangle came along.
            if (argument != 0) AlphaChanged(*reinterpret_cast<const PixelRect*>(argument));
            // Painted pixels mark their image modified: the title says so.
            viewport.UpdateTitle();
            break;
        default:
            break;
    }
    // The form hears of each code after the display has dealt with it, including codes the switch
    // passes over. Without a form the answer is false.
    return formNotify ? formNotify(code, argument) : false;
}

void CTextureDisplay::DropCaches() {
    // Swapping with an empty temporary gives the memory back, which clear() would not do. An empty
    // cache also means that it must be built before its next use.
    std::vector<uint8_t>().swap(alphaCache);
    std::vector<uint32_t>().swap(compositeCache);
}

void CTextureDisplay::RedrawImageRect(const PixelRect& imageRect) {
    const PixelRect r = viewport.ImageRectToScreen(imageRect);
    if (!IsEmptyRect(r)) client->update(ToQRect(r));
}

// Follows a change in the mask by recomputing only the touched rectangle of the cached raster and
// then repainting it. Only the cache of the present display mode is updated, because DrawImage
// frees the one its mode does not use.
void CTextureDisplay::AlphaChanged(const PixelRect& imageRect) {
    const TextureImage* texture = viewport.Image();
    if (texture == nullptr) return;
    const TextureImage* alpha = TheProject().GetAlphaImage(viewport.layerIndex);
    // An empty alphaCache needs no update: either the mask has the texture's size and is drawn
    // straight from its own raster, or the stretched copy has not been built yet.
    if (viewport.displayMode == kDisplayAlpha && !alphaCache.empty() && alpha != nullptr &&
        alpha->alphaRaster != nullptr) {
        StretchAlphaRows(alpha->alphaRaster, alpha->width, alpha->height, alphaCache.data(), texture->width,
                         texture->height, imageRect);
    }
    if (viewport.displayMode == kDisplayColorOverModel && !compositeCache.empty()) {
        const Preferences& prefs = ThePreferences();
        CompositeRows(texture->colorRaster, alpha != nullptr ? alpha->alphaRaster : nullptr,
                      alpha != nullptr ? alpha->width : 0, alpha != nullptr ? alpha->height : 0,
                      texture->width, texture->height, PreferenceRgb(prefs.model), compositeCache.data(),
                      imageRect);
    }
    RedrawImageRect(imageRect);
}

// Returns mask pixels in the texture's dimensions, which is how DrawImage describes them. A mask
// of the same size is used directly; any other is stretched once into alphaCache. The caller does
// not own the result, which is valid only until the mask or the cache changes.
const uint8_t* CTextureDisplay::AlphaSource() {
    const TextureImage* texture = viewport.Image();
    const TextureImage* alpha = TheProject().GetAlphaImage(viewport.layerIndex);
    if (texture == nullptr || alpha == nullptr || alpha->alphaRaster == nullptr) return nullptr;
    if (alpha->width == texture->width && alpha->height == texture->height) return alpha->alphaRaster;
    if (alphaCache.empty()) {
        alphaCache.assign(TextureImage::AlphaRowBytes(texture->width) * static_cast<size_t>(texture->height),
                          0);
        StretchAlphaRows(alpha->alphaRaster, alpha->width, alpha->height, alphaCache.data(), texture->width,
                         texture->height, PixelRect{0, 0, texture->width, texture->height});
    }
    return alphaCache.data();
}

// Returns the texture and mask blended over the model colour, built on first use and then kept
// until DropCaches or a change of mode. Since the model colour is worked into the pixels, a cache
// already built keeps the colour it was made with.
const uint32_t* CTextureDisplay::CompositeSource() {
    const TextureImage* texture = viewport.Image();
    if (texture == nullptr || texture->colorRaster == nullptr) return nullptr;
    if (compositeCache.empty()) {
        const TextureImage* alpha = TheProject().GetAlphaImage(viewport.layerIndex);
        const uint8_t* bits = alpha != nullptr ? alpha->alphaRaster : nullptr;
        // One 32-bit value for each texture pixel: 1024 by 512 takes 524288 entries, or 2 MB. The
        // factors are widened before the multiplication so that a large image does not overflow
        // int.
        compositeCache.assign(static_cast<size_t>(texture->width) * static_cast<size_t>(texture->height), 0);
        CompositeRows(texture->colorRaster, bits, bits != nullptr ? alpha->width : 0,
                      bits != nullptr ? alpha->height : 0, texture->width, texture->height,
                      PreferenceRgb(ThePreferences().model), compositeCache.data(),
                      PixelRect{0, 0, texture->width, texture->height});
    }
    return compositeCache.data();
}

// Brings the requested area up to date from back to front: image, mesh lines, markers. Pixels
// outside the area may be out of date, for instance after a scroll, so the caller must copy only
// the area it asked for.
const QImage& CTextureDisplay::PaintOffscreen(const QRect& area) {
    const QSize size = client->size();
    if (offscreen.size() != size) offscreen = QImage(size, QImage::Format_RGB32);
    // QImage is null when the size is empty or the memory cannot be had; paintEvent then fills the
    // area with a plain colour.
    if (offscreen.isNull()) return offscreen;
    // The bars follow the origin the surface now shows.
    shownX = viewport.scrollX;
    // The origin is recorded at each paint so that the next scroll notification measures its shift
    // from what is on the screen.
    shownY = viewport.scrollY;
    SyncBars();
    const PixelRect clip = IntersectRect(ToPixelRect(area), PixelRect{0, 0, size.width(), size.height()});
    if (IsEmptyRect(clip)) return offscreen;
    DrawImage(clip);
    if (viewport.meshOverlay != 0) DrawMeshOverlay(ToQRect(clip));
    DrawMarkers(clip);
    return offscreen;
}

// Picks a source raster by display mode, then draws it zoomed and scrolled into the area, with the
// face colour around it. Each mode also frees the cache it does not need, so at most one full-size
// copy remains after a paint.
void CTextureDisplay::DrawImage(const PixelRect& area) {
    TargetRaster target{reinterpret_cast<uint32_t*>(offscreen.bits()), offscreen.width(), offscreen.height(),
                        static_cast<size_t>(offscreen.bytesPerLine() / 4)};
    // The colour comes from the widget's palette, so the surround matches the fill paintEvent uses
    // when there is no off-screen image.
    const QColor face = palette().color(QPalette::Button);
    const uint32_t faceRgb = PackRgb(face.red(), face.green(), face.blue());
    const TextureImage* texture = viewport.Image();
    SourceRaster src;
    switch (viewport.displayMode) {
        case kDisplayColor:
            DropCaches();
            if (texture != nullptr && texture->colorRaster != nullptr) {
                src = SourceRaster{texture->colorRaster, texture->width, texture->height,
                                   TextureImage::ColorRowBytes(texture->width), RasterKind::kBgr24BottomUp};
            }
            break;
        case kDisplayAlpha: {
            std::vector<uint32_t>().swap(compositeCache);
            const uint8_t* bits = AlphaSource();
            if (bits != nullptr) {
                src = SourceRaster{bits, texture->width, texture->height,
                                   TextureImage::AlphaRowBytes(texture->width), RasterKind::kGrey8BottomUp};
            }
            break;
        }
        case kDisplayColorOverModel: {
            std::vector<uint8_t>().swap(alphaCache);
            const uint32_t* bits = CompositeSource();
            if (bits != nullptr) {
                src = SourceRaster{reinterpret_cast<const uint8_t*>(bits), texture->width, texture->height,
                                   static_cast<size_t>(texture->width) * 4, RasterKind::kRgb32TopDown};
            }
            break;
        }
        default:
            DropCaches();
            break;
    }
    // Covers a missing texture, mask or raster as well as a mode not listed above. The area must
    // still be filled, because the client declares that it paints all its pixels.
    if (src.bits == nullptr) {
        FillRect(target, area, faceRgb);
        return;
    }
    int32_t num, den;
    viewport.ZoomFraction(num, den);
    const PixelRect shown =
        ImageDisplayRect(num, den, viewport.scrollX, viewport.scrollY, src.width, src.height);
    // The stretch below writes only where the image lies, so the part of the area beyond the
    // image's edges is filled here.
    FillOutside(target, area, shown, faceRgb);
    PixelRect dest, source;
    if (ImageBlit(area, num, den, viewport.scrollX, viewport.scrollY, src.width, src.height, dest, source))
        StretchNearest(src, source, dest, target);
}

// Draws the outlines of the layer's faces in texture space over the image. Nothing is drawn
// without a model, a valid mapping and a UV mesh.
void CTextureDisplay::DrawMeshOverlay(const QRect& area) {
    Project& project = TheProject();
    const uint32_t layer = viewport.layerIndex;
    if (!project.IsLayer(layer) || project.model == nullptr || !Mapping().IsMappingValid(layer)) return;
    const UVMesh* uvs = Mapping().GetLayerUVMesh(layer);
    if (uvs == nullptr) return;
    BitArray faces;
    project.GetLayerFaces(layer, faces, 0);
    const TriMesh* mesh = project.model->GetRenderMesh();
    // The face set and the UV mesh may differ in length; the smaller count keeps both within
    // bounds.
    const uint32_t count = std::min(faces.GetSize(), uvs->numTFaces);
    QPainter painter(&offscreen);
    // Triangles are drawn whole, so the clip keeps their lines inside the area that DrawImage has
    // just renewed.
    painter.setClipRect(area);
    painter.setRenderHint(QPainter::Antialiasing, false);
    const Point3f& c = ThePreferences().wireUnselUnaff;
    // Width 0 makes a cosmetic pen, which stays one pixel wide.
    QPen pen(QColor(ColorByte(c.x), ColorByte(c.y), ColorByte(c.z)), 0);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Every texture vertex's window point once, then only the triangles
    // that can reach the area go to the painter: a line scroll of a large
    // mesh repaints a strip a few pixels wide.
    meshPoints.resize(uvs->numTVerts);
    // Both arrays are members and keep their memory between paints, so a series of scrolls does
    // not allocate them anew each time.
    meshPointUsable.resize(uvs->numTVerts);
    UVsToScreen(uvs->tVerts, uvs->numTVerts, viewport.DisplayWidth(), viewport.DisplayHeight(),
                viewport.scrollX, viewport.scrollY, meshPoints.data(), meshPointUsable.data());
    const PixelRect clip = ToPixelRect(area);
    for (uint32_t f = 0; f < count; ++f) {
        if (faces[f] == 0) continue;
        // A face beyond the end of faceHidden counts as visible, and so does every face when there
        // is no render mesh.
        if (mesh != nullptr && f < mesh->faceHidden.GetSize() && mesh->faceHidden[f] != 0) continue;
        const TriFace& tf = uvs->tFaces[f];
        // The vertex numbers are checked before they index the two point arrays, which hold
        // exactly numTVerts entries.
        if (tf.v[0] >= uvs->numTVerts || tf.v[1] >= uvs->numTVerts || tf.v[2] >= uvs->numTVerts) continue;
        // One unusable corner drops the whole triangle, since its outline could not be placed.
        if (!meshPointUsable[tf.v[0]] || !meshPointUsable[tf.v[1]] || !meshPointUsable[tf.v[2]]) continue;
        const Point2i& a = meshPoints[tf.v[0]];
        const Point2i& b = meshPoints[tf.v[1]];
        const Point2i& d = meshPoints[tf.v[2]];
        if (!TriangleMayTouch(a, b, d, clip)) continue;
        const QPoint corners[3] = {QPoint(a.x, a.y), QPoint(b.x, b.y), QPoint(d.x, d.y)};
        painter.drawPolygon(corners, 3);
    }
}

void CTextureDisplay::DrawMarkers(const PixelRect& area) {
    const LayerRecord* record = RecordOf(viewport.layerIndex);
    if (record == nullptr || record->controlPoints == nullptr) return;
    const Preferences& prefs = ThePreferences();
    const int32_t h = MarkerHalf(prefs.texturePointSize);
    // A marker reaches h pixels from its centre, so a point just outside the area can still cover
    // part of it. With h = 3 and an area from 100 to 120, centres from 97 to 122 are drawn.
    const PixelRect grown{area.left - h, area.top - h, area.right + h, area.bottom + h};
    TargetRaster target{reinterpret_cast<uint32_t*>(offscreen.bits()), offscreen.width(), offscreen.height(),
                        static_cast<size_t>(offscreen.bytesPerLine() / 4)};
    const uint32_t selected = PreferenceRgb(prefs.ctrlPtSel), unselected = PreferenceRgb(prefs.ctrlPtUnsel);
    const ::ControlPointList& points = *record->controlPoints;
    for (uint32_t i = 0; i < points.Count(); ++i) {
        const ControlPoint& point = points.At(i);
        if (!point.IsUsable(kSideTexture)) continue;
        Point2i p;
        viewport.UVToScreen(point.texturePoint, p);
        if (p.x < grown.left || p.x >= grown.right || p.y < grown.top || p.y >= grown.bottom) continue;
        const MarkerShape shape =
            ControlPointMarker(prefs.textureCtrlPtStyle, p.x, p.y, prefs.texturePointSize);
        DrawMarker(target, shape, point.IsSelected(kSideTexture) ? selected : unselected, area);
    }
}

// --- CTextureView ---------------------------------------------------------

CTextureView::CTextureView(uint32_t layer, QWidget* parent) : QWidget(parent) {
    renameButton = new QToolButton(this);
    renameButton->setObjectName("rename");
    renameButton->setText("r");
    // Stays off until RebuildControlPointList finds a single selected point and a rename handler
    // is present.
    renameButton->setEnabled(false);
    connect(renameButton, &QToolButton::clicked, this, [this] {
        if (onRename) onRename();
    });

    cpLabel = new QLabel("Control Point", this);
    cpList = new QComboBox(this);
    cpList->setObjectName("controlPoints");

    auto makeToggle = [this](const char* name, const QString& glyph, const QString& tip) {
        auto* button = new QToolButton(this);
        button->setObjectName(name);
        button->setCheckable(true);
        button->setText(glyph);
        button->setToolTip(tip);
        return button;
    };
    shownToggle = makeToggle("shown", QString::fromUtf8("\u25C9"), "Layer shown");
    colorToggle = makeToggle("color", QString::fromUtf8("\u25A7"), "Show the colour image");
    alphaToggle = makeToggle("alpha", QString::fromUtf8("\u25D0"), "Show the alpha mask");
    meshToggle = makeToggle("mesh", QString::fromUtf8("\u25B3"), "Draw the model's faces");
    // Qt emits clicked when the user presses the button, not on setChecked(), so UpdateToggles can
    // set all four buttons without running OnToggle.
    connect(shownToggle, &QToolButton::clicked, this,
            [this](bool on) { OnToggle(textureform::kShownToggle, on); });
    connect(colorToggle, &QToolButton::clicked, this,
            [this](bool on) { OnToggle(textureform::kColorToggle, on); });
    connect(alphaToggle, &QToolButton::clicked, this,
            [this](bool on) { OnToggle(textureform::kAlphaToggle, on); });
    connect(meshToggle, &QToolButton::clicked, this,
            [this](bool on) { OnToggle(textureform::kMeshToggle, on); });

    zoomLabel = new QLabel(this);
    zoomLabel->setObjectName("zoom");
    zoomLabel->setAlignment(Qt::AlignCenter);
    zoomSpin = new QSpinBox(this);
    zoomSpin->setObjectName("zoomSpin");
    // Only the arrows show: the label says the zoom.
    zoomSpin->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    zoomSpin->setStyleSheet(
        "QSpinBox { color: transparent; selection-color: transparent; "
        "selection-background-color: transparent; }");
    connect(zoomSpin, qOverload<int>(&QSpinBox::valueChanged), this, [this](int position) {
        // UpdateZoom sets the range and the value itself, and both can emit this signal. The flag
        // keeps them from setting the zoom a second time.
        if (updating) return;
        int32_t num, den;
        ZoomSpinFraction(position, num, den);
        Viewport().SetZoom(num, den, nullptr);
    });

    for (int i = 0; i < 3; ++i) {
        status[i] = new QLabel(this);
        status[i]->setObjectName(QString("status%1").arg(i));
    }

    display = new CTextureDisplay(layer, this);
    display->setObjectName("display");
    // Connected after the display has created its viewport, so the form misses anything notified
    // during creation. The refresh calls at the end of this constructor make up for that.
    display->formNotify = [this](uint32_t code, uintptr_t argument) {
        return OnViewportNotify(code, argument);
    };

    row.left = kRowLeft;
    row.entries = {{kCPListWidth, 4, true},     {kToggleWidth, 2, false}, {kToggleWidth, 2, false},
                   {kToggleWidth, 2, false},    {kToggleWidth, 6, false}, {kZoomLabelWidth, 0, false},
                   {kSpinWidth, kMargin, false}};
    // The row's start plus all widths and gaps gives the template width, at which the row just
    // fits.
    int right = row.left;
    for (const TopRowEntry& entry : row.entries) right += entry.width + entry.gap;
    row.formWidth = right;
    resize(row.formWidth, kTemplateHeight);
    setMinimumSize(kMargin, kDisplayTop);
    renameButton->setGeometry(kMargin, kRowTop, kRenameWidth, kRowHeight);

    connect(cpList, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        Project& project = TheProject();
        const uint32_t layerIndex = Layer();
        // Every early return comes before Begin, so an undo step that is opened is also closed by
        // End.
        if (updating || index < 0 || !project.IsLayer(layerIndex)) return;
        ::ControlPointList* points = project.Layer(layerIndex).controlPoints;
        const QVariant entry = cpList->itemData(index);
        if (points == nullptr || !entry.isValid()) return;
        TheUndoManager().Begin();
        // The number stored with the entry names the point, so the entry's place in the list is
        // not used.
        points->SelectOnly(kSideTexture, entry.toUInt());
        TheUndoManager().End(String("Select CP's"));
        project.modified = 1;
    });

    RebuildControlPointList();
    UpdateToggles();
    UpdateZoom();
    UpdateStatus();
    // Qt holds back the resize event of a hidden widget until it is shown, so the first layout is
    // made here.
    LayoutForm();
}

CTextureView::~CTextureView() {
    // The display is a child widget, deleted only after this destructor's body has run. Without
    // this line its teardown could call back into a form that is already partly destroyed.
    display->formNotify = nullptr;
}

TextureViewport& CTextureView::Viewport() const {
    return display->Viewport();
}

uint32_t CTextureView::Layer() const {
    return display->Viewport().layerIndex;
}

QToolButton* CTextureView::Toggle(int id) const {
    switch (id) {
        case textureform::kShownToggle:
            return shownToggle;
        case textureform::kColorToggle:
            return colorToggle;
        case textureform::kAlphaToggle:
            return alphaToggle;
        case textureform::kMeshToggle:
            return meshToggle;
        default:
            return nullptr;
    }
}

QLabel* CTextureView::StatusText(int id) const {
    // Relies on the status IDs being consecutive, from kSizeText to kFormatText, to turn an ID
    // into an index.
    if (id >= textureform::kSizeText && id <= textureform::kFormatText)
        return status[id - textureform::kSizeText];
    return nullptr;
}

// Returns true for the codes the form acts on. The rectangle argument is left unused, since the
// display has already repainted what it covers.
bool CTextureView::OnViewportNotify(uint32_t code, uintptr_t) {
    switch (code) {
        case kNotifyTextureZoom:
            UpdateZoom();
            return true;
        case kNotifyControlPoints:
        case kNotifyControlPointSelection:
            RebuildControlPointList();
            return true;
        case kNotifyLayerDisplay:
            UpdateToggles();
            return true;
        case kNotifyImage:
        case kNotifyProjectLoaded:
            UpdateStatus();
            UpdateToggles();
            UpdateZoom();
            return true;
        default:
            return false;
    }
}

void CTextureView::RebuildControlPointList() {
    updating = true;
    singleSelected = FillControlPointList(cpList, Layer(), kSideTexture);
    // A negative result from the fill turns renaming off, and so does a missing handler. That is
    // why the list must be rebuilt once onRename has been set.
    renameButton->setEnabled(singleSelected >= 0 && static_cast<bool>(onRename));
    updating = false;
}

void CTextureView::UpdateToggles() {
    const Project& project = TheProject();
    const uint32_t layer = Layer();
    const TextureViewport& vp = Viewport();
    const bool isLayer = project.IsLayer(layer);
    shownToggle->setEnabled(isLayer);
    // The record stores a hidden flag while the button shows the opposite, so a cleared flag means
    // checked.
    shownToggle->setChecked(isLayer && (project.Layer(layer).flags & kLayerHidden) == 0);
    colorToggle->setChecked((vp.displayMode & kDisplayColor) != 0);
    alphaToggle->setEnabled(isLayer && project.GetAlphaImage(layer) != nullptr);
    alphaToggle->setChecked((vp.displayMode & kDisplayAlpha) != 0);
    meshToggle->setChecked(vp.meshOverlay != 0);
}

void CTextureView::UpdateZoom() {
    TextureViewport& vp = Viewport();
    int32_t num, den;
    vp.ZoomFraction(num, den);
    const String format = Res(AddedIds::kTextureZoomLabel, "%1!d!:%2!d!");
    // The two numbers fill the placeholders in order, so num = 2 and den = 1 read as "2:1".
    zoomLabel->setText(QString::fromStdString(FormatMessageText(format.CStr(), {num, den})));
    updating = true;
    // The range goes first, because setValue() limits the value to the range in force at that
    // moment.
    zoomSpin->setRange(ZoomSpinMin(vp.minZoom), kZoomSpinMax);
    zoomSpin->setValue(ZoomSpinPosition(vp.zoom));
    updating = false;
}

void CTextureView::UpdateStatus() {
    const Project& project = TheProject();
    const TextureImage* texture = Viewport().Image();
    if (texture == nullptr) {
        for (QLabel* label : status) label->clear();
        return;
    }
    String size;
    size.printf(Res(AddedIds::kTextureSizeText, "size: %dx%d").CStr(), texture->width, texture->height);
    status[0]->setText(Utf8(size));
    size_t bytes = texture->MemoryUse();
    const LayerInfo* info = project.FindLayerInfo(Layer());
    // The mask can be the texture itself, and its memory is then counted only once.
    if (info != nullptr && info->alphaImage != nullptr && info->alphaImage != texture)
        bytes += info->alphaImage->MemoryUse();
    String memory;
    // Whole kilobytes, rounded down: 1500000 bytes show as 1464K. The cast is needed because %d
    // expects an int, not a size_t.
    memory.printf(Res(AddedIds::kTextureMemoryText, "RAM: %dK").CStr(), static_cast<int>(bytes / 1024));
    status[1]->setText(Utf8(memory));
    status[2]->setText(Utf8(texture->formatName));
}

// Applies a click to the layer or the viewport. The colour and alpha buttons each change one flag
// of the display mode and leave the rest, so both can be on together.
void CTextureView::OnToggle(int id, bool on) {
    Project& project = TheProject();
    TextureViewport& vp = Viewport();
    const uint32_t layer = Layer();
    switch (id) {
        case textureform::kShownToggle:
            if (project.IsLayer(layer)) {
                project.SetLayerFlags(layer, kLayerHidden, on ? 0u : kLayerHidden);
                project.modified = 1;
            }
            break;
        case textureform::kColorToggle:
            vp.SetDisplayMode(
                static_cast<uint16_t>(on ? vp.displayMode | kDisplayColor : vp.displayMode & ~kDisplayColor),
                true);
            break;
        case textureform::kAlphaToggle:
            vp.SetDisplayMode(
                static_cast<uint16_t>(on ? vp.displayMode | kDisplayAlpha : vp.displayMode & ~kDisplayAlpha),
                true);
            break;
        case textureform::kMeshToggle:
            vp.SetMeshOverlay(on, true);
            break;
        default:
            break;
    }
    // The click has already flipped the button, so all the buttons are read back from the real
    // state; one whose change did not take effect returns to its old position.
    UpdateToggles();
}

void CTextureView::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    LayoutForm();
}

void CTextureView::LayoutForm() {
    const int statusTop = height() - kMargin - kStatusHeight;
    // Limited to zero because a small window would otherwise give the display a negative size.
    display->setGeometry(kMargin, kDisplayTop, std::max(0, width() - 2 * kMargin),
                         std::max(0, statusTop - kStatusGap - kDisplayTop));
    // The status line stays where it is while the form is smaller than its
    // template.
    if (width() >= row.formWidth && height() >= kTemplateHeight) {
        const StatusSlots texts = LayoutStatusTexts(width(), kMargin, kMargin);
        for (int i = 0; i < 3; ++i)
            status[i]->setGeometry(texts.x[i], statusTop, texts.width[i], kStatusHeight);
    }
    // Above the template width the row no longer changes, so the value stays the same and the row
    // is left alone. With a template of 240, going from 300 to 400 skips the work below, while
    // shrinking to 200 places the controls again.
    const int available = std::min(width(), row.formWidth);
    if (available == lastAvailable) return;
    lastAvailable = available;
    // The slots come back in the order of row.entries, so the enum values index them directly.
    const std::vector<TopRowSlot> placed = LayoutTopRow(row, width());
    PlaceInTopRow(cpList, cpLabel, placed[kEntryCP]);
    PlaceInTopRow(shownToggle, nullptr, placed[kEntryShown]);
    PlaceInTopRow(colorToggle, nullptr, placed[kEntryColor]);
    PlaceInTopRow(alphaToggle, nullptr, placed[kEntryAlpha]);
    PlaceInTopRow(meshToggle, nullptr, placed[kEntryMesh]);
    PlaceInTopRow(zoomLabel, nullptr, placed[kEntryZoomLabel]);
    PlaceInTopRow(zoomSpin, nullptr, placed[kEntrySpin]);
}

// --- CTextureWindow -------------------------------------------------------

CTextureWindow::CTextureWindow(uint32_t layer, QWidget* parent) : COVWindow(parent) {
    view = new CTextureView(layer, this);
    setWidget(view);
    view->onRename = [this] {
        Project& project = TheProject();
        // The layer is looked up at each click, so the dialog works on the layer the window shows
        // at that time.
        const uint32_t shown = Layer();
        if (project.IsLayer(shown) && project.Layer(shown).controlPoints != nullptr)
            CRenameCPDlg::Run(this, *project.Layer(shown).controlPoints, kSideTexture);
    };
    view->RebuildControlPointList();
    // The viewport was created before this callback existed, so the title is requested once more
    // below.
    Display()->Display().onTitle = [this](const char* title) { setWindowTitle(QString::fromUtf8(title)); };
    Viewport().UpdateTitle();
}

void CTextureWindow::CloseWithoutPrompt() {
    // The flag is not set again here, so this close and any later one skip the questions about
    // changed images.
    prompt = false;
    close();
}

void CTextureWindow::closeEvent(QCloseEvent* e) {
    if (prompt) {
        Project& project = TheProject();
        const uint32_t layer = Layer();
        const LayerInfo* info = project.FindLayerInfo(layer);
        // True only when the mask is an image of its own. A mask taken from the texture is already
        // covered by the first question.
        const bool separateAlpha = info != nullptr && info->alphaImage != nullptr && project.IsLayer(layer) &&
                                   info->alphaImage != project.Layer(layer).texture;
        // The mask is asked about only after the texture's question has passed. If either returns
        // false the window stays open, and its viewport still works because Shutdown has not run
        // yet.
        if (!project.SaveImagePrompt(layer, LayerImage::kTexture) ||
            (separateAlpha && !project.SaveImagePrompt(layer, LayerImage::kAlpha))) {
            e->ignore();
            return;
        }
    }
    open = false;
    // The viewport leaves the registry now, not when the frame is deleted.
    Display()->Shutdown();
    COVWindow::closeEvent(e);
}

// Ties the mask commands to what the window displays: with the alpha display off the result is
// null, and saving and reverting are unavailable even if the layer has a mask.
TextureImage* CTextureWindow::ShownMaskImage() const {
    if ((Viewport().displayMode & kDisplayAlpha) == 0) return nullptr;
    return TheProject().GetAlphaImage(Layer());
}

bool CTextureWindow::CanSaveAlpha() const {
    const TextureImage* image = ShownMaskImage();
    return image != nullptr && image->IsModified();
}

// Unlike CanSaveAlpha, this also holds for an unmodified mask.
bool CTextureWindow::CanSaveAlphaAs() const {
    return ShownMaskImage() != nullptr;
}

bool CTextureWindow::CanRevertAlpha() const {
    return ShownMaskImage() != nullptr && TheProject().CanRevertAlpha(Layer());
}

// Returns true for the three mask commands even when their condition fails and nothing is done, so
// a caller can tell a known command from an unknown one.
bool CTextureWindow::OnTextureCommand(uint32_t id) {
    Project& project = TheProject();
    const uint32_t layer = Layer();
    const TextureImage* image = ShownMaskImage();
    const bool inTexture =
        image != nullptr && project.IsLayer(layer) && image == project.Layer(layer).texture;
    // When the mask is the texture itself, the save must go to the texture's image; otherwise it
    // goes to the separate alpha image.
    const LayerImage which = inTexture ? LayerImage::kTexture : LayerImage::kAlpha;
    switch (id) {
        case cmd::kSaveAlpha:
            if (CanSaveAlpha()) project.SaveImage(layer, which, false);
            return true;
        case cmd::kSaveAlphaAs:
            if (CanSaveAlphaAs()) project.SaveImage(layer, which, true);
            return true;
        case cmd::kRevertAlpha:
            if (CanRevertAlpha()) project.RevertAlpha(layer);
            return true;
        default:
            return false;
    }
}
