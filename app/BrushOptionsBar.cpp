/*
 * Shows the alpha brush settings and passes each change on to the Brush... functions of
 * tools/BrushOptions.h. The constructor builds the controls, connects them, and then loads them
 * through InitFromPreferences(), which has to keep its own writes from coming back as user edits.
 * A slider and its percent field are kept in step in both directions: a drag rewrites the field,
 * and a typed number goes through the same handler as a drag. The size spin multiplies its steps
 * by a factor taken from the time held, and the preview caches its bitmap until the brush size is
 * set again.
 */
#include "app/BrushOptionsBar.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>

#include "app/AddedIds.h"
#include "app/CGradientSliderCtrl.h"
#include "kernel/String.h"
#include "project/Preferences.h"
#include "tools/AlphaStroke.h"

namespace {

// The bar constructed last, not owned; null when that one has been destroyed.
BrushOptionsBar* gInstance = nullptr;

QString Text(uint16_t id, const char* fallback) {
    String text;
    if (text.LoadResString(id)) return QString::fromUtf8(text.CStr());
    return QString::fromUtf8(fallback);
}

// A number field of at most `digits` characters.
QLineEdit* NumberField(QWidget* parent, int digits, const char* name) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    // This limits the length only: letters or 999 still fit in three characters, so the code
    // reading the field has to judge the text.
    field->setMaxLength(digits);
    field->setAlignment(Qt::AlignRight);
    // Room for one digit more than allowed, plus 10 pixels: a three-digit field is as wide as
    // "0000" plus 10.
    field->setFixedWidth(field->fontMetrics().horizontalAdvance(QString(digits + 1, QChar('0'))) + 10);
    return field;
}

QColor LightFace(const QWidget* w) {
    return w->palette().color(QPalette::Midlight);
}

}  // namespace

// --- Size spin ----------------------------------------------------------------

BrushSizeSpin::BrushSizeSpin(QWidget* parent) : QSpinBox(parent) {
    setRange(kBrushSizeMin, kBrushSizeMax);
}

// Zero when nothing is held, so a step made without a running clock gets the factor for 0 seconds.
// An elapsed time of 1500 ms gives 1.5; a clock set by SetHeldClock() overrides the timer.
double BrushSizeSpin::HeldSeconds() const {
    if (heldClock != nullptr) return heldClock();
    return held.isValid() ? static_cast<double>(held.elapsed()) / 1000.0 : 0.0;
}

void BrushSizeSpin::stepBy(int steps) {
    // The factor scales the count and keeps its sign: with a factor of 5, one step down becomes
    // -5. The base class then stops at the ends of the range.
    QSpinBox::stepBy(steps * SpinStepAfter(HeldSeconds()));
}

void BrushSizeSpin::mousePressEvent(QMouseEvent* event) {
    // Started before the base class sees the press, because that already makes the first step
    // through stepBy().
    held.start();
    QSpinBox::mousePressEvent(event);
}

void BrushSizeSpin::mouseReleaseEvent(QMouseEvent* event) {
    held.invalidate();
    QSpinBox::mouseReleaseEvent(event);
}

void BrushSizeSpin::keyPressEvent(QKeyEvent* event) {
    // Repeats of a held key leave the clock running. Restarting it on each one would keep the held
    // time near zero, and the steps would not speed up.
    if (!event->isAutoRepeat()) held.start();
    QSpinBox::keyPressEvent(event);
}

void BrushSizeSpin::keyReleaseEvent(QKeyEvent* event) {
    // Auto-repeat can deliver releases as well as presses, so only the real release ends the hold.
    if (!event->isAutoRepeat()) held.invalidate();
    QSpinBox::keyReleaseEvent(event);
}

// --- Preview --------------------------------------------------------------------

BrushPreview::BrushPreview(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::NoFocus);
}

// A null image marks the bitmap as out of date. repaint() paints at once when the button is
// visible, which builds the new bitmap before this returns; a hidden button builds it at the next
// Bitmap() call.
void BrushPreview::SetBrushSize(int32_t w, int32_t h) {
    width = w;
    height = h;
    bitmap = QImage();
    repaint();
}

