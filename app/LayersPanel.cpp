/*
 * Shows the project's layers as a list with an eye on each row, and the properties of the selected
 * layer in a group below it. A selection change sets current, which the buttons and property
 * controls then act on, writing to the project and rereading it through RefreshInfo. Two flags
 * keep the panel from answering itself: rebuilding while list items are rewritten, refreshing
 * while the property controls are. Mouse events reach eventFilter before the list, which is where
 * eye clicks, double-clicks, row drags and the delayed rename are told apart. Rows follow the
 * order of project.layerInfos, so changes to that order or to the set of layers end in Rebuild.
 */
#include "app/LayersPanel.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/AddedIds.h"
#include "app/ResourceText.h"
#include "kernel/FStream.h"
#include "kernel/UIServices.h"
#include "plugin/host/PluginHost.h"
#include "project/LayerPanelOps.h"
#include "project/Project.h"
#include "project/ProjectViews.h"
#include "project/TextureBudget.h"
#include "project/TextureImage.h"
#include "tools/TextureViewport.h"

namespace {

// The panel constructed last, or null when there is none.
CProjectView* gPanel = nullptr;

// The row's state image: an open eye when shown, an empty box when hidden.
QIcon EyeIcon(bool shown) {
    QPixmap pixmap(18, 18);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(96, 96, 96), 1));
    p.drawRect(QRectF(1.5, 1.5, 15, 15));
    if (shown) {
        p.setPen(QPen(Qt::black, 1.2));
        QPainterPath eye;
        eye.moveTo(3, 9);
        eye.quadTo(9, 2.5, 15, 9);
        eye.quadTo(9, 15.5, 3, 9);
        p.drawPath(eye);
        p.setBrush(Qt::black);
        p.drawEllipse(QPointF(9, 9), 2.2, 2.2);
    }
    // Painting ends before the pixmap is handed on, so it is not copied while a painter is still
    // active on it.
    p.end();
    QIcon icon;
    icon.addPixmap(pixmap, QIcon::Normal);
    // The same picture is given for the selected state, because Qt would otherwise derive a tinted
    // one for the selected row.
    icon.addPixmap(pixmap, QIcon::Selected);
    return icon;
}

// The New, Delete and Duplicate buttons' pictures.
QIcon ButtonIcon(char kind) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(QPen(Qt::black, 1));
    if (kind == 'n' || kind == 'd') {
        p.setBrush(Qt::white);
        // For 'd' the page at (5, 5) is drawn first and the one at (2, 2) over it, so the two
        // overlap. For 'n' a single page at (3, 2) carries the green plus.
        p.drawRect(kind == 'd' ? 5 : 3, kind == 'd' ? 5 : 2, 9, 10);
        if (kind == 'd') p.drawRect(2, 2, 9, 10);
        if (kind == 'n') {
            p.setPen(QPen(QColor(0, 128, 0), 2));
            p.drawLine(8, 5, 8, 11);
            p.drawLine(5, 8, 11, 8);
        }
    } else {
        // Any kind other than 'n' and 'd' gets the red cross; the Delete button passes 'x'.
        p.setPen(QPen(QColor(192, 0, 0), 2));
        p.drawLine(4, 4, 12, 12);
        p.drawLine(12, 4, 4, 12);
    }
    p.end();
    return QIcon(pixmap);
}

// The picture of the buttons that show the texture window: a small window
// holding an image.
QIcon WindowIcon() {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::white);
    p.drawRect(1, 2, 13, 12);
    p.fillRect(2, 3, 12, 2, QColor(0, 0, 128));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 128, 0));
    p.drawPolygon(QPolygon({QPoint(3, 13), QPoint(7, 7), QPoint(10, 11), QPoint(12, 9), QPoint(14, 13)}));
    p.end();
    return QIcon(pixmap);
}

// Each item stores its layer index under this role, since a row number says nothing about the
// layer once rows have been dragged.
constexpr int kLayerRole = Qt::UserRole;

// The rows the layer list always has room for.
constexpr int kMinimumVisibleRows = 6;

// The height of a list showing rows rows: a row is as high as its icon or
// its text, whichever is taller, with the item's margins, plus the frame.
int ListHeightForRows(const QListWidget& list, int rows) {
    QStyleOptionViewItem option;
    option.initFrom(&list);
    option.features = QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration;
    option.decorationSize = list.iconSize();
    option.text = QStringLiteral("Xg");
    option.font = list.font();
    const QSize item = list.style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), &list);
    // The icon and font heights are lower bounds in case the style answers with less. With a row
    // of 22 pixels and a frame of 1, six rows need 6 * 22 + 2 = 134.
    const int row = std::max({item.height(), list.iconSize().height(), list.fontMetrics().height()});
    return rows * row + 2 * list.frameWidth();
}

