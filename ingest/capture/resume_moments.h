// The arithmetic of resume snapshots: when a window shown again after capture resumed starts,
// what the resume snapshot is called, and where it ends.
//
//   ResumeMoments::snapMoment(100.0, 250);              // 99.75
//   ResumeMoments::resumeID("run1", 7);                 // "run1-r00007"
//   ResumeMoments::end(25.0, 40.0, {}, {}, 30.0);        // 30.0
//
// Stateless; every operation may run on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrel::ingest::ResumeMoments {

// The moment of a snap event taken at t that cost `ms` milliseconds: t - ms / 1000 rounded to
// 3 decimals, halves to even on the exact value of the double (Python's round(x, 3)).
double snapMoment(double t, double ms);

// The run id, "-r" and the event's line number padded with zeros to five digits (a longer
// number is kept whole).
std::string resumeID(const std::string& runID, int64_t line);

// How many values of `sorted` are at or before x (Python's bisect.bisect_right, with its exact
// probing order, so a list that is not sorted gives Python's answer too).
size_t bisectRight(const std::vector<double>& sorted, double x);

// The end of a resume snapshot that starts at `moment`: the smallest of the stop time (the
// moment itself without one), the next start of the window, the next app switch and the next
// front of another window, but never before the moment.
double end(double moment, std::optional<double> stop, std::optional<double> nextStart,
           std::optional<double> nextSwitch, std::optional<double> nextOtherFront);

}  // namespace tavrel::ingest::ResumeMoments
