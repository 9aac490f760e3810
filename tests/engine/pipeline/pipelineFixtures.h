// Host images and progress recorders for the pipeline tests.
#pragma once

#include "HostImage.h"
#include "qxihushmark50.h"

#include <vector>

namespace pipetest {

using qxtest::HostImage;

// Records every progress report; returns `result` from report number
// `cancelAt` on (1-based), 1 before it.
struct Progress {
    std::vector<int> seen;
    int cancelAt = 0;
    ProgressRec rec{0, 0, &Progress::cb, this, 0};

    static int cb(int current, int, void* user)
    {
        auto* p = static_cast<Progress*>(user);
        p->seen.push_back(current);
        return (p->cancelAt > 0 && int(p->seen.size()) >= p->cancelAt) ? 0 : 1;
    }
};

} // namespace pipetest
