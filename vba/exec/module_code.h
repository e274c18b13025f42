// A module's text held together with its image, for callers that enter the
// same module again and again (a form's event code, a module a caller keeps
// open).
//
// Entering a module by its text alone costs time in proportion to the text:
// the kept images are found by the exact text (ModuleImageOf). A ModuleCode
// finds or makes the image once, on its first entry, and then holds it, so
// every later entry costs the same whatever the module's size. The text of a
// ModuleCode never changes: a changed module is a new ModuleCode, whose first
// entry reads the new text, so no run ever walks the image of an older text.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace vba {

struct ModuleImage;

class ModuleCode {
 public:
  ModuleCode();  // an empty module
  explicit ModuleCode(std::u16string text);

  const std::u16string& Text() const;
  // True when the text holds nothing but spaces.
  bool Blank() const;
  // The image of the text: made (or found among the kept ones) on the first
  // call, the same one after.
  const std::shared_ptr<const ModuleImage>& Image() const;

 private:
  struct Held {
    std::u16string text;
    std::shared_ptr<const ModuleImage> image;
  };
  std::shared_ptr<Held> held_;
};

}  // namespace vba
