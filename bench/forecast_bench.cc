// Replays simulated supply histories through the forecast and prints, per
// kind of history, the mean absolute error of the forecast days 30, 14 and
// 7 days before the supply really ran out, the median width of the range, the
// share of forecasts whose range held the true empty day, and the share of
// cases that got a forecast at all.
//
// The histories are sampled every three hours; the level the printer shows
// is the true level cut to a whole percent, and in the "real-like" kinds
// it flickers by a percent now and then. Seeded: every run prints the same.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "connector/forecast/forecast.h"

namespace {

using namespace std::chrono;
using namespace std::chrono_literals;
using forecast::LevelPoint;

// Monday 2026-01-05, 00:00 UTC.
const forecast::Clock::time_point kStart = sys_days(year_month_day(2026y, January, 5d));
constexpr auto kStep = 3h;

struct History {
  std::vector<LevelPoint> samples;
  std::optional<forecast::Clock::time_point> empty;  // when the true level reached 0
};

// How much is used on a given day (0 = the start's Monday), in percent.
using Usage = std::function<double(int day, std::mt19937& random)>;

struct Kind {
  std::string name;
  Usage usage;
  double start_level = 100;
  bool flicker = false;
  int replaced_on = -1;  // the day a new cartridge goes in, when one does
  bool only_some_remaining = false;
};

History simulate(const Kind& kind, std::mt19937& random) {
  History history;
  double level = kind.start_level;
  double pages = 10000;
  std::bernoulli_distribution flicker(0.05), sign(0.5);
  const int steps_per_day = static_cast<int>(24h / kStep);
  for (int day = 0; day < 400; ++day) {
    if (day == kind.replaced_on) level = 100;
    const double used = std::max(0.0, kind.usage(day, random));
    for (int step = 0; step < steps_per_day; ++step) {
      // Use falls in working hours, 09:00 to 18:00.
      const int hour = step * 3;
      if (hour >= 9 && hour < 18) {
        level -= used / 3;
        pages += used / 3 * 30;
      }
      const auto time = kStart + days(day) + kStep * step;
      if (level <= 0 && !history.empty) history.empty = time;
      double shown = std::max(0.0, std::floor(level));
      if (kind.flicker && flicker(random)) shown = std::clamp(shown + (sign(random) ? 1 : -1), 0.0, 100.0);
      LevelPoint point{time, shown, std::floor(pages)};
      if (kind.only_some_remaining && level > 0) point.percent.reset();
      history.samples.push_back(point);
    }
    if (history.empty && history.samples.back().time > *history.empty + days(2)) break;
  }
  return history;
}

double uniform(std::mt19937& random, double low, double high) {
  return std::uniform_real_distribution<double>(low, high)(random);
}

struct Tally {
  int cases = 0, forecasts = 0, inside = 0;
  double error = 0;
  std::vector<double> widths;
  double MedianWidth() {
    if (widths.empty()) return 0;
    std::nth_element(widths.begin(), widths.begin() + widths.size() / 2, widths.end());
    return widths[widths.size() / 2];
  }
};

}  // namespace

