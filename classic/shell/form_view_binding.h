// Binds Form View (the form runtime's control pool over FormSurfaceCanvas,
// the record navigation row, Save Form Record, the Form View switch and the
// opening of forms) to the main window and fills its ClassicAreas entries.
#pragma once

#include <memory>

#include <QPointer>

namespace classic {

class MainForm;
class FormViewArea;

// Owns the bound area; keep it alive as long as the window.
class FormViewBinding {
 public:
  explicit FormViewBinding(MainForm& form);
  ~FormViewBinding();
  FormViewBinding(const FormViewBinding&) = delete;
  FormViewBinding& operator=(const FormViewBinding&) = delete;

  FormViewArea& Area() { return *area_; }

 private:
  MainForm& form_;
  QPointer<MainForm> window_;
  std::unique_ptr<FormViewArea> area_;
};

}  // namespace classic
