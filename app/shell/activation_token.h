// XDG_ACTIVATION_TOKEN, the variable through which Qt 6.4 hands a Wayland compositor the token
// that lets a window take the focus (WindowsShell sets it when a notification is chosen).
//
// Contract: reserveActivationToken() is called in the shipped program's main(), before any thread
// starts. It gives the variable an entry in the environment (empty, unless the launcher passed a
// token, which is kept), so that every later token replaces the value of that entry in place:
// the environment never grows a new entry, which would move it while other threads read it.
// setActivationToken() replaces the value; the entry is never removed.
#pragma once

#include <QString>

namespace vesk::app {

inline constexpr char kActivationTokenVariable[] = "XDG_ACTIVATION_TOKEN";

void reserveActivationToken();
void setActivationToken(const QString& token);

}  // namespace vesk::app
