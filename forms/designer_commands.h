// The form designer's undoable commands and their history (one per
// designer).
//
// A command holds an old and a new state and applies either on request:
// Execute the new one, Undo the old one, in any order and as often as asked.
// A command given a designer object applies its change by calling
// "ApplyControlGeometry" or "ApplyControlProperty" on it by name; one given
// none changes the layout of the design model it was given (a command with
// neither raises 91). The history keeps every command
// recorded (no limit) until Clear, a new command (which drops the redo
// list) or an Undo or Redo that fails.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "automation/dispatch.h"

namespace forms {

struct DesignModel;

class DesignerCommand {
 public:
  virtual ~DesignerCommand() = default;
  virtual void Execute() = 0;
  virtual void Undo() = 0;
  virtual std::u16string Description() const = 0;
};

class ChangeControlPropertyCommand : public DesignerCommand {
 public:
  // An empty description becomes "Change " + propertyName + " on control " + index.
  void Init(rt::ObjectPtr designer, int32_t controlIndex, std::u16string propertyName, std::u16string newValue,
            std::u16string oldValue, std::u16string description);
  void Execute() override { Apply(NewValue); }
  void Undo() override { Apply(OldValue); }
  std::u16string Description() const override { return description_; }

  rt::ObjectPtr Designer;
  DesignModel* Model = nullptr;  // not owned: changed when Designer is null
  int32_t ControlIndex = 0;
  std::u16string PropertyName, OldValue, NewValue;

 private:
  void Apply(const std::u16string& value);
  std::u16string description_;
};

class MoveResizeControlCommand : public DesignerCommand {
 public:
  // An empty description becomes "Move/Resize Control " + index.
  void Init(rt::ObjectPtr designer, int32_t controlIndex, int32_t newLeft, int32_t newTop, int32_t newWidth,
            int32_t newHeight, int32_t oldLeft, int32_t oldTop, int32_t oldWidth, int32_t oldHeight,
            std::u16string description);
  void Execute() override { Apply(NewLeft, NewTop, NewWidth, NewHeight); }
  void Undo() override { Apply(OldLeft, OldTop, OldWidth, OldHeight); }
  std::u16string Description() const override { return description_; }

  rt::ObjectPtr Designer;
  DesignModel* Model = nullptr;  // not owned: changed when Designer is null
  int32_t ControlIndex = 0;
  int32_t OldLeft = 0, OldTop = 0, OldWidth = 0, OldHeight = 0;
  int32_t NewLeft = 0, NewTop = 0, NewWidth = 0, NewHeight = 0;

 private:
  void Apply(int32_t left, int32_t top, int32_t width, int32_t height);
  std::u16string description_;
};

class DesignerCommandHistory {
 public:
  void Clear();
  // Executes the command, then records it and drops the redo list; an
  // empty command does nothing, a failing one is not recorded.
  void ExecuteCommand(const std::shared_ptr<DesignerCommand>& command);
  bool CanUndo() const { return !undo_.empty(); }
  bool CanRedo() const { return !redo_.empty(); }
  int32_t UndoCount() const { return static_cast<int32_t>(undo_.size()); }
  int32_t RedoCount() const { return static_cast<int32_t>(redo_.size()); }
  // False on an empty list. A command whose Undo or Execute raises is
  // dropped from the history and the error goes on to the caller.
  bool Undo();
  bool Redo();
  std::u16string NextUndoDescription() const;
  std::u16string NextRedoDescription() const;

 private:
  std::vector<std::shared_ptr<DesignerCommand>> undo_, redo_;
};

// Execute a new command through history, the one of the designer it was
// made in (each form designer holds its own), applied to designer or, when
// it is null, to model (which outlives the history).
void RecordPropertyChange(DesignerCommandHistory& history, int32_t controlIndex, const std::u16string& propertyName,
                          const std::u16string& newValue, const std::u16string& oldValue, rt::ObjectPtr designer,
                          DesignModel* model = nullptr);
void PushMoveResizeCommand(DesignerCommandHistory& history, int32_t controlIndex, int32_t newLeft, int32_t newTop,
                           int32_t newWidth, int32_t newHeight, int32_t oldLeft, int32_t oldTop, int32_t oldWidth,
                           int32_t oldHeight, rt::ObjectPtr designer, DesignModel* model = nullptr);

}  // namespace forms
