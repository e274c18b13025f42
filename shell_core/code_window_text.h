// The code window's text: a module's source as the window shows it and the
// framed view of the module with the immediate window's history.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace classic {

struct ShellState;

// The lines of the code window's framed view of a module; nothing, with the
// refusal in errorText, under the design lock.
std::optional<std::vector<std::u16string>> BuildVbaCodeWindowText(const ShellState& s, const std::u16string& moduleName,
                                                                  std::u16string& errorText);
// The module's source as the code window shows it ("" when none is stored).
std::u16string ModuleSourceText(const ShellState& s, const std::u16string& moduleName);

}  // namespace classic
