// vesk::kit::awaitAll: several Tasks run at once and awaited as one, for commands whose replies
// need not wait for each other.
//
// Contract:
// - The tasks are started in order, each running until its first suspension before the next
//   starts (so a command's frame is written before the next one's). A task that raises before the
//   rest are started leaves them unstarted; they never run.
// - Answers once every task has ended. When one raises, the others are destroyed where they are
//   suspended (a command in flight ends and its waiting entry goes; nothing of theirs resumes
//   later), and then the first exception raised is rethrown.
// - Destroying the awaiting Task destroys every task it holds, wherever each is suspended.
// - When the tasks have all ended (or one raised) inside their starts, or there are none, it goes
//   on at once; otherwise its awaiter resumes on a later turn of the event loop, never inside a
//   task.
//
// Invariants: single-threaded (the thread that awaits it); the caller bounds how many tasks it
// hands over (each may hold a waiting command of the socket).
#pragma once

#include "kit/coroutine/task.h"

#include <vector>

namespace vesk::kit {

Task<void> awaitAll(std::vector<Task<void>> tasks);

}  // namespace vesk::kit
