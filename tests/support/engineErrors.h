// The engine reports a failure by throwing its int code; the tests compare
// that code.
#pragma once

namespace qxtest {

// The code f throws, 0 when it returns.
template <class F>
int thrownCode(F&& f)
{
    try {
        f();
    } catch (int code) {
        return code;
    }
    return 0;
}

} // namespace qxtest
