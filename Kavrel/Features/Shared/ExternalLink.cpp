#include "Kavrel/Features/Shared/ExternalLink.hpp"

#include "Kavrel/Features/Shared/InlineMarkdown.hpp"

#include <QDesktopServices>

namespace kavrel {

ExternalLinkOpener desktopExternalLinkOpener() {
    return [](const QUrl& url) {
        if (!InlineMarkdown::isFollowable(url)) return false;
        return QDesktopServices::openUrl(url);
    };
}

}  // namespace kavrel
