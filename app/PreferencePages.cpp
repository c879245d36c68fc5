/*
 * Builds the controls of each preferences page and carries values between them and the dialog's
 * working record. Constructors only create and lay out widgets, so a page shows the record's
 * values after Load has run, and Store reads the controls back. Colour swatches also write to the
 * record as they change. The OpenGL page is the one whose Store can refuse, and the hot-key page
 * hands its work to an editor over the working rows. The helpers at the top give the two window
 * pages the same sliders and style radios.
 */
#include "app/PreferencePages.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>

#include "app/AddedIds.h"
#include "app/ColorSwatchButton.h"
#include "app/HotKeyPage.h"
#include "kernel/String.h"
#include "kernel/UIServices.h"
#include "shell/HotKeyPageModel.h"

namespace {

// Looks the text up by ID and uses the fallback when the load fails, so a caller has wording to
// show either way.
std::string Text(uint16_t id, const char* fallback) {
    String text;
    return text.LoadResString(id) ? std::string(text.CStr()) : std::string(fallback);
}

// A slider position from a float field: truncated, inside the slider's range.
int SliderPosition(float value) {
    // Written as a negated test so that NaN, which fails every comparison, also ends at 1. Both
    // limits are tested before the cast, which would be undefined for NaN or a value too large for
    // int. So 0.5 gives 1, 7.9 gives 7 and 30 gives 21.
    if (!(value >= 1.0f)) return 1;
    if (value >= 21.0f) return 21;
    return static_cast<int>(value);
}

// The box is a child of the parent and owns the labels and the slider; the returned struct holds
// plain pointers and frees nothing. The caller still has to put the box into its layout.
PointSlider MakePointSlider(const QString& title, const QString& low, const QString& high, QWidget* parent) {
    PointSlider out;
    out.box = new QWidget(parent);
    auto* grid = new QGridLayout(out.box);
    grid->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(title, out.box);
    out.slider = new QSlider(Qt::Horizontal, out.box);
    // The same limits as in SliderPosition; change both together. With a tick interval of 2 from
    // 1, the ticks fall on the odd values, and a page step moves by one tick.
    out.slider->setRange(1, 21);
    out.slider->setTickInterval(2);
    out.slider->setTickPosition(QSlider::TicksBelow);
    out.slider->setPageStep(2);
    // The buddy link lets a mnemonic in the title, such as the W of "&Wireframe Thickness", put
    // the focus on the slider.
    label->setBuddy(out.slider);
    grid->addWidget(label, 0, 0, 1, 2);
    grid->addWidget(out.slider, 1, 0, 1, 2);
    grid->addWidget(new QLabel(low, out.box), 2, 0, Qt::AlignLeft);
    grid->addWidget(new QLabel(high, out.box), 2, 1, Qt::AlignRight);
    return out;
}

// "Control Point Style": Dot, Cross, X for the values 0, 1, 2.
QButtonGroup* MakeStyleRadios(QWidget* parent, QLayout* into) {
    auto* box = new QGroupBox(QStringLiteral("Control Point Style"), parent);
    auto* row = new QHBoxLayout(box);
    auto* group = new QButtonGroup(parent);
    const char* names[] = {"&Dot", "C&ross", "&X"};
    for (int i = 0; i < 3; ++i) {
        auto* radio = new QRadioButton(QString::fromUtf8(names[i]), box);
        group->addButton(radio, i);
        row->addWidget(radio);
    }
    row->addStretch();
    into->addWidget(box);
    return group;
}

void CheckStyle(QButtonGroup* group, uint16_t style) {
    // A style above 2 is shown as X, so a record holding 7 marks radio 2, and the next Store
    // writes 2 even if the user touched nothing.
    if (QAbstractButton* radio = group->button(style > 2 ? 2 : style)) radio->setChecked(true);
}

uint16_t CheckedStyle(QButtonGroup* group, uint16_t previous) {
    // checkedId is -1 when no radio is marked; the record then keeps its previous style instead of
    // taking -1 cast to 65535.
    const int id = group->checkedId();
    return id < 0 ? previous : static_cast<uint16_t>(id);
}

}  // namespace

