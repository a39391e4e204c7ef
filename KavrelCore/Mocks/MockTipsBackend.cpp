/*
 * Answers each request for tips with a freshly built response. It keeps no state, so calls do not
 * affect one another, and it has no path that returns an error.
 */
#include "KavrelCore/Mocks/MockTipsBackend.hpp"

namespace kavrel {

std::expected<TipsResponse, APIError> MockTipsBackend::fetchTips() {
    // The values are matched to the fields by position, so their order must follow the
    // declarations. The number in each tip runs from 1 to 5, in step with its id.
    return TipsResponse{
        "starter",
        {
            {"t1", "**Test je audio** voor je eerste meeting, via Instellingen → Geluid.", 1,
             {{"en", "**Test your audio** before your first meeting, in Settings → Sound."}}},
            {"t2", "Kavrey neemt je **microfoon en systeemgeluid** op: ideaal voor gesprekken in Teams en Zoom.", 2,
             {{"en", "Kavrey records your **microphone and system audio**: ideal for calls in Teams and Zoom."}}},
            {"t3", "Je kunt tijdens een opname van microfoon wisselen zonder de opname te onderbreken.", 3,
             {{"en", "You can switch microphones during a recording without interrupting it."}}},
            {"t4", "Via het menubalkvenster start je snel een nieuwe opname.", 4,
             {{"en", "The menu bar window starts a new recording in no time."}}},
            {"t5", "Bevestig na afloop de sprekers: dan wordt je verslag nauwkeuriger.", 5,
             {{"en", "Confirm the speakers afterwards: it makes your report more accurate."}}},
        },
        1,
    };
}

}  // namespace kavrel