void ShowError(const FException& e) {
    String msg;
    e.GetErrorMsg(msg);
    UI().MessageBox(msg.CStr(), "Orvana PRO", kDlgOK | kDlgIconStop);
}

}  // namespace

CProjectView* CProjectView::Instance() {
    return gPanel;
}

CProjectView::CProjectView(QWidget* parent) : QWidget(parent) {
    // A later panel takes the place of an earlier one, which is why the destructor clears the
    // pointer only when it still names the panel being destroyed.
    gPanel = this;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);

    list = new QListWidget(this);
    list->setObjectName("layerList");
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    // A click on the selected row renames it once the double-click time has
    // passed without a second click; the panel starts that edit itself, since
    // it takes the double-clicks (texture window, eye) before the list sees them.
    list->setEditTriggers(QAbstractItemView::EditKeyPressed);
    renameTimer = new QTimer(this);
    renameTimer->setSingleShot(true);
    connect(renameTimer, &QTimer::timeout, this, [this] {
        // The row is looked up again when the timer fires, because the list may have been rebuilt
        // or the selection moved in the meantime. A row that is gone gives null, and one no longer
        // selected is not edited.
        QListWidgetItem* item = list->item(renameRow);
        if (item != nullptr && item->isSelected()) list->editItem(item);
    });
    list->setIconSize(QSize(18, 18));
    list->setUniformItemSizes(true);
    // Item views receive their mouse events on the viewport, so the filter has to sit there and
    // not on the list.
    list->viewport()->installEventFilter(this);
    layout->addWidget(list, 1);
    // A double-click on a row's icon or name brings up the layer's texture
    // window (the eye takes its own double-clicks).
    connect(list, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        const uint32_t layer = item->data(kLayerRole).toUInt();
        const Project& project = TheProject();
        if (project.IsLayer(layer) && project.Layer(layer).texture != nullptr)
            emit ShowTextureWindow(layer, -1);
    });

    // The insertion line of a drag: two pixels high across a row boundary.
    auto* mark = new QFrame(list->viewport());
    mark->setObjectName("dropMark");
    mark->setFrameShape(QFrame::NoFrame);
    mark->setAutoFillBackground(true);
    QPalette pal = mark->palette();
    pal.setColor(QPalette::Window, Qt::black);
    mark->setPalette(pal);
    mark->hide();

    auto* buttons = new QHBoxLayout;
    auto makeButton = [this, buttons](const char* name, char kind, const QString& tip) {
        auto* b = new QToolButton(this);
        b->setObjectName(name);
        b->setIcon(ButtonIcon(kind));
        b->setToolTip(tip);
        b->setAutoRaise(true);
        buttons->addWidget(b);
        return b;
    };
    newButton = makeButton("newLayer", 'n', ResText(AddedIds::kPanelNewTip, "New layer"));
    duplicateButton =
        makeButton("duplicateLayer", 'd', ResText(AddedIds::kPanelDuplicateTip, "Duplicate layer"));
    deleteButton = makeButton("deleteLayer", 'x', ResText(AddedIds::kPanelDeleteTip, "Delete layer"));
    buttons->addStretch(1);
    layout->addLayout(buttons);

    BuildInfoGroup();
    layout->addWidget(infoGroup);
    // The group's controls are hidden while no layer is selected, but keep
    // their room: the panel does not change height when a layer is chosen,
    // so a floating panel sized without a selection still shows the whole
    // group, and the list is not squeezed when it fills.
    for (QWidget* w : infoGroup->findChildren<QWidget*>()) {
        QSizePolicy policy = w->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        w->setSizePolicy(policy);
    }
    // However small the user makes the panel, the list shows several rows.
    list->setMinimumHeight(ListHeightForRows(*list, kMinimumVisibleRows));

    connect(newButton, &QToolButton::clicked, this, &CProjectView::OnNewLayer);
    connect(deleteButton, &QToolButton::clicked, this, &CProjectView::OnDeleteLayer);
    connect(duplicateButton, &QToolButton::clicked, this, &CProjectView::OnDuplicateLayer);
    connect(list, &QListWidget::itemSelectionChanged, this, &CProjectView::OnSelectionChanged);
    connect(list, &QListWidget::itemChanged, this, &CProjectView::OnItemChanged);
    // This comes last because it touches the Delete and Duplicate buttons and every control of the
    // info group. With no layer selected it disables the buttons and hides the controls.
    RefreshInfo();
}

CProjectView::~CProjectView() {
    if (gPanel == this) gPanel = nullptr;
}

