// Runs a libFuzzer target as an ordinary test, where no fuzzing engine is
// built (the sanitizer preset compiles with gcc): every file of the corpus
// folder is fed to LLVMFuzzerTestOneInput, then mutations of them made by a
// seeded generator. A crash, a sanitizer report or a hang fails the run; the
// target decides what else counts as a failure.
//
//   <target>_corpus <corpus folder or one input file> [mutations per file]
//                   [--seconds N] [--seed S]
//
// Without a time budget the run feeds a fixed number of mutations per corpus
// file (default 200) from a fixed seed, so one run always feeds the same
// inputs (the ordinary test). With a budget (--seconds N, else the
// environment variable QD_FUZZ_SECONDS) it keeps mutating until N seconds
// have passed, from the seed given (--seed S, else QD_FUZZ_SEED, else a fresh
// one). The seed is printed first: the same seed feeds the same inputs in the
// same order, so a failure can be replayed. An input that crashes, trips a
// sanitizer or runs longer than kInputTimeoutSeconds is written to the file
// named at the start of the run (in QD_FUZZ_OUT, default the current folder);
// passing that file instead of the folder runs it alone.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Present when the sanitizers are linked: called before a sanitizer report
// ends the process.
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kMaxInput = 4096;             // longer mutations are cut
constexpr unsigned kInputTimeoutSeconds = 30;  // one input running longer is a hang
constexpr uint32_t kFixedSeed = 20240305;

// The input being run and where it goes when the run dies on it. Set before
// every input; read only by the handlers below, which use async-signal-safe
// calls alone.
struct CurrentInput {
  const uint8_t* data = nullptr;
  size_t size = 0;
  std::string crashPath;
  volatile sig_atomic_t saved = 0;
};
CurrentInput& Current() {
  static CurrentInput c;
  return c;
}

