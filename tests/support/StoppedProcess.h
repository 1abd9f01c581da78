#pragma once

#include <sys/types.h>

// A process stopped with SIGSTOP, for the drills of an office that hangs. kill() returns once
// the signal is queued; the stop takes hold thread by thread as each is next scheduled, and until
// it reaches the thread that reads a request the process may still answer it (a loaded machine
// takes a while to get there). So a drill waits until every thread has stopped.
namespace StoppedProcess {

// Whether every thread of the process is stopped (a process that is gone counts as stopped).
bool isStopped(pid_t pid);
// Sends SIGSTOP and waits until the process has stopped; false when it did not within waitMs.
bool stop(pid_t pid, int waitMs = 60000);

} // namespace StoppedProcess
