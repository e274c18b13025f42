// The classic window's own macros: a step list of action words with up to
// two arguments ("OpenTable|Customers;ShowMessage|Done"), run step by step
// into a printable execution log. A failing step is logged and the run goes
// on with the next.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace classic {

class MainForm;

// Runs one action; resultText always says what happened.
bool RunMacroAction(MainForm& form, const std::u16string& action, const std::u16string& argument1,
                    const std::u16string& argument2, std::u16string& resultText);

// Runs every step in order into a new log; true when every step succeeded.
bool RunMacroWithLog(MainForm& form, const std::vector<std::u16string>& steps, std::vector<std::u16string>& log);

// The local time as "YYYY-MM-DD HH:NN:SS" (the log's start line).
std::u16string LogTimeStamp();

}  // namespace classic
