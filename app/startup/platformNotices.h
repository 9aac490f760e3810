// Qt's platform plug-ins tell of every window feature they lack: the
// offscreen one, used for runs without a screen, cannot raise a window or
// pass on size hints, and says so each time. Nothing a user can do changes
// that and the run goes on the same, so those notices are dropped; every
// other message goes on to the handler that was installed before.
#pragma once

void qxQuietPlatformNotices();