// --- Base -----------------------------------------------------------------

CPreferencePage::CPreferencePage(Preferences& working, uint32_t group, QWidget* parent)
    : QWidget(parent), working(working), group(group) {}

// Resets the record first and then refreshes the controls through the page's own Load. Edits on
// the page that were not stored yet are overwritten.
void CPreferencePage::RestoreDefaults() {
    working.SetDefaults(group);
    Load();
}

// --- Colors ---------------------------------------------------------------

CColorsPage::CColorsPage(Preferences& working, QWidget* parent)
    : CPreferencePage(working, kPrefColors, parent) {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    // Makes the button for one record colour and files it under that index. Load and Store go
    // through swatches without a null check, so every index below kNumPrefColors must pass through
    // here once.
    auto swatch = [this](uint32_t index, QWidget* box) {
        auto* button = new ColorSwatchButton(box);
        // Inside a dialog a push button is auto-default, and Enter on a focused swatch would press
        // it instead of OK.
        button->setAutoDefault(false);
        button->setFixedSize(40, 20);
        button->SetControlId(static_cast<int>(1074 + index));
        // The swatch's notification puts its colour straight into the
        // working copy, so the record always matches what the page shows.
        connect(button, &ColorSwatchButton::Notified, this, [this, index, button](int code, int) {
            if (code != kSwatchNotifyCode) return;
            uint8_t rgb[3];
            button->GetRGB(rgb);
            // The explicit this-> picks the member reference. The bare name would mean the
            // constructor's parameter, which the lambda does not capture.
            this->working.Color(index) = ColorFromBytes(rgb);
        });
        swatches[index] = button;
        return button;
    };
    auto labelled = [&](QGridLayout* into, int row, const char* text, uint32_t index, QWidget* box) {
        into->addWidget(new QLabel(QString::fromUtf8(text), box), row, 0);
        into->addWidget(swatch(index, box), row, 1);
    };

    auto* general = new QGroupBox(QStringLiteral("General"), this);
    auto* g = new QGridLayout(general);
    labelled(g, 0, "Background:", 0, general);
    labelled(g, 1, "Model:", 1, general);
    labelled(g, 2, "Lighting:", 2, general);

    auto* wire = new QGroupBox(QStringLiteral("Wireframe"), this);
    auto* w = new QGridLayout(wire);
    w->addWidget(new QLabel(QStringLiteral("Unaffected"), wire), 0, 1, Qt::AlignHCenter);
    w->addWidget(new QLabel(QStringLiteral("Affected"), wire), 0, 2, Qt::AlignHCenter);
    w->addWidget(new QLabel(QStringLiteral("Unselected:"), wire), 1, 0);
    w->addWidget(new QLabel(QStringLiteral("Selected:"), wire), 2, 0);
    // Record order: unsel/unaff 3, sel/unaff 4, unsel/aff 5, sel/aff 6.
    w->addWidget(swatch(3, wire), 1, 1, Qt::AlignHCenter);
    // The swatches are made row by row, so 5 comes before 4. Qt's default tab order follows
    // creation and therefore runs across each row.
    w->addWidget(swatch(5, wire), 1, 2, Qt::AlignHCenter);
    w->addWidget(swatch(4, wire), 2, 1, Qt::AlignHCenter);
    w->addWidget(swatch(6, wire), 2, 2, Qt::AlignHCenter);

    auto* points = new QGroupBox(QStringLiteral("Control Points"), this);
    auto* p = new QGridLayout(points);
    labelled(p, 0, "Unselected:", 7, points);
    labelled(p, 1, "Selected:", 8, points);

    auto* gizmos = new QGroupBox(QStringLiteral("Gizmos"), this);
    auto* z = new QGridLayout(gizmos);
    labelled(z, 0, "Standard:", 9, gizmos);
    labelled(z, 1, "Seams:", 10, gizmos);
    labelled(z, 2, "Corner:", 11, gizmos);

    grid->addWidget(general, 0, 0);
    grid->addWidget(wire, 0, 1);
    grid->addWidget(points, 1, 0);
    grid->addWidget(gizmos, 1, 1);
}

