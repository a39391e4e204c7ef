#pragma once

#include <QString>
#include <QStringList>

namespace kavrel {

/// The desktop entry through which the desktop starts the app and hands it the addresses of
/// its own schemes (a browser sign-in coming back): "kavrey.desktop" in the user's
/// applications folder, written at every start when it differs, so its `Exec` always names the
/// program that runs now.
namespace DesktopEntry {

inline constexpr auto fileName = "kavrey.desktop";

/// The entry's text: `program` (absolute) quoted as the desktop-entry standard asks, with
/// "%u" for the address, and one "x-scheme-handler/" type per scheme.
QString contents(const QString& program, const QStringList& schemes);

/// Writes the entry into `applicationsFolder` unless it already reads the same, then asks the
/// desktop to refresh its list of handlers. False when it could not be written.
bool install(const QString& applicationsFolder, const QString& program, const QStringList& schemes);

/// The user's applications folder ($XDG_DATA_HOME/applications).
QString defaultApplicationsFolder();

}  // namespace DesktopEntry

}  // namespace kavrel
