#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

class QWidget;

namespace kavrel {

/// A logo file the user chose: its bytes, the content type to upload it with and its
/// extension in lower case.
struct PickedLogo {
    std::vector<std::uint8_t> data;
    QString contentType;
    QString ext;
};

/// Asks for one PNG or JPEG file in a modal open dialog over `parent` and reads it. None when
/// the user cancels or the file cannot be read. Blocks until the dialog closes; UI thread only.
std::optional<PickedLogo> pickLogoFile(QWidget* parent = nullptr);

/// Reads the file at `path` as the picker does: none when it cannot be read. A name without an
/// extension gets "png" (and the JPEG content type). Of a file larger than a logo may be, only
/// one byte more than that limit is read, which the upload then refuses as too large.
std::optional<PickedLogo> logoFileFromPath(const QString& path);

}  // namespace kavrel
