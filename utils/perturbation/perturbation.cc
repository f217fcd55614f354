/*
 * Holds one 64-bit Mersenne Twister behind a mutex, created on first use and seeded from the wall
 * clock. Every draw locks it, whether for uniform doubles, bounded integers or percentage
 * perturbations of durations.
 */
#include "utils/perturbation/perturbation.h"

#include <mutex>
#include <random>

namespace perturbation {

namespace {

struct Source {
  std::mutex mu;
  std::mt19937_64 engine;
};

uint64_t NowNanoseconds() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
}

Source& Shared() {
  static Source* source = [] {
    auto* s = new Source();  // never destroyed: background threads may draw during exit
    s->engine.seed(NowNanoseconds());
    return s;
  }();
  return *source;
}

// Creates the source during static initialisation, so the clock seed is taken at start-up rather
// than at the first draw.
[[maybe_unused]] const bool kSeeded = (Shared(), true);

}  // namespace

void Seed(uint64_t seed) {
  Source& s = Shared();
  std::lock_guard lock(s.mu);
  s.engine.seed(seed);
}

double Float64() {
  Source& s = Shared();
  std::lock_guard lock(s.mu);
  // 53 random bits give every double in [0, 1) on an even grid, never 1.
  return static_cast<double>(s.engine() >> 11) * (1.0 / 9007199254740992.0);
}

int64_t Int63n(int64_t n) {
  if (n <= 0) return 0;
  Source& s = Shared();
  std::lock_guard lock(s.mu);
  // Both bounds are inclusive, hence n - 1 for the range [0, n).
  std::uniform_int_distribution<int64_t> pick(0, n - 1);
  return pick(s.engine);
}

std::chrono::nanoseconds CalcPercentPerturbation(std::chrono::nanoseconds value, double percent) {
  return CalcPercentPerturbation(value, percent, Float64());
}

std::chrono::nanoseconds CalcPercentPerturbation(std::chrono::nanoseconds value, double percent, double r) {
  // For value 1s and percent 10: r = 0 gives +50ms, r = 0.5 gives 0, and r close to 1 comes close
  // to -50ms.
  double product = static_cast<double>(value.count()) * (percent / 200.0 - (percent / 100.0) * r);
  return std::chrono::nanoseconds(static_cast<int64_t>(product));  // the cast truncates toward zero
}

}  // namespace perturbation
