/*
 * Builds a column of tool buttons from a static table and keeps them in step with the command
 * layer. The constructor makes the widgets, and Show stores command ID, strip and image index as
 * dynamic properties on the button, which the later methods read back as its current state. A
 * click runs the stored command or opens a flyout, whose choice rewrites those properties. After a
 * command run from here the palette refreshes itself; a state change from elsewhere shows after
 * the next UpdateButtons.
 */
#include "app/ToolPalette.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QToolButton>
#include <QVBoxLayout>

#include "ToolImages.h"
#include "kernel/String.h"
#include "tools/CommandGroup.h"
#include "tools/Commands.h"

// The image collection lives in this static library; registering it twice
// (the cursors do too) is harmless.
static void InitPaletteImages() {
    static const bool done = [] {
        Q_INIT_RESOURCE(toolimages);
        return true;
    }();
    (void)done;
}

namespace {

constexpr int kButtonWidth = 23;
constexpr int kButtonHeight = 22;
// Twice the small size in both directions, so the projection button takes the space of two columns
// and two lines.
constexpr int kBigButtonWidth = 46;
constexpr int kBigButtonHeight = 44;
constexpr int kRowSpacing = 4;
constexpr uint16_t kProjectionBitmap = 201;
constexpr uint16_t kCreateFlyoutBitmap = 157;

QString ToQt(const String& s) {
    return QString::fromUtf8(s.CStr());
}

}  // namespace

const std::vector<PaletteRowDef>& PaletteRows() {
    // Built on the first call and kept, so references to the rows stay valid. A button's first
    // number is its place in the strip, not in the row: 0x9003 shows image 3, because image 2
    // belongs to 0x9002, which is reached through the flyout.
    static const std::vector<PaletteRowDef> rows = {
        {"Ctrl Pts",
         136,
         {{0, 0x9000, true, false},
          {1, 0x9001, true, true},
          {3, 0x9003, true, false},
          {4, 0x9004, true, false},
          {5, 0x9100, false, false},
          {6, 0x9101, false, false},
          {8, 0x9102, false, false},
          {7, 0x9103, false, false}}},
        {"Navigate",
         139,
         {{0, 0x9010, true, false},
          {1, 0x9011, true, false},
          {2, 0x9012, true, false},
          {3, 0x9013, true, false},
          {4, 0x9110, false, false},
          {5, 0x9111, false, false}}},
        {"Projection", kProjectionBitmap, {{0, 0x9120, false, true}}},
        {nullptr,
         137,
         {{0, 0x9020, true, false},
          {1, 0x9021, true, false},
          {2, 0x9022, true, false},
          {3, 0x9130, false, false},
          {4, 0x9131, false, false},
          {5, 0x9132, false, false}}},
        {"Geom-Sel",
         138,
         {{0, 0x9030, true, false},
          {1, 0x9031, true, false},
          {3, 0x9140, false, false},
          {2, 0x9141, false, false},
          {5, 0x9142, false, false},
          {4, 0x9143, false, false}}},
        {"A-Paint", 195, {{0, 0x9150, true, false}, {1, 0x9151, true, false}}},
    };
    return rows;
}

// Accepts the ID of an alternative as well as that of the starting button, since the button takes
// over the chosen ID and must still find its flyout. The result points to static data; an ID
// without a flyout gives null.
const FlyoutDef* FlyoutOf(uint32_t id) {
    static const FlyoutDef create = {kCreateFlyoutBitmap,
                                     {{1, 0x9001, true, false}, {2, 0x9002, true, false}}};
    static const FlyoutDef projection = [] {
        FlyoutDef def{kProjectionBitmap, {}};
        // Image i belongs to command 0x9120 + i, up to image 6 for 0x9126. The range test below
        // has to change together with this loop.
        for (int i = 0; i < 7; ++i)
            def.alternatives.push_back({i, 0x9120u + static_cast<uint32_t>(i), false, false});
        return def;
    }();
    if (id == 0x9001 || id == 0x9002) return &create;
    if (id >= 0x9120 && id <= 0x9126) return &projection;
    return nullptr;
}