int main() {
  std::mt19937 random(20261216);
  const auto weekday = [](int day) { return day % 7 < 5; };
  // Each kind draws its own rate per case.
  struct Template {
    std::string name;
    std::function<Kind(std::mt19937&)> make;
  };
  const std::vector<Template> templates = {
      {"steady use",
       [&](std::mt19937& r) {
         const double rate = uniform(r, 0.4, 2.5);
         return Kind{"", [rate](int, std::mt19937& g) { return rate * uniform(g, 0.8, 1.2); }};
       }},
      {"office weekdays",
       [&](std::mt19937& r) {
         const double rate = uniform(r, 0.5, 3);
         return Kind{"", [rate, weekday](int day, std::mt19937& g) {
                       return weekday(day) ? rate * uniform(g, 0.6, 1.4) : 0.0;
                     }};
       }},
      {"bursts",
       [&](std::mt19937& r) {
         const double rate = uniform(r, 0.3, 1.5);
         return Kind{"", [rate](int, std::mt19937& g) {
                       return std::bernoulli_distribution(0.15)(g) ? rate * 5 : rate * 0.3;
                     }};
       }},
      {"replacement in the middle",
       [&](std::mt19937& r) {
         const double rate = uniform(r, 0.5, 2.5);
         Kind kind{"", [rate, weekday](int day, std::mt19937& g) {
                     return weekday(day) ? rate * uniform(g, 0.7, 1.3) : 0.0;
                   }};
         kind.start_level = 35;
         kind.replaced_on = 20;
         return kind;
       }},
      {"real-like: whole percents, flicker",
       [&](std::mt19937& r) {
         const double rate = uniform(r, 0.3, 2);
         Kind kind{"", [rate, weekday](int day, std::mt19937& g) {
                     return weekday(day) ? rate * std::gamma_distribution<double>(2, 0.5)(g) : 0.02 * rate;
                   }};
         kind.flicker = true;
         return kind;
       }},
      {"real-like: slow, few steps",
       [&](std::mt19937& r) {
         const double rate = uniform(r, 0.2, 0.5);
         Kind kind{"", [rate](int, std::mt19937& g) { return rate * uniform(g, 0.5, 1.5); }};
         kind.flicker = true;
         kind.start_level = 40;
         return kind;
       }},
  };
  constexpr int kCases = 200;
  const int before[] = {30, 14, 7};
  std::printf("%-36s %5s | %-24s | %-24s | %-24s\n", "history", "cases", "30 days out", "14 days out",
              "7 days out");
  std::printf("%-42s", "");
  for (int i = 0; i < 3; ++i) std::printf(" | %-24s", "MAE  width inside given");
  std::printf("\n");
  Tally all7;
  for (const Template& t : templates) {
    Tally tally[3];
    for (int c = 0; c < kCases; ++c) {
      const Kind kind = t.make(random);
      const History history = simulate(kind, random);
      if (!history.empty) continue;
      for (int b = 0; b < 3; ++b) {
        const auto now = *history.empty - days(before[b]);
        std::vector<LevelPoint> seen;
        for (const LevelPoint& p : history.samples) {
          if (p.time <= now) seen.push_back(p);
        }
        const double truth = duration<double, days::period>(*history.empty - now).count();
        const forecast::Forecast f = forecast::Predict(seen, now);
        Tally& into = tally[b];
        ++into.cases;
        if (!f.available) continue;
        ++into.forecasts;
        into.error += std::abs(f.days - truth);
        into.widths.push_back(f.upperDays - f.lowerDays);
        into.inside += f.lowerDays <= truth && truth <= f.upperDays;
      }
    }
    std::printf("%-36s %5d", t.name.c_str(), tally[0].cases);
    for (Tally& x : tally) {
      const int n = std::max(x.forecasts, 1);
      std::printf(" | %5.1fd %5.1fd %4.0f%% %4.0f%%", x.error / n, x.MedianWidth(), 100.0 * x.inside / n,
                  x.cases ? 100.0 * x.forecasts / x.cases : 0.0);
    }
    std::printf("\n");
    all7.cases += tally[2].cases;
    all7.forecasts += tally[2].forecasts;
    all7.inside += tally[2].inside;
  }
  // A printer that only says "some remaining" and then "empty" must never
  // get a forecast.
  int wrongly = 0;
  for (int c = 0; c < 50; ++c) {
    Kind kind{"", [](int, std::mt19937&) { return 1.0; }};
    kind.only_some_remaining = true;
    const History history = simulate(kind, random);
    for (const LevelPoint& p : history.samples) {
      std::vector<LevelPoint> seen;
      if (p.time.time_since_epoch() % days(7) != 18h) continue;
      for (const LevelPoint& q : history.samples) {
        if (q.time <= p.time) seen.push_back(q);
      }
      wrongly += forecast::Predict(seen, p.time).available;
    }
  }
  std::printf("%-36s %5d | forecasts given: %d (none expected)\n", "only some remaining, then empty", 50, wrongly);
  std::printf("\n7 days out, all kinds: true empty day inside the range in %.1f%% of %d forecasts\n",
              all7.forecasts ? 100.0 * all7.inside / all7.forecasts : 0.0, all7.forecasts);
  return 0;
}
