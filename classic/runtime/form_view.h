// Form View of the classic window: the fixed pool of 52 live window controls
// and the two subform surfaces, the placement of a form's controls on them
// or as drawn pictures, the datasheet and continuous rows, the subform slots
// and RenderFormView, which draws the whole form.
//
// The widgets are made once (FormViewWidgets) and only moved, filled, shown
// and hidden. Programmatic changes raise no user events: while the runtime
// fills a control, fills or selects a combo list or sets a scroll bar it
// sets the matching guard (ApplyingControlProperties, ListFilling,
// ScrollBarUpdating, SubformScrollUpdating) and blocks the widget's signals.
#pragma once

#include <QImage>
#include <QPoint>
#include <QWidget>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "automation/variant.h"
#include "classic/runtime/form_runtime.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPainter;
class QPushButton;
class QScrollBar;

namespace classic {

inline constexpr int kPoolSize = 52;
inline constexpr int kPoolTextBoxes = 24, kPoolComboBoxes = 8, kPoolListBoxes = 4, kPoolButtons = 8,
                     kPoolCheckBoxes = 8;

// A picture box: shows its backing image, which the subform painters draw on.
class PictureSurface : public QWidget {
 public:
  explicit PictureSurface(QWidget* parent);
  QImage& image() { return image_; }
  // Makes the backing image the widget's size (white when it changes).
  void SyncImageSize();

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  QImage image_;
};

// The live controls of Form View, children of the window's client widget.
struct FormViewWidgets {
  explicit FormViewWidgets(QWidget* parent);
  std::array<QLineEdit*, kPoolTextBoxes> textBoxes{};
  std::array<QComboBox*, kPoolComboBoxes> comboBoxes{};
  std::array<QListWidget*, kPoolListBoxes> listBoxes{};
  std::array<QPushButton*, kPoolButtons> buttons{};
  std::array<QCheckBox*, kPoolCheckBoxes> checkBoxes{};
  std::array<PictureSurface*, kSubformSlots> subformSurfaces{};
  std::array<QScrollBar*, kSubformSlots> subformScrollBars{};
  QScrollBar* formViewScrollBar = nullptr;
};

// Sets a guard flag for its lifetime, so a failure on the way cannot leave
// the guard standing.
class FlagScope {
 public:
  explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~FlagScope() { flag_ = false; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  bool& flag_;
};

// The zero-based column a combo box shows: the first of the n columns whose
// width entry is missing, empty or not zero (0 when all are zero).
int32_t FirstVisibleColumn(std::u16string_view widths, int32_t n);
inline constexpr size_t kComboRowLimit = 2000;
inline constexpr int32_t kSubformRowLimit = 100000;

// The state of one combo slot's list (slot = pool number - 24).
struct ComboSlot {
  bool filled = false;
  int32_t layoutIndex = -1;
  std::vector<std::u16string> values;  // the bound value of each list row
};

// One subform slot.
struct SubformSlot {
  bool active = false;
  int32_t controlIndex = -1;
  std::u16string rowsKey;
  forms::FormLayout layout;
  std::u16string loadedSource;
  int32_t rowCount = 0;
  int32_t topRow = 0;
  std::u16string error;
};

class FormViewRenderer {
 public:
  FormViewRenderer(FormRuntime& runtime, FormViewWidgets& widgets);

  FormRuntime& runtime() { return rt_; }

  // The form view surface: the image the form is painted on, the position
  // of its top-left corner in the coordinates of the pool controls' parent,
  // and the widget that shows the image (updated after each render).
  void SetFormViewSurface(QImage* surface, QPoint origin, QWidget* shownBy = nullptr) {
    surface_ = surface;
    surfaceOrigin_ = origin;
    surfaceWidget_ = shownBy;
  }

  // ---- Pool --------------------------------------------------------------------
  std::array<int32_t, kPoolSize + 1> PoolOwner{};  // 1-based; -1 = free
  std::array<bool, kPoolSize + 1> PoolEdited{};
  int32_t AcquirePooledControl(std::u16string_view typeName) const;
  QWidget* GetPooledControl(int32_t poolNumber) const;
  QLineEdit* GetPooledTextBox(int32_t position) const;
  QComboBox* GetPooledComboBox(int32_t position) const;
  QListWidget* GetPooledListBox(int32_t position) const;
  QPushButton* GetPooledCommandButton(int32_t position) const;
  QCheckBox* GetPooledCheckBox(int32_t position) const;
  // The pool number of a live control (0 for any other widget), for the form
  // view's event routing, which then finds the layout control in PoolOwner.
  int32_t PoolNumberOf(const QWidget* control) const;