const QImage& BrushPreview::Bitmap() {
    if (bitmap.isNull()) {
        // The brush at full level and opacity: its weights are the grey levels.
        const AlphaBrush brush = MakeAlphaBrush(width, height, 0.0f, false);
        // The image takes its size from the brush that was made, not from the requested width and
        // height. Rows are reached through scanLine() because QImage pads each to a multiple of
        // four bytes: 17 pixels take 20.
        bitmap = QImage(brush.width, brush.height, QImage::Format_Grayscale8);
        for (int32_t j = 0; j < brush.height; ++j)
            for (int32_t i = 0; i < brush.width; ++i) bitmap.scanLine(j)[i] = brush.Weight(i, j);
        ++made;
    }
    return bitmap;
}

void BrushPreview::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QImage& image = Bitmap();
    const QRect r = rect();
    p.fillRect(r, Qt::black);
    // Centred: the offset is half the size difference, rounded down.
    const int x = static_cast<int>(std::floor((r.width() - image.width()) / 2.0));
    // floor() matters when the image is larger than the button: 44 against 99 gives -27.5 and so
    // -28, where integer division would give -27.
    const int y = static_cast<int>(std::floor((r.height() - image.height()) / 2.0));
    p.drawImage(QPoint(x, y), image);
}

// --- The bar ----------------------------------------------------------------------

BrushOptionsBar::BrushOptionsBar(QWidget* parent) : QWidget(parent) {
    setObjectName("brushOptionsBar");
    gInstance = this;
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(6, 4, 6, 4);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(2);

    preview = new BrushPreview(this);
    preview->setObjectName("brushPreview");
    preview->setFixedSize(44, 44);
    grid->addWidget(preview, 0, 0, 2, 1);

    size = new BrushSizeSpin(this);
    size->setObjectName("brushSize");
    grid->addWidget(size, 2, 0);

    auto* levelLabel = new QLabel(Text(AddedIds::kPaintLevelLabel, "&Level:"), this);
    level = new CGradientSliderCtrl(this);
    level->setObjectName("levelSlider");
    levelLabel->setBuddy(level);
    levelField = NumberField(this, 3, "levelField");
    grid->addWidget(levelLabel, 0, 1);
    grid->addWidget(level, 0, 2);
    grid->addWidget(levelField, 0, 3);
    grid->addWidget(new QLabel("%", this), 0, 4);

    auto* opacityLabel = new QLabel(Text(AddedIds::kPaintOpacityLabel, "&Opacity:"), this);
    opacity = new CGradientSliderCtrl(this);
    opacity->setObjectName("opacitySlider");
    opacityLabel->setBuddy(opacity);
    opacityField = NumberField(this, 3, "opacityField");
    grid->addWidget(opacityLabel, 1, 1);
    grid->addWidget(opacity, 1, 2);
    grid->addWidget(opacityField, 1, 3);
    grid->addWidget(new QLabel("%", this), 1, 4);

    auto* row = new QHBoxLayout;
    update3D = new QCheckBox(Text(AddedIds::kPaintUpdate3DLabel, "Live &3D Update"), this);
    update3D->setObjectName("update3D");
    // The status tip's string ID is the check box's own control ID.
    update3D->setStatusTip(
        Text(kBrushUpdate3DId, "Enable or disable updating of 3D viewports as you paint."));
    spacing = new QCheckBox(Text(AddedIds::kPaintSpacingLabel, "&Spacing:"), this);
    spacing->setObjectName("spacing");
    spacing->setStatusTip(Text(kBrushSpacingCheckId, "Enable or disable brush spacing."));
    spacingField = NumberField(this, 3, "spacingField");
    row->addWidget(update3D);
    row->addStretch(1);
    row->addWidget(spacing);
    row->addWidget(spacingField);
    row->addWidget(new QLabel("%", this));
    grid->addLayout(row, 2, 1, 1, 4);
    grid->setColumnStretch(2, 1);

    connect(level, &CGradientSliderCtrl::Scrolled, this, [this] { LevelMoved(); });
    connect(opacity, &CGradientSliderCtrl::Scrolled, this, [this] { OpacityMoved(); });
    connect(levelField, &QLineEdit::textChanged, this, [this] { FieldEdited(level, levelField); });
    connect(opacityField, &QLineEdit::textChanged, this, [this] { FieldEdited(opacity, opacityField); });
    connect(size, &QSpinBox::valueChanged, this, [this](int v) { SizeChanged(v); });
    // The field is editable only while spacing is on; InitFromPreferences() has to repeat this
    // rule because it blocks the signal.
    connect(spacing, &QCheckBox::toggled, this, [this](bool on) {
        BrushSpacingToggled(on);
        spacingField->setEnabled(on);
    });
    connect(spacingField, &QLineEdit::textChanged, this,
            [this](const QString& text) { BrushSpacingEdited(text.toStdString()); });
    connect(update3D, &QCheckBox::toggled, this, [](bool on) { BrushUpdate3DToggled(on); });

    InitFromPreferences();
}