void CColorsPage::Load() {
    for (uint32_t i = 0; i < kNumPrefColors; ++i) {
        uint8_t rgb[3];
        ColorToBytes(working.Color(i), rgb);
        swatches[i]->SetRGB(rgb);
    }
}

// Nothing here can be invalid, so the page never refuses. Colours pass through 8-bit triples both
// ways, so a stored colour is no finer than one byte per channel.
bool CColorsPage::Store() {
    for (uint32_t i = 0; i < kNumPrefColors; ++i) {
        uint8_t rgb[3];
        swatches[i]->GetRGB(rgb);
        working.Color(i) = ColorFromBytes(rgb);
    }
    return true;
}

// --- Model Windows ----------------------------------------------------------

CModelWindowsPage::CModelWindowsPage(Preferences& working, QWidget* parent)
    : CPreferencePage(working, kPrefModelWindows, parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    thickness = MakePointSlider(QStringLiteral("&Wireframe Thickness"), QStringLiteral("Thinnest"),
                                QStringLiteral("Thickest"), this);
    size = MakePointSlider(QStringLiteral("Control Point &Size"), QStringLiteral("Small"),
                           QStringLiteral("Large"), this);
    column->addWidget(thickness.box);
    column->addSpacing(8);
    column->addWidget(size.box);
    column->addSpacing(8);
    style = MakeStyleRadios(this, column);
    column->addSpacing(8);
    simplify = new QCheckBox(
        QString::fromStdString(Text(AddedIds::kPrefSimplifyWhileMoving, "Simplify While &Moving")), this);
    column->addWidget(simplify);
    // Takes up the spare height, as the dialog gives every page the size of the largest one; the
    // controls stay together at the top.
    column->addStretch();
}

// Null for a style outside 0 to 2: the group has no such button, and qobject_cast passes null
// through.
QRadioButton* CModelWindowsPage::StyleRadio(int s) const {
    return qobject_cast<QRadioButton*>(style->button(s));
}

void CModelWindowsPage::Load() {
    thickness.slider->setValue(SliderPosition(working.wireThickness));
    size.slider->setValue(SliderPosition(working.modelPointSize));
    CheckStyle(style, working.modelCtrlPtStyle);
    simplify->setChecked(working.simplifyWhileMoving != 0);
}

bool CModelWindowsPage::Store() {
    // The slider holds whole steps, so a record value of 3.7 is shown as 3 and stored as 3.0, even
    // when the user did not move it.
    working.wireThickness = static_cast<float>(thickness.slider->value());
    working.modelPointSize = static_cast<float>(size.slider->value());
    working.modelCtrlPtStyle = CheckedStyle(style, working.modelCtrlPtStyle);
    working.simplifyWhileMoving = simplify->isChecked() ? 1 : 0;
    return true;
}

// --- Texture Windows --------------------------------------------------------

CTextureWindowsPage::CTextureWindowsPage(Preferences& working, QWidget* parent)
    : CPreferencePage(working, kPrefTextureWindows, parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    size = MakePointSlider(QStringLiteral("Control Point &Size"), QStringLiteral("Small"),
                           QStringLiteral("Large"), this);
    column->addWidget(size.box);
    column->addSpacing(8);
    style = MakeStyleRadios(this, column);
    column->addStretch();
}

QRadioButton* CTextureWindowsPage::StyleRadio(int s) const {
    return qobject_cast<QRadioButton*>(style->button(s));
}

// Uses the same controls as the model page but the texture fields of the record, so the two kinds
// of window keep separate settings.
void CTextureWindowsPage::Load() {
    size.slider->setValue(SliderPosition(working.texturePointSize));
    CheckStyle(style, working.textureCtrlPtStyle);
}

bool CTextureWindowsPage::Store() {
    working.texturePointSize = static_cast<float>(size.slider->value());
    working.textureCtrlPtStyle = CheckedStyle(style, working.textureCtrlPtStyle);
    return true;
}

// --- Face Selection ---------------------------------------------------------

