#pragma once

// The pages of the preferences dialog. Each page window edits one group of
// the dialog's working record (the Hot Keys page: the working hot-key rows).
// A window is made when its category is chosen and destroyed when another
// is; Load fills its controls from the working copy, Store writes them back
// and is the only place a page can refuse (the dialog then keeps it).

#include <QWidget>
#include <cstdint>
#include <vector>

#include "project/Preferences.h"
#include "shell/HotKeyTable.h"

class CHotKeyPage;
class ColorSwatchButton;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSlider;

class CPreferencePage : public QWidget {
    Q_OBJECT
  public:
    CPreferencePage(Preferences& working, uint32_t group, QWidget* parent);

    uint32_t Group() const { return group; }
    virtual void Load() = 0;
    // False when a control holds something the record cannot take; the
    // page has told the user and put the focus on that control.
    virtual bool Store() = 0;
    // The page's own group of the working copy back to its defaults.
    virtual void RestoreDefaults();

  protected:
    Preferences& working;

  private:
    uint32_t group;
};

class CColorsPage : public CPreferencePage {
    Q_OBJECT
  public:
    CColorsPage(Preferences& working, QWidget* parent);
    void Load() override;
    bool Store() override;
    // The swatch of the record's colour i (declaration order).
    ColorSwatchButton* Swatch(uint32_t i) const { return swatches[i]; }

  private:
    ColorSwatchButton* swatches[kNumPrefColors] = {};
};

// A 1..21 slider with a tick every 2 and its two end labels.
struct PointSlider {
    QSlider* slider = nullptr;
    QWidget* box = nullptr;
};

class CModelWindowsPage : public CPreferencePage {
    Q_OBJECT
  public:
    CModelWindowsPage(Preferences& working, QWidget* parent);
    void Load() override;
    bool Store() override;
    QSlider* ThicknessSlider() const { return thickness.slider; }
    QSlider* SizeSlider() const { return size.slider; }
    QRadioButton* StyleRadio(int style) const;
    QCheckBox* SimplifyBox() const { return simplify; }

  private:
    PointSlider thickness;
    PointSlider size;
    QButtonGroup* style = nullptr;
    QCheckBox* simplify = nullptr;
};

class CTextureWindowsPage : public CPreferencePage {
    Q_OBJECT
  public:
    CTextureWindowsPage(Preferences& working, QWidget* parent);
    void Load() override;
    bool Store() override;
    QSlider* SizeSlider() const { return size.slider; }
    QRadioButton* StyleRadio(int style) const;

  private:
    PointSlider size;
    QButtonGroup* style = nullptr;
};

class CFaceSelectionPage : public CPreferencePage {
    Q_OBJECT
  public:
    CFaceSelectionPage(Preferences& working, QWidget* parent);
    void Load() override;
    bool Store() override;
    // 0 "fully inside", 1 "partially inside"; 2 "front-facing", 3 "front- and back-facing".
    QRadioButton* Radio(int i) const { return radios[i]; }

  private:
    QRadioButton* radios[4] = {};
};

class COpenGLPage : public CPreferencePage {
    Q_OBJECT
  public:
    COpenGLPage(Preferences& working, QWidget* parent);
    void Load() override;
    bool Store() override;
    QRadioButton* ModeRadio(int mode) const { return modes[mode]; }
    QRadioButton* DimensionRadio(int index) const { return dimensions[index]; }
    QLineEdit* KilobyteField() const { return kilobytes; }
    QLabel* KilobyteLabel() const { return kilobyteLabel; }

  private:
    void UpdateEnabling();

    QRadioButton* modes[2] = {};
    QRadioButton* dimensions[6] = {};
    QButtonGroup* dimensionGroup = nullptr;
    QLineEdit* kilobytes = nullptr;
    QLabel* kilobyteLabel = nullptr;
};

class CHotKeysPage : public CPreferencePage {
    Q_OBJECT
  public:
    CHotKeysPage(Preferences& working, std::vector<HotKeyEntry>& rows, QWidget* parent);
    void Load() override {}
    bool Store() override;
    void RestoreDefaults() override;
    CHotKeyPage* Editor() const { return editor; }

  private:
    CHotKeyPage* editor = nullptr;
};
