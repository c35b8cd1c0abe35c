#include "present/auto_advance.h"

#include <algorithm>

#include "model/navigation.h"

namespace lumora::present {

namespace {
using platform::kSecondsPerDay;
// A timer that fires on the very threshold finds the wait not yet over (it
// must be strictly past); re-arming for at least this long keeps that from
// spinning.
constexpr double kShortestRest = 0.001;
}  // namespace

float Threshold(int16_t intDelay) {
  float threshold = float(intDelay);
  threshold = threshold / 24.0f;
  threshold = threshold / 60.0f;
  threshold = threshold / 60.0f;
  return threshold;
}

void AutoAdvance::AfterPresentation(const Form1State& state) {
  if (state.intDelay == 0) return EndWait();
  m_start = m_loop.Now();
  ArmFor(Threshold(state.intDelay), 0);
}

void AutoAdvance::EndWait() {
  m_loop.StopTimer();
  m_start.reset();
}

bool AutoAdvance::OnTimer(Form1State& state) {
  // A timer event from a wait that has already ended.
  if (!m_start) return false;
  if (state.intDelay == 0) {
    EndWait();
    return false;
  }
  const double elapsed = m_loop.Now() - *m_start;
  const float threshold = Threshold(state.intDelay);
  if (!(elapsed > threshold)) {
    ArmFor(threshold, elapsed);
    return false;
  }
  m_start.reset();
  Next(state);
  WrapIndex(state);
  return true;
}

void AutoAdvance::ArmFor(float threshold, double elapsed) {
  m_loop.StartTimer(std::max(kShortestRest, (double(threshold) - elapsed) * kSecondsPerDay));
}

}  // namespace lumora::present