CFaceSelectionPage::CFaceSelectionPage(Preferences& working, QWidget* parent)
    : CPreferencePage(working, kPrefSelection, parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    const char* texts[4] = {
        "Select only faces fully inside selection box",
        "Select all faces partially inside selection box",
        "Select only front-facing faces",
        "Select front- and back-facing faces",
    };
    // Pair 0 takes radios 0 and 1, pair 1 takes 2 and 3. Each pair has its own button group, so a
    // choice in one leaves the other alone.
    for (int pair = 0; pair < 2; ++pair) {
        auto* box = new QGroupBox(this);
        auto* rows = new QVBoxLayout(box);
        auto* group = new QButtonGroup(this);
        for (int i = pair * 2; i < pair * 2 + 2; ++i) {
            radios[i] = new QRadioButton(QString::fromUtf8(texts[i]), box);
            group->addButton(radios[i]);
            rows->addWidget(radios[i]);
        }
        column->addWidget(box);
    }
    column->addStretch();
}

void CFaceSelectionPage::Load() {
    // The pairs run in opposite directions: a set flag marks the first radio of the upper pair (0)
    // but the second of the lower pair (3). Store must read the same two radios. Checking one
    // radio clears its partner through the group.
    radios[working.selectInside != 0 ? 0 : 1]->setChecked(true);
    radios[working.selectBackfacing != 0 ? 3 : 2]->setChecked(true);
}

bool CFaceSelectionPage::Store() {
    working.selectInside = radios[0]->isChecked() ? 1 : 0;
    working.selectBackfacing = radios[3]->isChecked() ? 1 : 0;
    return true;
}

// --- OpenGL -----------------------------------------------------------------

COpenGLPage::COpenGLPage(Preferences& working, QWidget* parent)
    : CPreferencePage(working, kPrefOpenGL, parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* box = new QGroupBox(QStringLiteral("OpenGL Textures"), this);
    auto* grid = new QGridLayout(box);
    auto* modeGroup = new QButtonGroup(this);
    modes[0] = new QRadioButton(QStringLiteral("Specify maximum texture &dimension"), box);
    modes[1] = new QRadioButton(QStringLiteral("Specify maximum total texture &memory usage"), box);
    modeGroup->addButton(modes[0], 0);
    modeGroup->addButton(modes[1], 1);

    // The dimension radios sit indented below their mode, two rows of three.
    auto* sizes = new QWidget(box);
    auto* sizeGrid = new QGridLayout(sizes);
    sizeGrid->setContentsMargins(20, 0, 0, 0);
    // Separate from the mode group, so choosing a dimension does not clear the chosen mode.
    dimensionGroup = new QButtonGroup(this);
    for (int i = 0; i < 6; ++i) {
        // Index i stands for 64 << i, giving 64, 128, 256 in the first row and 512, 1024, 2048 in
        // the second. The index is also the button id that Store reads back.
        dimensions[i] = new QRadioButton(QString::number(64 << i), sizes);
        dimensionGroup->addButton(dimensions[i], i);
        sizeGrid->addWidget(dimensions[i], i / 3, i % 3);
    }

    auto* memory = new QWidget(box);
    auto* memoryRow = new QHBoxLayout(memory);
    memoryRow->setContentsMargins(20, 0, 0, 0);
    kilobytes = new QLineEdit(memory);
    kilobytes->setMaximumWidth(100);
    kilobyteLabel = new QLabel(QStringLiteral("kilobytes"), memory);
    memoryRow->addWidget(kilobytes);
    memoryRow->addWidget(kilobyteLabel);
    memoryRow->addStretch();

    grid->addWidget(modes[0], 0, 0);
    grid->addWidget(sizes, 1, 0);
    grid->addWidget(modes[1], 2, 0);
    grid->addWidget(memory, 3, 0);
    column->addWidget(box);
    column->addStretch();

    // clicked comes from the user's action and not from setChecked, which is why Load calls
    // UpdateEnabling itself.
    connect(modes[0], &QRadioButton::clicked, this, &COpenGLPage::UpdateEnabling);
    connect(modes[1], &QRadioButton::clicked, this, &COpenGLPage::UpdateEnabling);
}

