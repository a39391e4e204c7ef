#include "Kavrel/Features/Team/PickLogoFile.hpp"

#include "KavrelCore/Team/LogoImage.hpp"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

namespace kavrel {

std::optional<PickedLogo> pickLogoFile(QWidget* parent) {
    QFileDialog dialog(parent);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Name filters match case-sensitively here, so both spellings are listed.
    dialog.setNameFilter(QStringLiteral("PNG / JPEG (*.png *.PNG *.jpg *.JPG *.jpeg *.JPEG)"));
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) return std::nullopt;
    return logoFileFromPath(files.front());
}

std::optional<PickedLogo> logoFileFromPath(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    // One byte more than a logo may have is enough to know a file is too large: the upload
    // refuses it as such, and a huge file is never read whole.
    const QByteArray bytes = file.read(qint64(LogoImage::maxBytes) + 1);
    if (file.error() != QFileDevice::NoError) return std::nullopt;

    const QString suffix = QFileInfo(path).suffix().toLower();
    PickedLogo logo;
    logo.data.assign(bytes.begin(), bytes.end());
    logo.ext = suffix.isEmpty() ? QStringLiteral("png") : suffix;
    logo.contentType = suffix == u"png" ? QStringLiteral("image/png") : QStringLiteral("image/jpeg");
    return logo;
}

}  // namespace kavrel