void CProjectView::BuildInfoGroup() {
    infoGroup = new QGroupBox(ResText(AddedIds::kPanelInfoGroup, "Layer Info"), this);
    auto* grid = new QGridLayout(infoGroup);
    // The last widget on each line advances row. The image line is row 0, the alpha label shares
    // row 1 with the first radio button, the other two radios take rows 2 and 3, and the alpha
    // file button takes row 4.
    int row = 0;
    grid->addWidget(new QLabel(ResText(AddedIds::kPanelImageLabel, "Image:"), infoGroup), row, 0);
    imageButton = new QPushButton(infoGroup);
    imageButton->setObjectName("imageButton");
    grid->addWidget(imageButton, row, 1, 1, 2);
    showColorButton = new QToolButton(infoGroup);
    showColorButton->setObjectName("showColor");
    showColorButton->setIcon(WindowIcon());
    showColorButton->setToolTip(ResText(AddedIds::kPanelShowTextureTip, "Show the texture"));
    grid->addWidget(showColorButton, row++, 3);
    connect(showColorButton, &QToolButton::clicked, this, [this] {
        if (current != nullptr) emit ShowTextureWindow(current->layerIndex, kDisplayColor);
    });
    connect(imageButton, &QPushButton::clicked, this, &CProjectView::OnImageButton);

    auto* alphaLabel = new QLabel(ResText(AddedIds::kPanelAlphaLabel, "&Alpha:"), infoGroup);
    grid->addWidget(alphaLabel, row, 0);
    const char* radioTexts[3] = {"None", "From Image", "File:"};
    const uint16_t radioIds[3] = {AddedIds::kPanelAlphaNone, AddedIds::kPanelAlphaFromImage,
                                  AddedIds::kPanelAlphaFile};
    for (uint32_t i = 0; i < 3; ++i) {
        alphaRadios[i] = new QRadioButton(ResText(radioIds[i], radioTexts[i]), infoGroup);
        alphaRadios[i]->setObjectName(QString("alpha%1").arg(i));
        grid->addWidget(alphaRadios[i], row++, 1, 1, 3);
        // The loop index is also the alpha source value, which RefreshInfo relies on when it
        // checks radio i for alphaSource == i. The clicked signal comes from the user and not from
        // setChecked, so refreshing the radios does not call OnAlphaRadio.
        connect(alphaRadios[i], &QRadioButton::clicked, this, [this, i] { OnAlphaRadio(i); });
    }
    alphaLabel->setBuddy(alphaRadios[0]);
    alphaFileButton = new QPushButton(infoGroup);
    alphaFileButton->setObjectName("alphaFileButton");
    grid->addWidget(alphaFileButton, row, 1, 1, 2);
    showAlphaButton = new QToolButton(infoGroup);
    showAlphaButton->setObjectName("showAlpha");
    showAlphaButton->setIcon(WindowIcon());
    showAlphaButton->setToolTip(ResText(AddedIds::kPanelShowAlphaTip, "Show the alpha mask"));
    grid->addWidget(showAlphaButton, row++, 3);
    connect(showAlphaButton, &QToolButton::clicked, this, [this] {
        if (current != nullptr) emit ShowTextureWindow(current->layerIndex, kDisplayAlpha);
    });
    connect(alphaFileButton, &QPushButton::clicked, this, &CProjectView::OnAlphaFileButton);

    auto* opacityLabel = new QLabel(ResText(AddedIds::kPanelOpacityLabel, "Opacit&y:"), infoGroup);
    grid->addWidget(opacityLabel, row, 0);
    opacitySlider = new QSlider(Qt::Horizontal, infoGroup);
    opacityLabel->setBuddy(opacitySlider);
    opacitySlider->setObjectName("opacitySlider");
    opacitySlider->setRange(0, 100);
    opacitySlider->setSingleStep(1);
    opacitySlider->setPageStep(10);
    grid->addWidget(opacitySlider, row, 1);
    opacityEdit = new QLineEdit(infoGroup);
    opacityEdit->setObjectName("opacityEdit");
    // Three characters are enough for "100", and the width leaves room for four digits in the
    // field's own font.
    opacityEdit->setMaxLength(3);
    opacityEdit->setFixedWidth(opacityEdit->fontMetrics().horizontalAdvance("0000") + 10);
    grid->addWidget(opacityEdit, row, 2);
    grid->addWidget(new QLabel("%", infoGroup), row++, 3);
    connect(opacitySlider, &QSlider::valueChanged, this, [this](int value) {
        // Unlike clicked, valueChanged also fires when code moves the slider. Without the
        // refreshing test, merely selecting a layer could write its opacity back as a whole
        // percentage.
        if (refreshing || current == nullptr) return;
        opacityEdit->setText(QString::number(value));
        layerpanel::SetLayerOpacity(TheProject(), current->layerIndex, value);
    });
    // The text is taken on Enter or when the field loses the focus, so the "1" and "10" typed on
    // the way to "100" are not applied.
    connect(opacityEdit, &QLineEdit::editingFinished, this, &CProjectView::ApplyOpacityText);

    grid->addWidget(new QLabel(ResText(AddedIds::kPanelMappingLabel, "Mapping:"), infoGroup), row, 0);
    useControlPoints =
        new QCheckBox(ResText(AddedIds::kPanelUseControlPoints, "Use &Control Points"), infoGroup);
    relax = new QCheckBox(ResText(AddedIds::kPanelRelax, "&Relax"), infoGroup);
    grid->addWidget(useControlPoints, row++, 1, 1, 3);
    grid->addWidget(relax, row++, 1, 1, 3);
    visibleBox = new QCheckBox(ResText(AddedIds::kPanelVisible, "Visible:"), infoGroup);
    visibleBox->setObjectName("visibleBox");
    grid->addWidget(visibleBox, row++, 0, 1, 4);
    grid->addWidget(new QLabel(ResText(AddedIds::kPanelTilingLabel, "Tiling:"), infoGroup), row, 0);
    tileU = new QCheckBox(ResText(AddedIds::kPanelTileU, "&U"), infoGroup);
    tileV = new QCheckBox(ResText(AddedIds::kPanelTileV, "&V"), infoGroup);
    grid->addWidget(tileU, row, 1);
    grid->addWidget(tileV, row++, 2, 1, 2);

    connect(useControlPoints, &QCheckBox::clicked, this,
            [this](bool on) { OnFlagBox(kLayerUseControlPoints, on); });
    connect(relax, &QCheckBox::clicked, this, [this](bool on) { OnFlagBox(kLayerRelax, on); });
    // The stored bit means hidden while the box means visible, hence the inversion: checking the
    // box clears kLayerHidden.
    connect(visibleBox, &QCheckBox::clicked, this, [this](bool on) { OnFlagBox(kLayerHidden, !on); });
    connect(tileU, &QCheckBox::clicked, this, [this](bool on) { OnFlagBox(kLayerTileU, on); });
    connect(tileV, &QCheckBox::clicked, this, [this](bool on) { OnFlagBox(kLayerTileV, on); });
}

