#pragma once
// The population explorer program: start-up, the GTK main loop and the
// orderly end.
//
// SIGTERM and SIGINT are taken from the very start, without a thread
// (TerminationSignals.h). In order: the start-up checks (Startup.h; their
// failures end with status 1, an unknown problem with 1000, before any
// thread starts: no thread is still starting as the process ends); the
// problem value; the database connection, then the GUI connection; the
// database server thread, then the render server thread. The program then
// waits for the database server's report of its open: a population that
// cannot be opened (held by another process, a failed decompression, a
// TMPDIR that cannot take its decompressed copies, refused as damaged)
// ends the program before any window shows, with the failure's
// message and its code (a FatalError's, else 1), both servers shut down.
// Then GTK (with its thread support), the window (BuildGUI.h), the reply
// poll every 25 ms and the working indicator every 50 ms, both at idle
// priority, and the main loop until the window is closed.
//
// Opening failures (an unreadable or unknown problem name, a population
// that cannot be opened) go to standard error and, when a display can be
// opened, into an error dialog too, titled "Population explorer: " and the
// directory, with the same message; the program ends once it is answered
// or closed. (A missing argument is only written: no directory, no dialog.)
//
// Asked to end (the window closed, SIGTERM, SIGINT), the program ends in
// every state: dialogs that are up (an error dialog, the save chooser, an
// opening failure's dialog) are answered as closed, the main loop ends (a
// close of the window while a dialog holds the input is taken too), and a
// request to end while the population is still being opened ends the
// waiting for it and stops the opening where it decompresses ".bz2" copies
// (ServerThreads.h: nothing opened, the copies removed, status 0); an error
// still waiting for its dialog (behind another dialog) is written to
// standard error as the dialog would say it. The copies a browsed
// population is read from go when it is closed, and with a failure of the
// opening; only a process ended at once (below, or by SIGKILL) leaves them,
// for the next explorer to remove (Archives.h). The
// end is orderly wherever the servers allow, so the
// database server closes the population: the requests the window queued
// are dropped and both servers are shut down in order, within deadlines
// (ServerThreads.h: 1.2 s for both answers, then 0.1 s for the threads to
// end; KESTROVA_END_WAIT_MS, a number of milliseconds, gives the answers
// that long instead, for a slow build such as ThreadSanitizer's). A server
// that has not ended by then (a thread stuck in a library call cannot be
// joined) is named on standard error ("the render server did not end in
// time: ...", "the database server did not end in time: ...") and the
// process ends at once with status 1 (std::_Exit: nothing runs under the
// stuck thread's feet; the population was opened only to read, and is left
// as it was).
//
// The exit status: 1 after a failure once the servers run (GTK that cannot
// start, an unreadable window description, a failure inside a window
// callback, an unexpected reply, a render server that failed; the message
// goes to standard error); else 0 when the database server closed the
// population in order, else the code of its failure.
//
// With KESTROVA_PROBE set, SIGUSR1 is ignored from the very start until the
// probe takes it over.

#include "window/ServerThreads.h"

namespace kestrova {

// How long the end waits for the servers: the defaults, or the whole wait
// that KESTROVA_END_WAIT_MS names (a positive number of milliseconds).
EndDeadlines explorerEndDeadlines();

// The program's main; yields its exit status.
int runExplorer(int argc, char** argv, const RenderServerBody& renderServer,
                const DatabaseServerBody& databaseServer);

}  // namespace kestrova
