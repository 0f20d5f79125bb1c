#pragma once

#include "VoiceLanes.h"

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <string>
#include <vector>

namespace flintwick::test
{
/** Each instruction set the voice kernels were built for that this CPU offers, best first. */
inline std::vector<int64_t> laneTargetsOnThisCpu()
{
    std::vector<int64_t> targets;
    const auto available = (uint64_t) (flintwick::compiledLaneTargets() & hwy::SupportedTargets());

    // Unsigned, so that walking up to the highest bit never shifts into the sign.
    for (uint64_t bit = 1; bit != 0 && bit <= available; bit <<= 1)
        if ((available & bit) != 0)
            targets.push_back ((int64_t) bit);

    return targets;
}

/** Lets the kernels use only the given instruction set while it lives (0: any). */
struct ScopedLaneTarget
{
    explicit ScopedLaneTarget (int64_t target) { hwy::SetSupportedTargetsForTest (target); }
    ~ScopedLaneTarget() { hwy::SetSupportedTargetsForTest (0); }

    ScopedLaneTarget (const ScopedLaneTarget&) = delete;
    ScopedLaneTarget& operator= (const ScopedLaneTarget&) = delete;
};

/** Both forms of the kernels, each forced in turn by the tests, and the choice by the number
    of sounding voices that the plug-in makes, which mixes them from one run to the next. */
constexpr flintwick::LaneForm laneForms[] { flintwick::LaneForm::packedVoices, flintwick::LaneForm::voicePerLane,
                                            flintwick::LaneForm::automatic };

inline const char* laneFormName (flintwick::LaneForm form)
{
    return form == flintwick::LaneForm::packedVoices ? "packed voices"
                                                     : (form == flintwick::LaneForm::voicePerLane ? "voice per lane" : "automatic");
}

/** Makes the kernels take only the given form while it lives. */
struct ScopedLaneForm
{
    explicit ScopedLaneForm (flintwick::LaneForm form) { flintwick::setLaneForm (form); }
    ~ScopedLaneForm() { flintwick::setLaneForm (flintwick::LaneForm::automatic); }

    ScopedLaneForm (const ScopedLaneForm&) = delete;
    ScopedLaneForm& operator= (const ScopedLaneForm&) = delete;
};
/** Runs check (given the form) once for every instruction set of targets and every form of the
    kernels, forcing each for its run and naming both in the failures it reports. */
template <typename Check>
void onEveryLaneTargetAndForm (const std::vector<int64_t>& targets, Check&& check)
{
    for (auto target : targets)
    {
        for (auto form : laneForms)
        {
            SCOPED_TRACE (std::string (hwy::TargetName (target)) + ", " + laneFormName (form));
            ScopedLaneTarget only (target);
            ScopedLaneForm taking (form);
            check (form);
        }
    }
}
} // namespace flintwick::test