// Finds the layer through the index stored in the item. The result is null for a row outside the
// list, -1 included, and callers test for it.
LayerInfo* CProjectView::InfoOfRow(int row) const {
    QListWidgetItem* item = list->item(row);
    if (item == nullptr) return nullptr;
    const uint32_t layer = item->data(kLayerRole).toUInt();
    return TheProject().FindLayerInfo(layer);
}

// Refills the list from the project and selects the row of the given info. A null info, or one
// that is not in project.layerInfos, leaves nothing selected.
void CProjectView::Rebuild(const LayerInfo* select) {
    rebuilding = true;
    list->clear();
    const Project& project = TheProject();
    int selectRow = -1;
    for (uint32_t i = 0; i < project.layerInfos.Count(); ++i) {
        const LayerInfo* info = project.layerInfos[i];
        auto* item = new QListWidgetItem(QString::fromUtf8(info->name.CStr()));
        item->setData(kLayerRole, info->layerIndex);
        item->setFlags(item->flags() | Qt::ItemIsEditable);
        const bool hidden =
            project.IsLayer(info->layerIndex) && (project.Layer(info->layerIndex).flags & kLayerHidden) != 0;
        item->setIcon(EyeIcon(!hidden));
        list->addItem(item);
        if (info == select) selectRow = static_cast<int>(i);
    }
    // The old pointer is dropped before a row is selected. Otherwise OnSelectionChanged would
    // treat it as the layer being left and might call SetAlphaImage on an info that has been
    // deleted.
    current = nullptr;
    rebuilding = false;
    if (selectRow >= 0) {
        // With rebuilding off again, this reaches OnSelectionChanged, which sets current,
        // refreshes the group and emits CurrentLayerChanged.
        list->setCurrentRow(selectRow);
    } else {
        RefreshInfo();
    }
}

void CProjectView::Reset() {
    // A drag in progress is abandoned, since its row number refers to the list that is about to be
    // replaced.
    pressRow = -1;
    dragging = false;
    dropMark = -1;
    if (QWidget* mark = list->viewport()->findChild<QWidget*>("dropMark")) mark->hide();
    Rebuild(nullptr);
}

// Selects through the list, so current changes in OnSelectionChanged and not here. An index
// without a layer info clears the selection, and asking for the layer already current does
// nothing.
void CProjectView::SelectLayer(uint32_t layer) {
    LayerInfo* info = TheProject().FindLayerInfo(layer);
    if (info == nullptr) {
        list->clearSelection();
        return;
    }
    if (info == current) return;
    for (int row = 0; row < list->count(); ++row) {
        if (InfoOfRow(row) == info) list->setCurrentRow(row);
    }
}

