// The interpreter's costs against its bars, printed side by side (a plain
// timed harness, run by hand: build/default/bench/qd_interpreter_bench).
//   per call:  a call into a 42 KB module within 1.5x of one into a
//              139-character module (the callee at line 9 in both), from
//              running code and, for a held module, from outside a run
//   per line:  a 66-term line within 40x of a 2-term line
//   against python3 on this machine, the same passes in each: a For loop
//              of Variants (bar 5), of typed variables (1.5) and of
//              undeclared ones (5), a function
//              call in a loop (2), a Long array and a Collection filled and
//              summed (2), a text built of 100 000 pieces (3)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <time.h>

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "vba/eval/expression_tree.h"
#include "vba/exec/interpreter_session.h"
#include "vba/exec/procedure_runner.h"

namespace {

using Clock = std::chrono::steady_clock;

// The one session every run below is a run of.
vba::InterpreterSession& Session() {
  static vba::InterpreterSession* session = new vba::InterpreterSession();
  return *session;
}

// The processor time the thread spent: on a shared machine the wall clock
// counts the other processes too.
double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double SecondsOf(const std::u16string& module, const char16_t* proc) {
  const double start = CpuSeconds();
  vba::RunProcedure(Session(), module, nullptr, proc, {});
  return CpuSeconds() - start;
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

// On a shared machine the other processes slow some passes: each side
// takes the best of kPasses.
constexpr int kPasses = 7;

// The best of kPasses timings of the body in python3 (its thread's processor
// time around the body only), or -1 when python3 is not there.
double PythonSeconds(const std::string& setup, const std::string& body) {
  const std::string script = "import time\n" + setup + "\ndef run():\n" + body +
                             "\nbest = 1e9\nfor _ in range(" + std::to_string(kPasses) +
                             "):\n    t = time.thread_time()\n    run()\n"
                             "    best = min(best, time.thread_time() - t)\nprint(best)\n";
  const std::string path = "/tmp/qd_interpreter_bench.py";
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return -1;
  std::fputs(script.c_str(), f);
  std::fclose(f);
  FILE* p = popen(("python3 " + path + " 2>/dev/null").c_str(), "r");
  if (!p) return -1;
  double seconds = -1;
  if (std::fscanf(p, "%lf", &seconds) != 1) seconds = -1;
  pclose(p);
  std::remove(path.c_str());
  return seconds;
}

// The best of kPasses runs of the procedure.
double BestOf(const std::u16string& module, const char16_t* proc) {
  double best = 1e9;
  for (int i = 0; i < kPasses; ++i) best = std::min(best, SecondsOf(module, proc));
  return best;
}

// One workload here and in python3, printed side by side with its bar.
// QD_BENCH_ONLY=<name> runs only that workload, once (QD_BENCH_REPEAT=<n>
// times), without python3 (for counting its instructions under a profiler).
const char* OnlyWorkload() { return std::getenv("QD_BENCH_ONLY"); }
int OnlyRepeats() {
  const char* n = std::getenv("QD_BENCH_REPEAT");
  return n ? std::max(1, std::atoi(n)) : 1;
}

void SideBySide(const char* name, const std::u16string& module, const std::string& pySetup, const std::string& pyBody,
                double bar) {
  if (const char* only = OnlyWorkload()) {
    if (std::string(only) != name) return;
    double seconds = 0;
    for (int i = OnlyRepeats(); i > 0; --i) seconds += SecondsOf(module, u"Main");
    std::printf("%-28s %8.2f ms\n", name, seconds * 1e3);
    return;
  }
  const double ours = BestOf(module, u"Main");
  const double python = PythonSeconds(pySetup, pyBody);
  if (python > 0) {
    std::printf("%-28s %8.2f ms   python3: %8.2f ms   ratio %5.2f (bar %.1f)\n", name, ours * 1e3, python * 1e3,
                ours / python, bar);
  } else {
    std::printf("%-28s %8.2f ms   python3: not found\n", name, ours * 1e3);
  }
}

// Costs against the module's size and the line's length.
void Sizes() {
  {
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
    // Per call from outside a run: through a held module (a form's event
    // code), and through the text alone (a request's module text, its image
    // found by the text).
    const int entries = 200;
    auto entryCost = [&](auto enter) {
      enter();
      const double start = CpuSeconds();
      for (int i = 0; i < entries; ++i) enter();
      return (CpuSeconds() - start) / entries;
    };
    const vba::ModuleCode smallCode(small), largeCode(large);
    const double smallHeld = entryCost([&] { vba::RunProcedureCode(Session(), smallCode, nullptr, u"Callee(1)", {}); });
    const double largeHeld = entryCost([&] { vba::RunProcedureCode(Session(), largeCode, nullptr, u"Callee(1)", {}); });
    std::printf("per entry %6zu chars: %8.3f us   %6zu chars: %8.3f us   ratio %.2f (bar 1.5, held module)\n",
                small.size(), smallHeld * 1e6, large.size(), largeHeld * 1e6, largeHeld / smallHeld);
    const double smallText = entryCost([&] { vba::RunProcedure(Session(), small, nullptr, u"Callee(1)", {}); });
    const double largeText = entryCost([&] { vba::RunProcedure(Session(), large, nullptr, u"Callee(1)", {}); });
    std::printf("per entry %6zu chars: %8.3f us   %6zu chars: %8.3f us   ratio %.2f (by text)\n", small.size(),
                smallText * 1e6, large.size(), largeText * 1e6, largeText / smallText);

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
    const rt::Variant total = vba::EvalExpr(Session(), sum);
    std::printf("flat sum  200000 terms: %8.1f ms (value %s)\n",
                std::chrono::duration<double>(Clock::now() - sumStart).count() * 1e3,
                rt::Utf16ToUtf8(rt::ToText(total)).c_str());

  }
}

// Against python3 on this machine, the same passes in each.
void Workloads() {
  {
    SideBySide("for loop (Variant)",
               u"Function Main()\n  Dim x, i\n  x = 0\n  For i = 1 To 500000\n    x = x + i\n  Next\n  Main = x\nEnd Function\n",
               "", "    x = 0\n    for i in range(1, 500001):\n        x = x + i", 5);
    SideBySide("for loop (typed)",
               u"Function Main()\n  Dim x As Double, i As Long\n  For i = 1 To 500000\n    x = x + i\n  Next\n  Main = x\n"
               u"End Function\n",
               "", "    x = 0.0\n    for i in range(1, 500001):\n        x = x + i", 1.5);
    SideBySide("for loop (undeclared)",
               u"Function Main()\n  For i = 1 To 500000\n    If stopped Then Exit For\n    x = x + i\n  Next\n  Main = x\n"
               u"End Function\n",
               "", "    x = 0\n    stopped = False\n    for i in range(1, 500001):\n        if stopped:\n            break\n"
               "        x = x + i", 5);
    SideBySide("function call in a loop",
               u"Function Main()\n  Dim x, i\n  For i = 1 To 100000\n    x = x + G(i)\n  Next\n  Main = x\nEnd Function\n"
               u"Function G(v)\n  G = v\nEnd Function\n",
               "def g(v):\n    return v", "    x = 0\n    for i in range(1, 100001):\n        x = x + g(i)", 2);
    SideBySide("built-in call in a loop",
               u"Function Main()\n  Dim x, i\n  For i = 1 To 100000\n    x = x + Abs(i)\n  Next\n  Main = x\nEnd Function\n",
               "", "    x = 0\n    for i in range(1, 100001):\n        x = x + abs(i)", 2);
    SideBySide("Long array",
               u"Function Main()\n  Dim a(1 To 100000) As Long, i As Long, s As Double\n  For i = 1 To 100000\n    a(i) = i\n"
               u"  Next\n  For i = 1 To 100000\n    s = s + a(i)\n  Next\n  Main = s\nEnd Function\n",
               "", "    a = [0] * 100001\n    for i in range(1, 100001):\n        a[i] = i\n    s = 0.0\n"
               "    for i in range(1, 100001):\n        s = s + a[i]", 2);
    SideBySide("Collection",
               u"Function Main()\n  Dim c, v, i As Long, s As Double\n  Set c = New Collection\n  For i = 1 To 100000\n"
               u"    c.Add i\n  Next\n  For Each v In c\n    s = s + v\n  Next\n  Main = s\nEnd Function\n",
               "", "    c = []\n    for i in range(1, 100001):\n        c.append(i)\n    s = 0.0\n    for v in c:\n"
               "        s = s + v", 2);
    SideBySide("Dictionary members",
               u"Function Main()\n  Dim d, i As Long, s As Double\n  Set d = CreateObject(\"Scripting.Dictionary\")\n"
               u"  For i = 1 To 100000\n    d.Add i, i\n  Next\n  For i = 1 To 100000\n"
               u"    If d.Exists(i) Then s = s + d.Item(i)\n  Next\n  With d\n    Main = s + .Count\n  End With\n"
               u"End Function\n",
               "", "    d = {}\n    for i in range(1, 100001):\n        d[i] = i\n    s = 0.0\n"
               "    for i in range(1, 100001):\n        if i in d:\n            s = s + d[i]\n    s = s + len(d)", 3);
    SideBySide("text of 100000 pieces",
               u"Function Main()\n  Dim s, i\n  For i = 1 To 100000\n    s = s & \"x\"\n  Next\n  Main = Len(s)\nEnd Function\n",
               "", "    s = ''\n    for i in range(100000):\n        s += 'x'", 3);
  }
}

}  // namespace

int main() {
  Session().limits.stepLimit = 0;
  try {
    if (!OnlyWorkload()) Sizes();
    Workloads();
  } catch (const rt::Error& e) {
    std::fprintf(stderr, "interpreter error %d: %s\n", e.number, rt::Utf16ToUtf8(e.description).c_str());
    return 1;
  }
  return 0;
}
