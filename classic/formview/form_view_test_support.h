// The real window with the datasheet and Form View bound, as the program
// assembles it, for the Form View tests.
#pragma once

#include <memory>

#include "classic/formview/form_view_area.h"
#include "classic/shell/datasheet_binding.h"
#include "classic/shell/form_view_binding.h"
#include "classic/shell/shell_test_support.h"

namespace classic::testing {

class BoundWindowTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    datasheet = std::make_unique<DatasheetBinding>(*form);
    binding = std::make_unique<FormViewBinding>(*form);
  }
  void TearDown() override {
    binding.reset();
    datasheet.reset();
    ShellTest::TearDown();
  }
  FormViewArea& Area() { return binding->Area(); }

  std::unique_ptr<DatasheetBinding> datasheet;
  std::unique_ptr<FormViewBinding> binding;
};

}  // namespace classic::testing