// For a strip, hotX and hotY hold the width and height of one image. With 16 x 15 images, index 2
// copies the rectangle that starts at x = 32. An unknown bitmap or a failed load gives a null
// pixmap.
QPixmap CToolPalette::StripImage(uint16_t bitmap, int index) {
    InitPaletteImages();
    for (const ToolImageInfo& info : kToolImages) {
        if (info.id != bitmap) continue;
        const QPixmap strip(QString::fromLatin1(info.resource));
        if (strip.isNull()) return {};
        return strip.copy(index * info.hotX, 0, info.hotX, info.hotY);
    }
    return {};
}

QIcon CToolPalette::ProgramIcon() {
    InitPaletteImages();
    QIcon icon;
    icon.addFile(":/images/orvana-pro-48.png");
    icon.addFile(":/images/orvana-pro-256.png");
    return icon;
}

CToolPalette::CToolPalette(QWidget* frame, QWidget* parent) : QWidget(parent), frame(frame) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(2, 2, 2, 2);
    column->setSpacing(0);
    const auto& rows = PaletteRows();
    for (size_t r = 0; r < rows.size(); ++r) {
        const PaletteRowDef& row = rows[r];
        if (row.label != nullptr) {
            auto* label = new QLabel(QString::fromUtf8(row.label), this);
            label->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
            label->setContentsMargins(0, 0, 0, 2);
            column->addWidget(label);
        }
        auto* grid = new QGridLayout();
        grid->setSpacing(0);
        grid->setContentsMargins(0, 0, 0, 0);
        const bool big = row.bitmap == kProjectionBitmap;
        for (size_t b = 0; b < row.buttons.size(); ++b) {
            const PaletteButtonDef& def = row.buttons[b];
            auto* button = new QToolButton(this);
            button->setAutoRaise(false);
            button->setFixedSize(big ? kBigButtonWidth : kButtonWidth,
                                 big ? kBigButtonHeight : kButtonHeight);
            button->setIconSize(big ? QSize(39, 37) : QSize(16, 15));
            button->setCheckable(def.check);
            // Set once here and left alone by Show, so the button still opens its flyout after
            // taking an alternative whose own flyout flag is false.
            button->setProperty("flyout", def.flyout);
            Show(button, row.bitmap, def);
            button->installEventFilter(this);
            connect(button, &QToolButton::clicked, this, [this, button] { OnClicked(button); });
            grid->addWidget(button, static_cast<int>(b / 2), static_cast<int>(b % 2), Qt::AlignCenter);
            buttons.push_back(button);
        }
        column->addLayout(grid);
        // Four pixels between rows, none after the projection row.
        if (r + 1 < rows.size() && !big) column->addSpacing(kRowSpacing);
    }
    column->addStretch(1);
    UpdateButtons();
}

void CToolPalette::Show(QToolButton* button, uint16_t bitmap, const PaletteButtonDef& def) {
    button->setProperty("commandId", static_cast<uint>(def.id));
    button->setProperty("bitmap", static_cast<uint>(bitmap));
    button->setProperty("image", def.image);
    button->setIcon(QIcon(StripImage(bitmap, def.image)));
    String tip;
    if (CommandTooltip(def.id, tip)) button->setToolTip(ToQt(tip));
}

QToolButton* CToolPalette::ButtonFor(uint32_t id) const {
    for (QToolButton* button : buttons) {
        if (button->property("commandId").toUInt() == id) return button;
    }
    return nullptr;
}