void CProjectView::SelectTopLayer() {
    // An existing selection is kept, and an empty list stays without one.
    if (current == nullptr && list->count() > 0) list->setCurrentRow(0);
}

void CProjectView::RefreshRow(uint32_t layer) {
    const Project& project = TheProject();
    for (int row = 0; row < list->count(); ++row) {
        QListWidgetItem* item = list->item(row);
        if (item->data(kLayerRole).toUInt() != layer) continue;
        const LayerInfo* info = project.FindLayerInfo(layer);
        // setText and setIcon emit itemChanged, which OnItemChanged would take for a rename by the
        // user. The former value is put back instead of false, so a call made during a rebuild
        // leaves the guard up.
        const bool wasRebuilding = rebuilding;
        rebuilding = true;
        if (info != nullptr) item->setText(QString::fromUtf8(info->name.CStr()));
        const bool hidden = project.IsLayer(layer) && (project.Layer(layer).flags & kLayerHidden) != 0;
        item->setIcon(EyeIcon(!hidden));
        rebuilding = wasRebuilding;
    }
    if (current != nullptr && current->layerIndex == layer) RefreshInfo();
}

void CProjectView::OnSelectionChanged() {
    if (rebuilding) return;
    const QList<QListWidgetItem*> selected = list->selectedItems();
    LayerInfo* next = selected.isEmpty() ? nullptr : InfoOfRow(list->row(selected.first()));
    // The layer being left loses its alpha image unless its source is the file. This must come
    // before current is reassigned, while the old layer can still be reached.
    if (current != nullptr && current != next && current->alphaSource != kAlphaFile)
        current->SetAlphaImage(nullptr);
    current = next;
    RefreshInfo();
    emit CurrentLayerChanged(current != nullptr ? current->layerIndex : LayerObserver::kNoLayer);
}

void CProjectView::RefreshInfo() {
    // Held up to the end of the method because setValue below emits valueChanged, whose handler
    // would otherwise store the opacity.
    refreshing = true;
    const bool on = current != nullptr;
    deleteButton->setEnabled(on);
    duplicateButton->setEnabled(on);
    const QList<QWidget*> controls = infoGroup->findChildren<QWidget*>();
    for (QWidget* w : controls) w->setVisible(on);
    infoGroup->setEnabled(on);
    if (on) {
        const Project& project = TheProject();
        const uint32_t layer = current->layerIndex;
        // An index that is not a live layer is shown as having no texture and no flags set, so
        // Layer() is not called for it.
        const TextureImage* texture = project.IsLayer(layer) ? project.Layer(layer).texture : nullptr;
        const uint32_t flags = project.IsLayer(layer) ? project.Layer(layer).flags : 0;
        const QString unset = ResText(AddedIds::kPanelClickToSet, "(click to set)");
        imageButton->setText(texture != nullptr && !texture->fileName.IsEmpty()
                                 ? QString::fromUtf8(texture->DisplayName(true).CStr())
                                 : unset);
        alphaRadios[kAlphaFromImage]->setEnabled(texture != nullptr && texture->HasAlpha());
        // The radios share a parent and are therefore mutually exclusive: checking the one that
        // matches alphaSource unchecks the one shown before.
        for (uint32_t i = 0; i < 3; ++i) alphaRadios[i]->setChecked(current->alphaSource == i);
        alphaFileButton->setEnabled(current->alphaSource == kAlphaFile);
        showColorButton->setEnabled(texture != nullptr);
        // There is a mask to show in two cases: the source is the image and its texture has alpha,
        // or the source is a file and that image is present. With the source None the button is
        // disabled.
        showAlphaButton->setEnabled(texture != nullptr &&
                                    ((current->alphaSource == kAlphaFromImage && texture->HasAlpha()) ||
                                     (current->alphaSource == kAlphaFile && current->alphaImage != nullptr)));
        alphaFileButton->setText(current->alphaImage != nullptr && !current->alphaImage->fileName.IsEmpty()
                                     ? QString::fromUtf8(current->alphaImage->DisplayName(true).CStr())
                                     : unset);
        opacitySlider->setValue(layerpanel::OpacityPercent(current->opacity));
        // The text is read back from the slider, which limits values to 0 to 100, so the two
        // agree.
        opacityEdit->setText(QString::number(opacitySlider->value()));
        useControlPoints->setChecked((flags & kLayerUseControlPoints) != 0);
        relax->setChecked((flags & kLayerRelax) != 0);
        visibleBox->setChecked((flags & kLayerHidden) == 0);
        tileU->setChecked((flags & kLayerTileU) != 0);
        tileV->setChecked((flags & kLayerTileV) != 0);
    }
    refreshing = false;
}

