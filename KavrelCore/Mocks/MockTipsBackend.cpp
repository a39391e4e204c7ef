#include "KavrelCore/Mocks/MockTipsBackend.hpp"

namespace kavrel {

std::expected<TipsResponse, APIError> MockTipsBackend::fetchTips() {
    return TipsResponse{
        "starter",
        {
            {"t1", "**Test je audio** voor je eerste meeting, via Instellingen → Geluid.", 1},
            {"t2", "Kavrey neemt je **microfoon en systeemgeluid** op: ideaal voor gesprekken in Teams en Zoom.", 2},
            {"t3", "Je kunt tijdens een opname van microfoon wisselen zonder de opname te onderbreken.", 3},
            {"t4", "Via het menubalkvenster start je snel een nieuwe opname.", 4},
            {"t5", "Bevestig na afloop de sprekers: dan wordt je verslag nauwkeuriger.", 5},
        },
        1,
    };
}

}  // namespace kavrel