// A flyout button first takes the image its command group asks for; then enabling, check mark and
// status text are read for the ID it ends up with.
void CToolPalette::UpdateButtons() {
    for (QToolButton* button : buttons) {
        uint32_t id = button->property("commandId").toUInt();
        if (const FlyoutDef* fly = FlyoutOf(id); fly != nullptr && button->property("flyout").toBool()) {
            std::vector<uint32_t> ids;
            int32_t shown = 0;
            for (size_t i = 0; i < fly->alternatives.size(); ++i) {
                ids.push_back(fly->alternatives[i].id);
                if (fly->alternatives[i].id == id) shown = static_cast<int32_t>(i);
            }
            if (CommandGroup* group = FindCommandGroup(id)) {
                const int32_t index =
                    group->GetImageIndex(static_cast<uint32_t>(ids.size()), ids.data(), shown);
                // An index outside the list, or the one already shown, leaves the button as it is
                // and saves rebuilding its icon.
                if (index >= 0 && index < static_cast<int32_t>(ids.size()) && index != shown) {
                    Show(button, fly->bitmap, fly->alternatives[static_cast<size_t>(index)]);
                    // The local ID has to follow the new command, or the state below would be read
                    // for the old one.
                    id = fly->alternatives[static_cast<size_t>(index)].id;
                }
            }
        }
        button->setEnabled(IsCommandEnabled(id));
        if (button->isCheckable()) button->setChecked(IsCommandChecked(id));
        String status;
        if (CommandStatusText(id, 0, status)) button->setStatusTip(ToQt(status));
    }
}

void CToolPalette::OnClicked(QToolButton* button) {
    if (button->property("flyout").toBool()) {
        OpenFlyoutFor(button);
        return;
    }
    ExecuteCommand(button->property("commandId").toUInt());
    UpdateButtons();
}

void CToolPalette::OpenFlyoutFor(QToolButton* button) {
    const FlyoutDef* fly = FlyoutOf(button->property("commandId").toUInt());
    if (fly == nullptr) return;
    // A closed strip waits for the event loop to delete it. Deleting it now makes its destroyed
    // signal clear the pointer before the new strip is stored; a late signal would clear the new
    // pointer instead.
    delete flyout;
    flyout = new QFrame(this, Qt::Popup);
    static_cast<QFrame*>(flyout)->setFrameStyle(QFrame::Panel | QFrame::Raised);
    flyout->setAttribute(Qt::WA_DeleteOnClose);
    connect(flyout, &QObject::destroyed, this, [this] { flyout = nullptr; });
    auto* strip = new QHBoxLayout(flyout);
    strip->setContentsMargins(1, 1, 1, 1);
    strip->setSpacing(0);
    for (const PaletteButtonDef& alt : fly->alternatives) {
        auto* choice = new QToolButton(flyout);
        choice->setFixedSize(button->size());
        choice->setIconSize(button->iconSize());
        choice->setIcon(QIcon(StripImage(fly->bitmap, alt.image)));
        choice->setProperty("commandId", static_cast<uint>(alt.id));
        String tip;
        if (CommandTooltip(alt.id, tip)) choice->setToolTip(ToQt(tip));
        choice->setEnabled(IsCommandEnabled(alt.id));
        // The alternative is copied because the loop variable is gone when the click comes, while
        // fly points to static data.
        connect(choice, &QToolButton::clicked, this, [this, button, fly, alt] {
            // The choice replaces the button's image and command, then runs.
            Show(button, fly->bitmap, alt);
            // Closing deletes the strip through deleteLater, so the clicked button outlives its
            // own handler.
            if (flyout != nullptr) flyout->close();
            ExecuteCommand(alt.id);
            UpdateButtons();
        });
        strip->addWidget(choice);
    }
    // A popup is a top-level window and needs screen coordinates.
    flyout->move(button->mapToGlobal(QPoint(0, button->height())));
    flyout->show();
}

// The constructor installs this filter on the tool buttons; returning true stops the event before
// the button sees it.
bool CToolPalette::eventFilter(QObject* watched, QEvent* event) {
    // Tooltips only while the main frame is the active window.
    if (event->type() == QEvent::ToolTip && frame != nullptr && !frame->isActiveWindow()) return true;
    return QWidget::eventFilter(watched, event);
}
