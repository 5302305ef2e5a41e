// quenlor-report-matrix: work shared out among threads, one for each CPU of
// the process's affinity set.
#ifndef QUENLOR_REPORT_WORK_H
#define QUENLOR_REPORT_WORK_H

#include <functional>

namespace qr {

// The CPUs of this process's affinity set (at least 1).
int processors();

// Runs task(k, thread) once for each k in [0, count), k in no fixed order,
// on at most processors() threads; thread (from 0) names the thread that
// runs it, so that a task may use what that thread holds.
void parallel(int count, int threads, const std::function<void(int, int)>& task);

}  // namespace qr

#endif