void CProjectView::ApplyOpacityText() {
    if (current == nullptr) return;
    int32_t percent = 0;
    const QByteArray text = opacityEdit->text().toUtf8();
    if (!layerpanel::ParseOpacityPercent(text.constData(), percent)) {
        // Text that does not parse changes nothing in the project, and the field returns to the
        // slider's value.
        opacityEdit->setText(QString::number(opacitySlider->value()));
        return;
    }
    // The slider follows silently, because its handler would call SetLayerOpacity as well and the
    // change would be applied twice.
    refreshing = true;
    opacitySlider->setValue(percent);
    refreshing = false;
    layerpanel::SetLayerOpacity(TheProject(), current->layerIndex, percent);
}

void CProjectView::OnAlphaRadio(uint32_t source) {
    if (current == nullptr || refreshing) return;
    const uint32_t layer = current->layerIndex;
    // The clicked radio is already checked at this point, but alphaSource decides what remains
    // shown. The signal is sent only when the switch reports kChanged.
    const bool changed =
        layerpanel::SwitchAlphaSource(TheProject(), layer, source) == layerpanel::AlphaSwitch::kChanged;
    RefreshInfo();  // a fallback or a cancel puts the radios back
    if (changed) emit AlphaSourceChanged(layer);
}

void CProjectView::OnFlagBox(uint32_t mask, bool set) {
    if (current == nullptr || refreshing) return;
    // "U" and "V" set both tiling bits together.
    Project& project = TheProject();
    // The mask names the bits to touch and the second value their new state, so other flags are
    // left to themselves. RefreshInfo then rereads the flags, which lets a box follow if its bit
    // changed along with the clicked one.
    project.SetLayerFlags(current->layerIndex, mask, set ? mask : 0u);
    project.modified = 1;
    RefreshInfo();
}

void CProjectView::OnItemChanged(QListWidgetItem* item) {
    if (rebuilding) return;
    LayerInfo* info = InfoOfRow(list->row(item));
    if (info == nullptr) return;
    const QByteArray text = item->text().toUtf8();
    // itemChanged also arrives for changes other than the text, and an edit may end with the old
    // name. Neither counts as a rename.
    if (text == QByteArray(info->name.CStr())) return;
    if (!layerpanel::RenameLayer(TheProject(), *info, String(text.constData()))) {
        // The refused name is replaced by the stored one under the guard, since this setText would
        // otherwise re-enter the method.
        rebuilding = true;
        item->setText(QString::fromUtf8(info->name.CStr()));
        rebuilding = false;
        return;
    }
    Views().NotifyTextureViewport(info->layerIndex, kNotifyImage);  // the window retitles
}

// The eye's click area in viewport coordinates: the icon width plus 6, which is 24 pixels from the
// row's left edge, over the full row height. A missing row gives an empty rectangle that contains
// no point.
QRect CProjectView::EyeRect(int row) const {
    QListWidgetItem* item = list->item(row);
    if (item == nullptr) return {};
    const QRect r = list->visualItemRect(item);
    return QRect(r.left(), r.top(), list->iconSize().width() + 6, r.height());
}

void CProjectView::OnEyeClicked(int row, bool solo) {
    LayerInfo* info = InfoOfRow(row);
    if (info == nullptr) return;
    Project& project = TheProject();
    if (solo) {
        layerpanel::SoloLayer(project, info->layerIndex);
    } else {
        const bool hidden = (project.Layer(info->layerIndex).flags & kLayerHidden) != 0;
        project.SetLayerFlags(info->layerIndex, kLayerHidden, hidden ? 0u : kLayerHidden);
        project.modified = 1;
    }
    // All rows are redrawn because a solo can change the visibility of other layers too. The row
    // of the current layer also brings the Visible box up to date.
    for (int r = 0; r < list->count(); ++r) RefreshRow(list->item(r)->data(kLayerRole).toUInt());
}

int CProjectView::DragPositionAt(const QPoint& pos) const {
    const int count = list->count();
    QListWidgetItem* item = list->itemAt(pos);
    layerpanel::DragHit hit = layerpanel::DragHit::kNone;
    int row = -1;
    bool lower = false;
    if (item != nullptr) {
        hit = layerpanel::DragHit::kRow;
        row = list->row(item);
        const QRect r = list->visualItemRect(item);
        // The centre line belongs to the lower half. A row from y 22 to 43 has its centre at 32,
        // so 31 is the upper half and 32 the lower.
        lower = pos.y() >= r.center().y();
    } else if (count > 0 && pos.y() > list->visualItemRect(list->item(count - 1)).bottom() &&
               list->viewport()->rect().contains(pos)) {
        hit = layerpanel::DragHit::kBelowRows;
    }
    return layerpanel::DragPosition(hit, row, lower, count);
}

