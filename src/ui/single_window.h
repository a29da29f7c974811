#pragma once

// One window per working folder: the working folder holds the settings and the hash cache, so a
// second start there brings the running window to the front instead of opening another one.

#include <QString>

class QWidget;

namespace tillmesh {

enum class WorkingFolderClaim {
    first,       // this process holds the working folder now: go on and open the window
    handed_over, // another process holds it and has brought its window to the front
    no_answer,   // another process holds it and did not answer
};

// The name the holder of `folder` listens under (QLocalServer; a named pipe on Windows): derived
// from the folder's canonical path, so every way of writing the folder meets the same window.
QString working_folder_key(const QString& folder);

// Claims the working folder `folder` for this process: a lock file in the temporary folder named
// after working_folder_key (a lock left by a process that has ended is taken over), and a local
// server under that name. When another process holds the claim, asks it to bring its window to
// the front and returns whether it did; this process must then end without opening a window.
// A claim that cannot be made at all (no temporary folder) counts as first. A QCoreApplication
// must exist; call once, on the UI thread.
WorkingFolderClaim claim_working_folder(const QString& folder);

// The line on standard output for a second start that did not open a window.
QString second_start_line(WorkingFolderClaim claim);

// From now on, a second start's request brings `window` to the front (restored when minimized,
// raised and activated). A window that has gone is forgotten.
void bring_to_front_on_request(QWidget* window);

// Lets go of the claim (a restart does it before it starts the new instance).
void release_working_folder();

} // namespace tillmesh
