#pragma once
// The server's program, shared by NorvantaSvr and the desktop program. The
// command line is parsed, the administrator's commands run and exit, and
// otherwise the server serves (Server_Startup.h).
//
// NorvantaSvr itself links no GUI library. Where windows are wanted (a
// desktop session, or --options) it hands over to the desktop program of the
// package norvanta-server-desktop, with the same arguments; without that
// program it serves headless (and --options says how to do without it).

#include "Server_Startup.h"

#include <functional>
#include <memory>

// Makes the windows of a desktop; empty in NorvantaSvr.
using TServerWindowsFactory = std::function<std::shared_ptr<TServerDesktop>()>;

int ServerProgramMain(int argc, char** argv, const TServerWindowsFactory& windows);

// The desktop program's file name, and where it is looked for: beside the
// program (the build tree), or, for an installed program in <prefix>/bin, in
// <prefix>/lib/norvanta. Empty when it is not there.
QString ServerDesktopProgramName();
QString ServerDesktopProgram(const QString& programDir);