BrushOptionsBar::~BrushOptionsBar() {
    // If a newer bar has taken over the pointer, destroying the older one must not clear it.
    if (gInstance == this) gInstance = nullptr;
}

BrushOptionsBar* BrushOptionsBar::Instance() {
    return gInstance;
}

// Can be called again later to reload the controls. The spin, the check boxes and the spacing
// field are set under signal blockers, so loading them does not run their handlers. The percent
// fields are not blocked; FieldEdited() ignores text that a slider is writing.
void BrushOptionsBar::InitFromPreferences() {
    const Preferences prefs = ThePreferences();  // the handlers below write the live record
    for (CGradientSliderCtrl* slider : {level, opacity}) {
        slider->SetRange(0, kBrushSliderMax, false);
        slider->SetLineSize(kBrushSliderLine);
        slider->SetPageSize(kBrushSliderPage);
    }
    level->SetStartColor(Qt::black, false);
    level->SetEndColor(Qt::white, false);
    opacity->SetStartColor(LightFace(this), false);
    opacity->SetEndColor(Qt::black, false);
    // The position goes in before the text, since WritePercentText() fills the field from the
    // slider.
    level->SetPos(BrushSliderPosition(prefs.brushIntensity));
    level->WritePercentText(levelField);
    opacity->SetPos(BrushSliderPosition(prefs.brushOpacity));
    opacity->WritePercentText(opacityField);
    lastSize[0] = prefs.brushSize[0];
    lastSize[1] = prefs.brushSize[1];
    preview->SetBrushSize(lastSize[0], lastSize[1]);
    {
        // The spin shows only the first dimension, so a 16 by 8 brush reads 16. Unblocked, setting
        // it would run SizeChanged() with that single number and could alter the stored pair.
        const QSignalBlocker block(size);
        size->setValue(prefs.brushSize[0]);
    }
    {
        const QSignalBlocker block(spacing);
        spacing->setChecked(prefs.doSpacing != 0);
    }
    {
        const QSignalBlocker block(spacingField);
        spacingField->setText(QString::fromStdString(BrushSpacingText(prefs.spacing)));
    }
    // The toggled handler was blocked above, so the enabled state is set by hand.
    spacingField->setEnabled(prefs.doSpacing != 0);
    {
        const QSignalBlocker block(update3D);
        update3D->setChecked(prefs.update3D != 0);
    }
    update();
}

void BrushOptionsBar::LevelMoved() {
    level->WritePercentText(levelField);
    BrushLevelMoved(level->GetPos());
}

void BrushOptionsBar::OpacityMoved() {
    opacity->WritePercentText(opacityField);
    BrushOpacityMoved(opacity->GetPos());
}

// Runs on each change of a percent field's text. Refused text is replaced from the slider's
// position; accepted text goes on to LevelMoved() or OpacityMoved(), so typing and dragging reach
// the preferences by one path.
void BrushOptionsBar::FieldEdited(CGradientSliderCtrl* slider, QLineEdit* field) {
    // LevelMoved() and OpacityMoved() rewrite the field, which raises textChanged again; leaving
    // here stops that from looping.
    if (slider->WritingText()) return;
    if (field->text().isEmpty()) return;  // accepted, nothing changes
    if (!slider->ReadPercentText(field)) {
        slider->WritePercentText(field);
        return;
    }
    if (slider == level)
        LevelMoved();
    else
        OpacityMoved();
}

void BrushOptionsBar::SizeChanged(int value) {
    // The array itself is passed so that both dimensions can be updated in place; the preview is
    // redrawn only when the call reports a change.
    if (BrushSizeChanged(value, lastSize)) preview->SetBrushSize(lastSize[0], lastSize[1]);
}

// The null test covers events that arrive before the constructor has created the slider.
void BrushOptionsBar::changeEvent(QEvent* event) {
    // The system colours changed: the opacity gradient starts at the new
    // light face colour.
    if (event->type() == QEvent::PaletteChange && opacity != nullptr)
        opacity->SetStartColor(LightFace(this), true);
    QWidget::changeEvent(event);
}
