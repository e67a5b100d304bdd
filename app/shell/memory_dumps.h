// The program's memory holds keys, passwords and decrypted messages, so the shipped program makes
// no core dump of it: forbidMemoryDumps() sets the core-file limit to zero (soft and hard, so a
// child cannot raise it again) and marks the process not dumpable, which also keeps other
// processes of the same user from attaching to it or reading its memory through /proc.
//
// Contract: called once, first thing in the shipped program's main(), before any secret exists.
// It is not part of Program: the window tests run Program and must stay debuggable. Returns false
// with a reason when either step fails; the caller then refuses to start.
#pragma once

#include <QString>

namespace vesk::app {

struct MemoryDumpsForbidden {
    bool done = false;
    QString failure;  // empty exactly when done
};

MemoryDumpsForbidden forbidMemoryDumps();

}  // namespace vesk::app
