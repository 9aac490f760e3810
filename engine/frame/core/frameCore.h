// The frame library core in one include: records, allocation and the plane
// operations built on them.
#pragma once

#include "frameBuffers.h"
#include "planeOps.h"
#include "colourInPlace.h"
#include "colourSpaces.h"
#include "frameWindows.h"
#include "phases.h"
#include "textDump.h"
#include "pixelOps.h"
#include "tiles.h"
#include "interp2x.h"
#include "Frame.h"
#include "YuvFrameList.h"
