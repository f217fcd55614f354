// The process's shared random source and the perturbation of periods.
// Safe to use from several threads.
#pragma once

#include <chrono>
#include <cstdint>

namespace perturbation {

// Re-seeds the shared source; it is seeded from the clock at start-up.
void Seed(uint64_t seed);

// A value drawn uniformly from [0, 1).
double Float64();

// A whole number drawn uniformly from [0, n); 0 when n <= 0.
int64_t Int63n(int64_t n);

// value * (percent/200 - (percent/100) * r) for one draw r, truncated
// toward zero: spread evenly over a window percent wide, centred on zero.
std::chrono::nanoseconds CalcPercentPerturbation(std::chrono::nanoseconds value, double percent);
// The same for a given draw r from [0, 1).
std::chrono::nanoseconds CalcPercentPerturbation(std::chrono::nanoseconds value, double percent, double r);

}  // namespace perturbation