void SaveCurrentInput() {
  CurrentInput& c = Current();
  if (c.saved || c.crashPath.empty() || c.data == nullptr) return;
  c.saved = 1;
  const int fd = ::open(c.crashPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  size_t done = 0;
  while (done < c.size) {
    const ssize_t n = ::write(fd, c.data + done, c.size - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  static constexpr char kNote[] = "\nthe failing input was written to ";
  [[maybe_unused]] ssize_t w = ::write(2, kNote, sizeof kNote - 1);
  w = ::write(2, c.crashPath.c_str(), c.crashPath.size());
  w = ::write(2, "\n", 1);
}

void OnFatalSignal(int sig) {
  SaveCurrentInput();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void OnHang(int) {
  static constexpr char kNote[] = "\none input ran longer than the time-out";
  [[maybe_unused]] ssize_t w = ::write(2, kNote, sizeof kNote - 1);
  SaveCurrentInput();
  ::_exit(3);
}

// Under the sanitizers their own handlers report a bad access and then call
// back; an abort (a failed check of the target) is ours in every build.
void WatchForFailures(bool hangs) {
  if (__sanitizer_set_death_callback != nullptr) {
    __sanitizer_set_death_callback(&SaveCurrentInput);
  } else {
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) ::signal(sig, OnFatalSignal);
  }
  ::signal(SIGABRT, OnFatalSignal);
  if (hangs) ::signal(SIGALRM, OnHang);
}

Bytes ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One small edit of the input: a byte changed, inserted, removed, a run
// copied elsewhere, or a piece of another corpus entry spliced in.
Bytes Mutate(Bytes b, const std::vector<Bytes>& corpus, std::mt19937& rng) {
  auto pick = [&](size_t n) { return n == 0 ? size_t{0} : static_cast<size_t>(rng() % n); };
  static constexpr char kInteresting[] = "()\"&+-*/\\^=<>!.,[] ";
  switch (rng() % 6) {
    case 0:
      if (!b.empty()) b[pick(b.size())] = static_cast<uint8_t>(rng());
      break;
    case 1:
      b.insert(b.begin() + static_cast<ptrdiff_t>(pick(b.size() + 1)),
               static_cast<uint8_t>(kInteresting[pick(sizeof kInteresting - 1)]));
      break;
    case 2:
      if (!b.empty()) b.erase(b.begin() + static_cast<ptrdiff_t>(pick(b.size())));
      break;
    case 3:
      if (!b.empty()) {
        const size_t from = pick(b.size());
        const size_t len = 1 + pick(b.size() - from);
        const Bytes run(b.begin() + static_cast<ptrdiff_t>(from), b.begin() + static_cast<ptrdiff_t>(from + len));
        b.insert(b.begin() + static_cast<ptrdiff_t>(pick(b.size() + 1)), run.begin(), run.end());
      }
      break;
    default: {
      const Bytes& other = corpus[pick(corpus.size())];
      if (!other.empty()) {
        const size_t from = pick(other.size());
        b.insert(b.begin() + static_cast<ptrdiff_t>(pick(b.size() + 1)),
                 other.begin() + static_cast<ptrdiff_t>(from), other.end());
      }
    }
  }
  if (b.size() > kMaxInput) b.resize(kMaxInput);
  return b;
}

// A whole non-negative number, or none.
std::optional<unsigned long> WholeNumber(const char* text) {
  if (text == nullptr || *text == '\0') return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const unsigned long v = std::strtoul(text, &end, 10);
  if (errno != 0 || *end != '\0' || text[0] == '-') return std::nullopt;
  return v;
}

struct Options {
  std::string corpus;
  unsigned long mutations = 200;
  std::optional<unsigned long> seconds;
  std::optional<uint32_t> seed;
};

int Usage(const char* program) {
  std::fprintf(stderr,
               "usage: %s <corpus folder or input file> [mutations per file] [--seconds N] [--seed S]\n",
               program);
  return 2;
}

// Reads the arguments and, for what they leave open, QD_FUZZ_SECONDS and
// QD_FUZZ_SEED. False for anything malformed.
bool ReadOptions(int argc, char** argv, Options& o) {
  std::vector<std::string_view> plain;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--seconds" || a == "--seed") {
      if (i + 1 >= argc) return false;
      const std::optional<unsigned long> v = WholeNumber(argv[++i]);
      if (!v) return false;
      if (a == "--seconds") o.seconds = *v;
      else o.seed = static_cast<uint32_t>(*v);
    } else {
      plain.push_back(a);
    }
  }
  if (plain.empty() || plain.size() > 2) return false;
  o.corpus = std::string(plain[0]);
  if (plain.size() == 2) {
    const std::optional<unsigned long> v = WholeNumber(std::string(plain[1]).c_str());
    if (!v) return false;
    o.mutations = *v;
  }
  if (!o.seconds && std::getenv("QD_FUZZ_SECONDS") != nullptr) {
    o.seconds = WholeNumber(std::getenv("QD_FUZZ_SECONDS"));
    if (!o.seconds) return false;
  }
  if (!o.seed && std::getenv("QD_FUZZ_SEED") != nullptr) {
    const std::optional<unsigned long> v = WholeNumber(std::getenv("QD_FUZZ_SEED"));
    if (!v) return false;
    o.seed = static_cast<uint32_t>(*v);
  }
  return true;
}

void RunOne(const Bytes& b) {
  Current().data = b.data();
  Current().size = b.size();
  LLVMFuzzerTestOneInput(b.data(), b.size());
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ReadOptions(argc, argv, o)) return Usage(argv[0]);

  std::vector<std::filesystem::path> files;
  std::error_code ec;
  if (std::filesystem::is_regular_file(o.corpus, ec)) {
    files.push_back(o.corpus);
  } else {
    for (const auto& entry : std::filesystem::directory_iterator(o.corpus, ec))
      if (entry.is_regular_file()) files.push_back(entry.path());
  }
  if (files.empty()) {
    std::fprintf(stderr, "no corpus files in %s\n", o.corpus.c_str());
    return 2;
  }
  std::sort(files.begin(), files.end());
  std::vector<Bytes> corpus;
  for (const auto& f : files) corpus.push_back(ReadFile(f));

  const bool budget = o.seconds.has_value();
  const uint32_t seed = o.seed ? *o.seed : budget ? std::random_device{}() : kFixedSeed;
  const char* outDir = std::getenv("QD_FUZZ_OUT");
  const std::string program = std::filesystem::path(argv[0]).filename().string();
  Current().crashPath = (std::filesystem::path(outDir != nullptr && *outDir != '\0' ? outDir : ".") /
                         (program + "-failure-" + std::to_string(seed) + ".bin"))
                            .string();
  std::printf("seed %u; an input that fails is written to %s\n", seed, Current().crashPath.c_str());
  if (budget) std::printf("mutating for %lu s\n", *o.seconds);
  std::fflush(stdout);
  WatchForFailures(budget);

  size_t runs = 0;
  for (const Bytes& b : corpus) {
    if (budget) ::alarm(kInputTimeoutSeconds);
    RunOne(b);
    ++runs;
  }
  std::mt19937 rng(seed);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(o.seconds.value_or(0));
  bool more = true;
  while (more) {
    for (const Bytes& seedInput : corpus) {
      Bytes current = seedInput;
      for (unsigned long i = 0; budget || i < o.mutations; ++i) {
        current = Mutate(std::move(current), corpus, rng);
        if (budget) ::alarm(kInputTimeoutSeconds);
        RunOne(current);
        ++runs;
        if (rng() % 8 == 0) current = seedInput;  // start again from the seed now and then
        // In a budget, each corpus file takes a turn of at most 200 inputs.
        if (budget && (i + 1 >= o.mutations || std::chrono::steady_clock::now() >= deadline)) break;
      }
      if (budget && std::chrono::steady_clock::now() >= deadline) break;
    }
    more = budget && std::chrono::steady_clock::now() < deadline;
  }
  if (budget) ::alarm(0);
  Current().data = nullptr;
  std::printf("%zu inputs from %zu corpus files ran (seed %u)\n", runs, corpus.size(), seed);
  return 0;
}
