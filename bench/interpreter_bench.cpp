// The interpreter's costs against its bars, printed side by side (a plain
// timed harness, run by hand: build/default/bench/qd_interpreter_bench).
//   per call:  a call into a 42 KB module within 1.5x of one into a
//              139-character module (the callee at line 9 in both)
//   per line:  a 66-term line within 40x of a 2-term line
//   loop:      1 000 000 simple statements within 5x of the same loop in
//              python3 on this machine
#include <chrono>
#include <cstdio>
#include <string>

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "vba/eval/expression_tree.h"
#include "vba/exec/procedure_runner.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsOf(const std::u16string& module, const char16_t* proc) {
  const auto start = Clock::now();
  vba::RunProcedure(module, nullptr, proc, {});
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A module whose callee stands at line 9, padded after it to `size`
// characters with procedures nobody calls.
std::u16string CallModule(size_t size, int calls) {
  std::u16string m = u"Function Main()\n  Dim i, s\n  For i = 1 To " + rt::IntToText(calls) +
                     u"\n    s = s + Callee(i)\n  Next\n  Main = s\nEnd Function\n\nFunction Callee(x)\n  Callee = x\nEnd Function\n";
  for (int n = 0; m.size() < size; ++n) {
    m += u"Sub Filler" + rt::IntToText(n) + u"()\n  Dim a, b\n  a = 1 + 2 * 3\n  b = a & \"text that pads\"\nEnd Sub\n";
  }
  return m;
}

std::u16string TermsModule(int terms, int lines) {
  std::u16string expr = u"a";
  for (int t = 1; t < terms; ++t) expr += t % 2 ? u" + b" : u" - a";
  return u"Function Main()\n  Dim a, b, x, i\n  a = 3\n  b = 4\n  For i = 1 To " + rt::IntToText(lines) + u"\n    x = " + expr +
         u"\n  Next\n  Main = x\nEnd Function\n";
}

double PythonLoopSeconds() {
  FILE* p = popen(
      "python3 -c \"import time\nt=time.perf_counter()\nx=0\nfor i in range(1, 500001):\n    x = x + i\n"
      "print(time.perf_counter()-t)\" 2>/dev/null",
      "r");
  if (!p) return -1;
  double seconds = -1;
  if (std::fscanf(p, "%lf", &seconds) != 1) seconds = -1;
  pclose(p);
  return seconds;
}

}  // namespace

int main() {
  vba::InstallStatementRunner();
  vba::SetWatchdogSteps(int64_t{1} << 40);
  try {
    // Per call, from running code: the cost of one call in each module.
    const int calls = 20000;
    const std::u16string small = CallModule(139, calls);
    const std::u16string large = CallModule(42 * 1024, calls);
    SecondsOf(small, u"Main");
    SecondsOf(large, u"Main");
    const double smallCall = SecondsOf(small, u"Main") / calls;
    const double largeCall = SecondsOf(large, u"Main") / calls;
    std::printf("per call  %6zu chars: %8.3f us   %6zu chars: %8.3f us   ratio %.2f (bar 1.5)\n", small.size(),
                smallCall * 1e6, large.size(), largeCall * 1e6, largeCall / smallCall);
    // Per call through the entry a request takes (the image found by its text).
    const int entries = 200;
    auto entryCost = [&](const std::u16string& m) {
      const auto start = Clock::now();
      for (int i = 0; i < entries; ++i) vba::RunProcedure(m, nullptr, u"Callee(1)", {});
      return std::chrono::duration<double>(Clock::now() - start).count() / entries;
    };
    const double smallEntry = entryCost(small), largeEntry = entryCost(large);
    std::printf("per entry %6zu chars: %8.3f us   %6zu chars: %8.3f us   ratio %.2f\n", small.size(), smallEntry * 1e6,
                large.size(), largeEntry * 1e6, largeEntry / smallEntry);

    // Per line: 2 terms against 66.
    const int lines = 20000;
    SecondsOf(TermsModule(2, lines), u"Main");
    const double two = SecondsOf(TermsModule(2, lines), u"Main") / lines;
    const double many = SecondsOf(TermsModule(66, lines), u"Main") / lines;
    std::printf("per line  2 terms: %8.3f us   66 terms: %8.3f us   ratio %.2f (bar 40)\n", two * 1e6, many * 1e6,
                many / two);

    // A flat sum far beyond what a user writes: read in time linear in its length.
    std::u16string sum = u"1";
    for (int i = 0; i < 200000; ++i) sum += u" + 1";
    const auto sumStart = Clock::now();
    const rt::Variant total = vba::EvalExpr(sum);
    std::printf("flat sum  200000 terms: %8.1f ms (value %s)\n",
                std::chrono::duration<double>(Clock::now() - sumStart).count() * 1e3,
                rt::Utf16ToUtf8(rt::ToText(total)).c_str());

    // A loop of 1 000 000 statements (500 000 passes of "x = x + i" and its
    // Next) against python3's loop of the same passes.
    const std::u16string loop =
        u"Function Main()\n  Dim x, i\n  x = 0\n  For i = 1 To 500000\n    x = x + i\n  Next\n  Main = x\nEnd Function\n";
    const double ours = SecondsOf(loop, u"Main");
    const double python = PythonLoopSeconds();
    if (python > 0) {
      std::printf("loop      1000000 statements: %8.1f ms   python3: %8.1f ms   ratio %.2f (bar 5)\n", ours * 1e3,
                  python * 1e3, ours / python);
    } else {
      std::printf("loop      1000000 statements: %8.1f ms   python3: not found\n", ours * 1e3);
    }
  } catch (const rt::Error& e) {
    std::fprintf(stderr, "interpreter error %d: %s\n", e.number, rt::Utf16ToUtf8(e.description).c_str());
    return 1;
  }
  return 0;
}
