// The form designer of the classic window: a form (or a table shown as an
// automatic form) laid out on FormSurfaceCanvas in view mode 6, its
// property sheet in SidePaneList, controls selected, moved and resized with
// the mouse, every completed drag one undoable command of the
// designer's own history.
//
// The commands reach the window through a link object called by member
// name ("ApplyControlGeometry", "ApplyControlProperty"). Each link belongs
// to one loaded layout of one database: a command recorded for another
// layout is ignored, and loading another layout clears the history, so an
// undo never moves a control of a form it was not recorded for.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "forms/designer_commands.h"
#include "forms/designer_layout.h"

namespace classic {

class MainForm;
class DesignSurfaceLink;

// The section bodies of the surface in pixels: tops (-1 when absent) and heights.
struct DesignSections {
  int32_t headerTop = -1, headerHeight = 0;
  int32_t detailTop = 22, detailHeight = 220;
  int32_t footerTop = -1, footerHeight = 0;
};
DesignSections SectionGeometry(const forms::FormLayout& layout);

// A control's pixel box on the surface (width and height at least 12).
struct ControlBox {
  int32_t x = 0, y = 0, w = 0, h = 0;
};
ControlBox ControlBoxOf(const forms::FormLayout& layout, const DesignSections& sections, int32_t index);

class FormDesigner {
 public:
  explicit FormDesigner(MainForm& form);
  ~FormDesigner();
  FormDesigner(const FormDesigner&) = delete;
  FormDesigner& operator=(const FormDesigner&) = delete;

  forms::DesignSheetState& Sheet() { return sheet_; }
  // This designer's undo and redo lists; another window's designer has its own.
  forms::DesignerCommandHistory& History() { return history_; }
  // The design model: what the last edit, move or save handed over.
  const forms::FormLayout& ModelLayout() const { return model_.layout; }
  forms::FormLayout& CanvasLayout() { return sheet_.CurrentFormLayout; }
  const std::u16string& LoadedLayoutKey() const { return loadedKey_; }
  const std::u16string& DesignFormName() const { return designFormName_; }

  void ShowFormDesign();
  void OpenFormDesignView(const std::u16string& name);
  void PaintFormDesignSurface();
  void BuildPropertySheetText(int32_t index);
  void DesignSurfaceMouseDown(double x, double y);
  void DesignSurfaceMouseMove(double x, double y);
  void DesignSurfaceMouseUp(double x, double y);
  void PropertyListClick(int32_t index);
  void PropertyListDblClick(int32_t index);
  void ApplyControlProperty(int32_t index, const std::u16string& propertyName, const std::u16string& value);
  void ApplyControlGeometry(int32_t index, int32_t left, int32_t top, int32_t width, int32_t height);
  void UndoDesignChangeWithStatus();
  void RedoDesignChangeWithStatus();
  // The Save command in form design: the design (and module) of the form;
  // true when the design was saved.
  bool SaveFormDesign();
  // Changes made since the layout was loaded or saved; what the question names.
  bool HasUnsavedChanges() const { return unsaved_ && sheet_.FormLayoutLoaded; }
  std::u16string UnsavedName() const;
  // The changes are dropped: the layout is read again when next shown.
  void DiscardChanges();

  // The key a link must carry for its commands to reach this designer.
  std::u16string CurrentLinkKey() const;

 private:
  void NewLayoutLoaded();
  bool InRange(int32_t index) const { return index >= 0 && index < sheet_.CurrentFormLayout.ControlCount; }

  MainForm& form_;
  forms::DesignSheetState sheet_;
  forms::DesignerCommandHistory history_;
  forms::DesignModel model_;  // this designer's own design model
  std::u16string loadedKey_, designFormName_;
  std::shared_ptr<DesignSurfaceLink> link_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool unsaved_ = false;
  bool dragging_ = false, resizing_ = false;
  int32_t handle_ = 0;
  double startX_ = 0, startY_ = 0;
  int32_t startLeft_ = 0, startTop_ = 0, startWidth_ = 0, startHeight_ = 0;
};

}  // namespace classic