  // Reached by layout control name (spaces trimmed, case ignored).
  void SetControlText(std::u16string_view name, std::u16string_view text);
  std::u16string GetControlText(std::u16string_view name) const;
  void PopulateListBox(std::u16string_view name, const std::vector<std::u16string>& items);
  void SelectListBoxItem(std::u16string_view name, int32_t index);
  int32_t GetListBoxSelectedIndex(std::u16string_view name) const;
  void SetControlFocus(std::u16string_view name);
  void SetControlEnabled(std::u16string_view name, bool enabled);

  // ---- Control properties and combo rows ----------------------------------------
  bool ApplyingControlProperties = false;
  bool ListFilling = false;
  std::u16string FormViewSearchText;
  int32_t SearchMatchMode = 0;  // 1 = starts with, 0 = anywhere
  std::array<ComboSlot, kPoolComboBoxes> ComboSlots{};
  void ApplyControlProperties(int32_t poolNumber);
  void FillListFromRowSource(int32_t comboSlot, int32_t layoutIndex, QComboBox& box);
  void SelectListValue(int32_t comboSlot, QComboBox& box, const rt::Variant& value, std::u16string_view displayText);
  void ResetFormViewBindings();

  // ---- Placement -------------------------------------------------------------------
  int32_t ReadOnlyControlCount = 0;
  int32_t SubformSlotsUsed = 0;
  void RenderLayoutControls(int detailTop, int headerTop, int footerTop, int selectorWidth, int areaWidth,
                            int areaHeight, int originX, int originY, int mode, const rt::Variant& recordset);
  static bool ClipToArea(int x, int y, int& width, int& height, int areaWidth, int areaHeight);
  void PlacePooledControl(QWidget* control, bool keepHeight, int x, int y, int width, int height, int areaWidth,
                          int areaHeight, int originX, int originY);
  void PlaceSubformControl(int32_t index, int x, int y, int width, int height, int areaWidth, int areaHeight,
                           int originX, int originY);
  PictureSurface* GetSubformSurface(int slot) const;
  QScrollBar* GetSubformScrollBar(int slot) const;

  // ---- Rows ------------------------------------------------------------------------
  int32_t FormViewTopRow = 0;
  bool ScrollRepaint = false;
  bool ScrollBarUpdating = false;
  bool RecordDirty = false;
  bool RowGeometryValid = false;
  int32_t FirstRowTop = 0, RowHeight = 0, RowRecordCount = 0, RowsShown = 0;
  bool NewRowShown = false;
  struct RowWindow {
    int32_t topRow = 0, rowsShown = 0, scrollMax = 0;
    bool newRowShown = false;
  };
  static RowWindow ComputeRowWindow(int32_t recordCount, int32_t visibleRows, bool allowAdditions, int32_t topRow);
  void ConfigureFormScrollBar(int32_t maximum, int32_t largeChange);
  std::u16string GetColumnCaption(int32_t index) const;
  void PaintFormDatasheet(int width, int height);
  void PaintContinuousRows(int width, int height, int originX, int originY, int hh, int dh, int fh, int ft, int sw);

  // ---- Subforms --------------------------------------------------------------------
  bool SubformScrollUpdating = false;
  std::array<SubformSlot, kSubformSlots> Subforms{};
  void LoadSubformRows(int slot);
  void LoadSubformLayout(int slot, std::u16string_view sourceObject, const rt::Variant& childRecordset);
  void PaintSubform(int slot);
  void RenderSubformRows(int slot);
  void ResetSubformSlots();

  // ---- The form --------------------------------------------------------------------
  std::u16string PoolLimitMessage;
  void RenderFormView();

 private:
  FormRuntime& rt_;
  FormViewWidgets& w_;
  QImage* surface_ = nullptr;
  QPoint surfaceOrigin_;
  QWidget* surfaceWidget_ = nullptr;
  QPainter* painter_ = nullptr;  // the surface being painted (CurrentSurface)

  int32_t MatchPooledControl(std::u16string_view name, int first, int last) const;
  void PaintDatasheetGrid(int width, int height, const rt::Variant& recordset, int32_t count, int32_t current,
                          int32_t& topRow, bool walkCurrent, QScrollBar* bar);
  void SetRowGeometry(int32_t firstRowTop, int32_t rowHeight, int32_t count, const RowWindow& win);
  void ConfigureScrollBar(QScrollBar* bar, int32_t maximum, int32_t largeChange, int32_t value, bool& guard);
  int DetailHeight(const forms::FormLayout& layout) const;
};

// Lays the bound sizes of the form's sections out in pixels.
struct SectionBands {
  int header = 0, detail = 0, footer = 0, footerTop = 0, selector = 0;
};
// The header and footer heights, the footer's top at the bottom of the
// surface and the selector width; the detail height is the caller's.
SectionBands ComputeSectionBands(const forms::FormLayout& layout, int surfaceHeight);
// Fills the surface in the detail colour and the header and footer bands.
void PaintSectionBands(QPainter& p, const forms::FormLayout& layout, int width, int height, const SectionBands& bands);

}  // namespace classic
