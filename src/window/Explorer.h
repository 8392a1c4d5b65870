#pragma once
// The population explorer program: start-up, the GTK main loop and the
// orderly end.
//
// In order: the start-up checks (Startup.h; their failures end with status 1,
// an unknown problem with 1000, before any thread starts); the problem
// value; the database connection, then the GUI connection; the database
// server thread, then the render server thread. The program then waits for
// the database server's report of its open: a population that cannot be
// opened (held by another process, a failed decompression, refused as
// damaged) ends the program before any window shows, with the failure's
// message and its code (a FatalError's, else 1), both servers shut down.
// Then GTK (with its thread support), the window (BuildGUI.h), the reply
// poll every 25 ms and the working indicator every 50 ms, both at idle
// priority, and the main loop until the window is destroyed.
//
// The end is always orderly, so the database server closes the population
// and nothing it wrote is lost: the Stop flag is set, requests still waiting
// in the outbox are dropped, RShutDown is put while replies are taken and
// dropped until RShutDownDone, then DBShutDown likewise until the database
// server's answer. SIGTERM and SIGINT destroy the window and end the same
// way. The exit status: 1 after a failure once the servers run (GTK that
// cannot start, an unreadable window description, a failure inside a
// window callback, an unexpected reply; the message goes to standard
// error); else 0 when the database server answered DBShutDownDone, else
// the code of its failure.
//
// With KESTROVA_PROBE set, SIGUSR1 is ignored from the very start until the
// probe takes it over.

#include <functional>

#include "evolution/BitPatternProblem.h"
#include "server/DBServer.h"
#include "window/Components.h"

namespace kestrova {

// The body of the render server thread (the program passes renderServer):
// serves the GUI connection through the database connection until
// RShutDown, which it answers with RShutDownDone.
using RenderServerBody = std::function<void(const BitPatternProblem&, DBConnection, RenderConnection)>;

// The program's main; yields its exit status.
int runExplorer(int argc, char** argv, const RenderServerBody& renderServer);

}  // namespace kestrova