// Derives the enabled state from the mode radios alone, so it can be called at any time after
// construction. The kilobyte field and its label are usable only in mode 1.
void COpenGLPage::UpdateEnabling() {
    const int mode = modes[1]->isChecked() ? 1 : 0;
    for (int i = 0; i < 6; ++i)
        dimensions[i]->setEnabled(OpenGLDimensionEnabled(i, mode, Preferences::GLMaxTextureSize()));
    kilobytes->setEnabled(mode == 1);
    kilobyteLabel->setEnabled(mode == 1);
}

void COpenGLPage::Load() {
    const OpenGLPageState page =
        LoadOpenGLPage({working.textureMemoryMode, working.maxDimension, working.maxMemory});
    modes[page.mode]->setChecked(true);
    // A setting above the largest radio marks none.
    dimensionGroup->setExclusive(false);
    // An exclusive group does not let its checked button be cleared, hence the switch around this
    // loop. Without it, a repeated Load, as after RestoreDefaults, could leave an old dimension
    // marked when the new index is negative.
    for (QRadioButton* radio : dimensions) radio->setChecked(false);
    dimensionGroup->setExclusive(true);
    if (page.dimensionIndex >= 0) dimensions[page.dimensionIndex]->setChecked(true);
    kilobytes->setText(QString::number(page.kilobytes));
    UpdateEnabling();
}

bool COpenGLPage::Store() {
    // Kept in a local because the pointers passed to the check and to the parser below point into
    // this buffer.
    const QByteArray text = kilobytes->text().toUtf8();
    const KilobytesProblem problem = CheckKilobytes(text.constData());
    // Refuses before any field of the record is written, so a rejected entry leaves the earlier
    // settings whole.
    if (problem != KilobytesProblem::kNone) {
        const std::string message =
            problem == KilobytesProblem::kOutOfRange
                ? Text(AddedIds::kPrefKilobytesRange, "Please enter an integer between 0 and 4194303.")
                : Text(AddedIds::kPrefKilobytesNumber, "Please enter an unsigned integer.");
        UI().MessageBox(message, Text(57344, "Orvana PRO"), kDlgOK | kDlgIconExclamation);
        kilobytes->setFocus();
        // With the whole text selected, the user's next typing replaces the rejected entry.
        kilobytes->selectAll();
        return false;
    }
    OpenGLPageState page;
    page.mode = modes[1]->isChecked() ? 1 : 0;
    // -1 when no dimension is marked, the state Load leaves for a setting above the largest radio.
    page.dimensionIndex = dimensionGroup->checkedId();
    ParseKilobytes(text.constData(), page.kilobytes);
    // The current record values go in beside the page state, so the result can depend on both; the
    // three fields are then taken over together.
    const OpenGLValues out =
        StoreOpenGLPage(page, {working.textureMemoryMode, working.maxDimension, working.maxMemory},
                        Preferences::GLMaxTextureSize());
    working.textureMemoryMode = out.textureMemoryMode;
    working.maxDimension = out.maxDimension;
    working.maxMemory = out.maxMemory;
    return true;
}

// --- Hot Keys ---------------------------------------------------------------

CHotKeysPage::CHotKeysPage(Preferences& working, std::vector<HotKeyEntry>& rows, QWidget* parent)
    : CPreferencePage(working, kPrefHotKeys, parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // The editor works on the caller's rows, not on the preferences record, and this page owns it
    // as a child widget.
    editor = new CHotKeyPage(rows, this);
    // Relies on the editor having set its layout in its own constructor; layout() would otherwise
    // be null.
    editor->layout()->setContentsMargins(0, 0, 0, 0);
    column->addWidget(editor);
}

bool CHotKeysPage::Store() {
    editor->Commit();
    return true;
}

// Replaces the base version, which would reset the record and call this page's empty Load, leaving
// the editor's rows as they were.
void CHotKeysPage::RestoreDefaults() {
    editor->RestoreDefaults();
}
