#pragma once

// The tool palette: six rows of buttons (23 x 22, images 16 x 15 from one
// bitmap strip per row; the projection row one 46 x 44 button), two buttons
// to a line, a label above every row but the fourth. Buttons run their
// command through the command layer and take their enabling, check mark,
// tooltip and status text from it. Flyout buttons open a strip of their
// alternatives below themselves; the one chosen replaces the button's image
// and command. Tooltips show only while the main frame is the active window.

#include <QFrame>
#include <QWidget>
#include <cstdint>
#include <vector>

class QToolButton;

struct PaletteButtonDef {
    int image;  // index in the row's strip
    uint32_t id;
    bool check;
    bool flyout;
};

struct PaletteRowDef {
    const char* label;  // null: no label
    uint16_t bitmap;
    std::vector<PaletteButtonDef> buttons;
};

// The six rows, top to bottom.
const std::vector<PaletteRowDef>& PaletteRows();
// The alternatives of a flyout button (its row's bitmap or 157).
struct FlyoutDef {
    uint16_t bitmap;
    std::vector<PaletteButtonDef> alternatives;
};
const FlyoutDef* FlyoutOf(uint32_t id);

class CToolPalette : public QWidget {
    Q_OBJECT
  public:
    explicit CToolPalette(QWidget* frame, QWidget* parent = nullptr);

    // Enabling, check marks, flyout images and status texts from the command
    // layer.
    void UpdateButtons();
    // The button showing the command now (null when none does).
    QToolButton* ButtonFor(uint32_t id) const;
    const std::vector<QToolButton*>& Buttons() const { return buttons; }
    // The flyout strip while it is open, else null.
    QWidget* OpenFlyout() const { return flyout; }

    // One image of a strip.
    static QPixmap StripImage(uint16_t bitmap, int index);
    // The program's icon (drawn with the palette's images).
    static QIcon ProgramIcon();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void OnClicked(QToolButton* button);
    void OpenFlyoutFor(QToolButton* button);
    void Show(QToolButton* button, uint16_t bitmap, const PaletteButtonDef& def);

    QWidget* frame;
    std::vector<QToolButton*> buttons;
    QWidget* flyout = nullptr;
};
