// Qt tells of what the session around the program lacks: the offscreen
// platform, used for runs without a screen, cannot raise a window or pass on
// size hints, and a console session may have no runtime folder (Qt then
// makes one of its own in the temporary folder). Nothing a user can do about
// the program changes these and the run goes on the same, so those notices
// are dropped; every other message, Qt's complaints about a runtime folder it
// cannot use among them, goes on to the handler installed before.
#pragma once

void qxQuietPlatformNotices();