void CProjectView::FinishDrag(const QPoint& pos) {
    // The target depends on pressRow, so it is worked out before the drag state is cleared. The
    // method expects a drag in progress, with pressRow a valid row.
    const int target = layerpanel::DragTarget(DragPositionAt(pos), pressRow);
    if (QWidget* mark = list->viewport()->findChild<QWidget*>("dropMark")) mark->hide();
    dropMark = -1;
    dragging = false;
    const int from = pressRow;
    pressRow = -1;
    if (target < 0) return;
    // Taken while the list still has its old rows, so that Rebuild can select the moved layer at
    // its new place.
    LayerInfo* moved = InfoOfRow(from);
    if (layerpanel::MoveLayerInfo(TheProject(), static_cast<uint32_t>(from), static_cast<uint32_t>(target)))
        Rebuild(moved);
}

// Returning true hides the event from the list, while break lets the list handle it as usual.
// Presses are passed on so that the list still selects the row.
bool CProjectView::eventFilter(QObject* watched, QEvent* event) {
    if (watched != list->viewport()) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (e->button() != Qt::LeftButton) break;
            const QPoint pos = e->position().toPoint();
            QListWidgetItem* item = list->itemAt(pos);
            if (item == nullptr) break;
            const int row = list->row(item);
            if (EyeRect(row).contains(pos)) {
                // The press is consumed, so clicking an eye does not change the selection. The
                // second press of a double-click comes here too and toggles again; with Alt held
                // the layer is soloed.
                OnEyeClicked(row, (e->modifiers() & Qt::AltModifier) != 0);
                return true;
            }
            // Any further press on a row cancels a waiting rename. Without this a double-click on
            // the selected row could open the name editor besides the texture window.
            renameTimer->stop();
            if (event->type() == QEvent::MouseButtonDblClick) {
                // A double-click on the name shows the layer's texture window.
                const LayerInfo* info = InfoOfRow(row);
                const Project& project = TheProject();
                if (info != nullptr && project.IsLayer(info->layerIndex) &&
                    project.Layer(info->layerIndex).texture != nullptr)
                    emit ShowTextureWindow(info->layerIndex, -1);
                // Forgetting the row keeps the release that ends the double-click from starting
                // the rename timer.
                pressRow = -1;
                return true;
            }
            pressRow = row;
            pressPos = pos;
            // The filter runs before the list has handled the press, so this tells whether the row
            // was selected before the click. Asked later, it would be true for a row the same
            // click had just selected.
            pressOnSelected = item->isSelected();
            dragging = false;
            break;
        }
        case QEvent::MouseMove: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (pressRow < 0 || (e->buttons() & Qt::LeftButton) == 0) break;
            const QPoint pos = e->position().toPoint();
            // Small movements are swallowed until the distance across plus down reaches the
            // system's drag distance: 3 across and 4 down count as 7. The list does not see these
            // moves and so cannot change its selection from them.
            if (!dragging && (pos - pressPos).manhattanLength() < QApplication::startDragDistance())
                return true;
            if (!dragging) {
                dragging = true;
                list->setCurrentRow(pressRow);
            }
            const int position = DragPositionAt(pos);
            const int target = layerpanel::DragTarget(position, pressRow);
            QWidget* mark = list->viewport()->findChild<QWidget*>("dropMark");
            // A negative target means that dropping here would move nothing, so no line is shown.
            // Otherwise the position is a boundary between rows: 0 lies above the first row and n
            // below row n - 1.
            dropMark = target < 0 ? -1 : position;
            if (mark != nullptr) {
                if (dropMark < 0) {
                    mark->hide();
                } else {
                    const int count = list->count();
                    const QRect above = dropMark > 0
                                            ? list->visualItemRect(list->item(std::min(dropMark, count) - 1))
                                            : QRect();
                    // bottom() is the last pixel inside a row, so a line two pixels high covers
                    // the edge of both neighbours: for a row from 0 to 21 it lies on 21 and 22. At
                    // position 0 it is one pixel at the top of the first row.
                    const int y = dropMark == 0 ? list->visualItemRect(list->item(0)).top() : above.bottom();
                    mark->setGeometry(0, y, list->viewport()->width(), dropMark == 0 ? 1 : 2);
                    mark->show();
                    mark->raise();
                }
            }
            return true;
        }
        case QEvent::MouseButtonRelease: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (e->button() == Qt::LeftButton && dragging) {
                FinishDrag(e->position().toPoint());
                return true;
            }
            // A rename is prepared only for a plain click: no drag, the row selected before the
            // press, and the button released over that same row.
            if (e->button() == Qt::LeftButton && pressRow >= 0 && pressOnSelected &&
                list->itemAt(e->position().toPoint()) == list->item(pressRow)) {
                renameRow = pressRow;
                // Waits one double-click interval, so that a second press still has time to stop
                // the timer.
                renameTimer->start(QApplication::doubleClickInterval());
            }
            pressRow = -1;
            break;
        }
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

