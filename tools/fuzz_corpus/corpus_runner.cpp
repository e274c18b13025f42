// Runs a libFuzzer target as an ordinary test, where no fuzzing engine is
// built (the sanitizer preset compiles with gcc): every file of the corpus
// folder is fed to LLVMFuzzerTestOneInput, then a fixed number of mutations
// of them made by a seeded generator, so that one run always feeds the same
// inputs. A crash, a sanitizer report or a hang (the test's time-out) fails
// the test; the target decides what else counts as a failure.
//
//   <target>_corpus <corpus folder> [mutations per file, default 200]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kMaxInput = 4096;  // longer mutations are cut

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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <corpus folder> [mutations per file]\n", argv[0]);
    return 2;
  }
  const long mutations = argc >= 3 ? std::strtol(argv[2], nullptr, 10) : 200;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(argv[1]))
    if (entry.is_regular_file()) files.push_back(entry.path());
  if (files.empty()) {
    std::fprintf(stderr, "no corpus files in %s\n", argv[1]);
    return 2;
  }
  std::sort(files.begin(), files.end());
  std::vector<Bytes> corpus;
  for (const auto& f : files) corpus.push_back(ReadFile(f));

  size_t runs = 0;
  for (const Bytes& b : corpus) {
    LLVMFuzzerTestOneInput(b.data(), b.size());
    ++runs;
  }
  std::mt19937 rng(20240305);
  for (const Bytes& seed : corpus) {
    Bytes current = seed;
    for (long i = 0; i < mutations; ++i) {
      current = Mutate(std::move(current), corpus, rng);
      LLVMFuzzerTestOneInput(current.data(), current.size());
      ++runs;
      if (rng() % 8 == 0) current = seed;  // start again from the seed now and then
    }
  }
  std::printf("%zu inputs from %zu corpus files ran\n", runs, corpus.size());
  return 0;
}
