/*
 * Builds an opener that hands followable links to the desktop and answers false for the rest
 * without opening them.
 */
#include "Kavrel/Features/Dashboard/ExternalLink.hpp"

#include "Kavrel/Features/Dashboard/InlineMarkdown.hpp"

#include <QDesktopServices>

namespace kavrel {

ExternalLinkOpener desktopExternalLinkOpener() {
    return [](const QUrl& url) {
        if (!InlineMarkdown::isFollowable(url)) return false;
        return QDesktopServices::openUrl(url);
    };
}

}  // namespace kavrel
