// The display's colour profile from the X server: the root window property
// "_ICC_PROFILE" for the first monitor, "_ICC_PROFILE_<n>" for monitor n.
#pragma once

#include <QByteArray>

typedef struct _XDisplay Display;

// The profile bytes that the X display publishes for a monitor; empty when
// none is set.
QByteArray readX11IccProfile(Display* display, int monitor);