void CProjectView::RepaintModels() {
    Views().NotifyAllOfKind(kModelViewportKind, kNotifyLayerList);
    Views().RedrawAllViewports();
}

void CProjectView::OnNewLayer() {
    Project& project = TheProject();
    LayerInfo* info = nullptr;
    try {
        // An exception ends the method before Rebuild, leaving the list and the selection as they
        // were. On success the new layer is selected.
        info = project.NewLayer(current);
    } catch (const FException& e) {
        ShowError(e);
        return;
    }
    Rebuild(info);
}

void CProjectView::OnDeleteLayer() {
    if (current == nullptr) return;
    Project& project = TheProject();
    String text;
    const String format = [] {
        String f;
        // The built-in text stands in when the resource cannot be loaded. Either one is used as a
        // printf format for the layer's name, so a replacement must keep exactly one %s.
        if (!f.LoadResString(AddedIds::kPanelDeleteQuestion))
            f = "Are you sure you want to delete the layer \"%s\"? This operation cannot be undone.";
        return f;
    }();
    text.printf(format.CStr(), current->name.CStr());
    const QByteArray caption = ResText(AddedIds::kPanelDeleteCaption, "Delete Layer").toUtf8();
    const uint16_t answer = UI().MessageBox(text.CStr(), caption.constData(),
                                            kDlgYesNo | kDlgIconExclamation | kDlgDefaultSecond);
    if (answer != kDlgResultYes) return;
    const uint32_t layer = current->layerIndex;
    // The index is copied and the pointer dropped before the deletion, so nothing called from here
    // on can reach the deleted layer through current.
    current = nullptr;
    project.DeleteLayer(layer);
    ApplyTextureBudget(kBudgetFromPreferences, 0);
    project.modified = 1;
    Rebuild(nullptr);
    RepaintModels();
}

void CProjectView::OnDuplicateLayer() {
    if (current == nullptr) return;
    Project& project = TheProject();
    const uint32_t source = current->layerIndex;
    // Both prompts come before the copy is made, because the copy's images are loaded by file name
    // further down. Refusing either one leaves the project without a new layer.
    if (!project.SaveImagePrompt(source, LayerImage::kTexture)) return;
    if (!project.SaveImagePrompt(source, LayerImage::kAlpha)) return;
    LayerInfo* copy = nullptr;
    try {
        copy = project.DuplicateLayer(*current);
    } catch (const FException& e) {
        ShowError(e);
        return;
    }
    // Rebuild moves current to the copy, so the source is kept under its own name for the steps
    // that still need it.
    LayerInfo* sourceInfo = current;
    // The copy has to be in project.layerInfos before Rebuild, which looks there for the row to
    // select.
    project.InsertLayerInfo(copy, sourceInfo);
    const TextureImage* texture = project.Layer(source).texture;
    const String texturePath = texture != nullptr ? texture->fileName : String();
    const String alphaPath = sourceInfo->alphaImage != nullptr ? sourceInfo->alphaImage->fileName : String();
    Rebuild(copy);
    project.ReloadLayerImages(*copy, texturePath, alphaPath);
    // The copy may not have the source's alpha after all.
    if (copy->alphaSource != kAlphaNone && project.GetAlphaImage(copy->layerIndex) == nullptr) {
        copy->alphaSource = kAlphaNone;
        RefreshInfo();
        Views().NotifyTextureViewport(copy->layerIndex, kNotifyImage);
    }
    project.modified = 1;
    RepaintModels();
}

void CProjectView::OnImageButton() {
    if (current == nullptr) return;
    String path;
    // Choosing a file comes first and the prompt about the present image second. Cancelling either
    // one returns before anything has been replaced.
    if (!PluginHost::Get().BrowseOpenImage(path)) return;
    Project& project = TheProject();
    if (!project.SaveImagePrompt(current->layerIndex, LayerImage::kTexture)) return;
    project.ReloadLayerImages(*current, path, String());
    project.modified = 1;
    RefreshInfo();
    RepaintModels();
}

void CProjectView::OnAlphaFileButton() {
    if (current == nullptr) return;
    String path;
    if (!PluginHost::Get().BrowseOpenImage(path)) return;
    Project& project = TheProject();
    if (!project.SaveImagePrompt(current->layerIndex, LayerImage::kAlpha)) return;
    // The path goes in the alpha argument here, while OnImageButton passes its path in the texture
    // argument.
    project.ReloadLayerImages(*current, String(), path);
    project.modified = 1;
    RefreshInfo();
    RepaintModels();
}
