#pragma once

#include <functional>

namespace amp_dsp
{
/** Asked now and then by long-running work (reading, resampling); returning true stops the
    work, which then reports failure. An empty check never stops it. */
using AbortCheck = std::function<bool()>;

inline bool isAbortRequested(const AbortCheck& check)
{
    return check && check();
}
} // namespace amp_dsp
