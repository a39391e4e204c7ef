#pragma once

#include "Kavrel/Features/Dashboard/FloatingCoachmark.hpp"

namespace kavrel {

/// The dashboard's three education hints, each a `FloatingCoachmark` with its own texts.
namespace DashboardCoachmarks {

/// Above the start control, tail down, at most 320 points wide.
FloatingCoachmark* firstRecording(std::function<void()> onDismiss, QWidget* parent = nullptr);
/// Below the processing card, tail up.
FloatingCoachmark* processingStatus(std::function<void()> onDismiss, QWidget* parent = nullptr);
/// Below the processing card, no tail, with a button that opens the report options.
FloatingCoachmark* reportSettings(std::function<void()> onDismiss, std::function<void()> onOpen,
                                  QWidget* parent = nullptr);

}  // namespace DashboardCoachmarks

}  // namespace kavrel
