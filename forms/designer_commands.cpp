/*
 * Carries out form designer edits as commands that can be undone and keeps them on two stacks.
 * Each command stores its old and new state, and its Apply sends one of them either to a designer
 * object by member name or, when that is null, straight to the design model. The two functions at
 * the end build a command, attach the model and hand it to the history, which executes it before
 * recording it. Undo and Redo then move the same command object between the stacks.
 */
#include "forms/designer_commands.h"

#include "automation/conv.h"
#include "automation/error.h"
#include "forms/designer_layout.h"

namespace forms {

// Leaves Model untouched, so a command without a designer also needs Model set before it is
// executed.
void ChangeControlPropertyCommand::Init(rt::ObjectPtr designer, int32_t controlIndex, std::u16string propertyName,
                                        std::u16string newValue, std::u16string oldValue, std::u16string description) {
  Designer = std::move(designer);
  ControlIndex = controlIndex;
  PropertyName = std::move(propertyName);
  NewValue = std::move(newValue);
  OldValue = std::move(oldValue);
  // Reads the members, not the parameters, because propertyName has already been moved from.
  description_ = description.empty() ? u"Change " + PropertyName + u" on control " + rt::IntToText(ControlIndex)
                                     : std::move(description);
}

namespace {

// Called just on the path without a designer, so a null model is no error while a designer is set.
DesignModel& RequireModel(DesignModel* model) {
  if (!model) rt::Raise(91, u"DesignerCommand", u"The command has neither a designer nor a design model to change.");
  return *model;
}

}  // namespace

void ChangeControlPropertyCommand::Apply(const std::u16string& value) {
  if (!Designer) {
    ApplyDesignProperty(RequireModel(Model), ControlIndex, PropertyName, value);
    return;
  }
  // The value travels as text whatever the property is; the index, name and value must keep this
  // order.
  rt::CallMember(rt::Variant(Designer), u"ApplyControlProperty", rt::CallKind::Method,
                 {rt::Variant(ControlIndex), rt::Variant(PropertyName), rt::Variant(value)});
}

// All new bounds come before all old ones, each as left, top, width, height; swapping the groups
// would make Execute and Undo trade places.
void MoveResizeControlCommand::Init(rt::ObjectPtr designer, int32_t controlIndex, int32_t newLeft, int32_t newTop,
                                    int32_t newWidth, int32_t newHeight, int32_t oldLeft, int32_t oldTop,
                                    int32_t oldWidth, int32_t oldHeight, std::u16string description) {
  Designer = std::move(designer);
  ControlIndex = controlIndex;
  NewLeft = newLeft;
  NewTop = newTop;
  NewWidth = newWidth;
  NewHeight = newHeight;
  OldLeft = oldLeft;
  OldTop = oldTop;
  OldWidth = oldWidth;
  OldHeight = oldHeight;
  description_ = description.empty() ? u"Move/Resize Control " + rt::IntToText(ControlIndex) : std::move(description);
}

void MoveResizeControlCommand::Apply(int32_t left, int32_t top, int32_t width, int32_t height) {
  if (!Designer) {
    ApplyMoveResizeGeometry(RequireModel(Model), ControlIndex, left, top, width, height);
    return;
  }
  rt::CallMember(rt::Variant(Designer), u"ApplyControlGeometry", rt::CallKind::Method,
                 {rt::Variant(ControlIndex), rt::Variant(left), rt::Variant(top), rt::Variant(width),
                  rt::Variant(height)});
}

void DesignerCommandHistory::Clear() {
  undo_.clear();
  redo_.clear();
}

void DesignerCommandHistory::ExecuteCommand(const std::shared_ptr<DesignerCommand>& command) {
  if (!command) return;
  // Runs before either list is touched, so a command that raises leaves both the undo and the redo
  // list as they were.
  command->Execute();
  undo_.push_back(command);
  redo_.clear();
}

bool DesignerCommandHistory::Undo() {
  if (undo_.empty()) return false;
  std::shared_ptr<DesignerCommand> command = std::move(undo_.back());
  // Popped before the command runs: if it raises, it is already off the undo list and never
  // reaches the redo list.
  undo_.pop_back();
  command->Undo();
  redo_.push_back(std::move(command));
  return true;
}

// Mirrors Undo, but unlike ExecuteCommand it keeps the rest of the redo list, so several steps can
// be redone in a row.
bool DesignerCommandHistory::Redo() {
  if (redo_.empty()) return false;
  std::shared_ptr<DesignerCommand> command = std::move(redo_.back());
  redo_.pop_back();
  command->Execute();
  undo_.push_back(std::move(command));
  return true;
}

std::u16string DesignerCommandHistory::NextUndoDescription() const {
  return undo_.empty() ? std::u16string() : undo_.back()->Description();
}

std::u16string DesignerCommandHistory::NextRedoDescription() const {
  return redo_.empty() ? std::u16string() : redo_.back()->Description();
}

// The old value is taken from the caller, not read from the model, and is exactly what an undo
// writes back.
void RecordPropertyChange(DesignerCommandHistory& history, int32_t controlIndex, const std::u16string& propertyName,
                          const std::u16string& newValue, const std::u16string& oldValue, rt::ObjectPtr designer,
                          DesignModel* model) {
  auto command = std::make_shared<ChangeControlPropertyCommand>();
  command->Init(std::move(designer), controlIndex, propertyName, newValue, oldValue, u"");
  // Must precede ExecuteCommand, which applies the change at once and raises 91 if both targets
  // are null.
  command->Model = model;
  history.ExecuteCommand(command);
}

void PushMoveResizeCommand(DesignerCommandHistory& history, int32_t controlIndex, int32_t newLeft, int32_t newTop,
                           int32_t newWidth, int32_t newHeight, int32_t oldLeft, int32_t oldTop, int32_t oldWidth,
                           int32_t oldHeight, rt::ObjectPtr designer, DesignModel* model) {
  auto command = std::make_shared<MoveResizeControlCommand>();
  command->Init(std::move(designer), controlIndex, newLeft, newTop, newWidth, newHeight, oldLeft, oldTop, oldWidth,
                oldHeight, u"");
  command->Model = model;
  history.ExecuteCommand(command);
}


}  // namespace forms
