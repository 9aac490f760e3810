// The frame library core in one include: records, allocation and the plane
// operations built on them.
#pragma once

#include "frameBuffers.h"
#include "planeOps.h"
#include "colourSpaces.h"
