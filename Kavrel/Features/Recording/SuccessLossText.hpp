#pragma once

#include "KavrelCore/Recording/SuccessSummary.hpp"

#include <QString>

namespace kavrel::SuccessLossText {

/// What of the recording could not be kept, in the active language: "8 s at 0:08 could not be
/// kept; …", the first three stretches by name and the count of any further ones. Empty when
/// nothing was lost.
QString lostStretches(const SuccessSummary& summary);

/// The length of the recording that was sent: "The recording sent lasts 2:40."
QString deliveredLength(const SuccessSummary& summary);

/// A moment in a recording: "0:08", "12:40", "1:02:03".
QString position(double seconds);

}  // namespace kavrel::SuccessLossText
