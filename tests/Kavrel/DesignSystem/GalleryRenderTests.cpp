/*
 * Renders the component gallery four times, in light and dark, each with and without the sample
 * dialog, and saves every picture as a PNG beside the test program. The saved files are not
 * compared with stored pictures: the checks read the state of two widgets and one pixel near the
 * top left corner. The appearance is shared by the whole process, so it is set before each window
 * is built and returned to light once the last picture is taken.
 */
#include "Kavrel/DesignSystem/ComponentGalleryView.hpp"
#include "Kavrel/DesignSystem/KavrelAppearance.hpp"
#include "Kavrel/DesignSystem/KavrelModalModifier.hpp"
#include "Kavrel/DesignSystem/V7PillToggle.hpp"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

using namespace kavrel;

namespace {

QString outputFolder() {
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/gallery");
    QDir().mkpath(folder);
    return folder;
}

// Renders the gallery in a "Kavrey" window the size the gallery asks for and saves it.
QImage renderGallery(bool modalOpen, KavrelScheme scheme, const QString& name) {
    KavrelAppearance::shared().setEffective(scheme);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Kavrey"));
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* gallery = new ComponentGalleryView(modalOpen);
    layout->addWidget(gallery);
    window.resize(1170, 900);
    window.show();
    QApplication::processEvents();
    // Twice the window's pixels at a ratio of 2: a window of 1170 by 900 fills 2340 by 1800 pixels
    // while painting still counts in window points. Pixel (4, 4) in the checks below is therefore
    // point (2, 2) of the page.
    QImage image(window.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    window.render(&image);
    image.save(outputFolder() + QLatin1Char('/') + name);
    EXPECT_EQ(gallery->sampleDialog()->isPresented(), modalOpen);
    EXPECT_EQ(gallery->appearanceToggle()->isOn(), scheme == KavrelScheme::dark);
    return image;
}

}  // namespace

TEST(ComponentGallery, RendersInLightAndDarkAndWithTheSampleDialog) {
    const QImage light = renderGallery(false, KavrelScheme::light, QStringLiteral("gallery-light.png"));
    const QImage dark = renderGallery(false, KavrelScheme::dark, QStringLiteral("gallery-dark.png"));
    const QImage modal = renderGallery(true, KavrelScheme::light, QStringLiteral("gallery-modal-light.png"));
    const QImage modalDark = renderGallery(true, KavrelScheme::dark, QStringLiteral("gallery-modal-dark.png"));
    KavrelAppearance::shared().setEffective(KavrelScheme::light);

    // The page's own background follows the appearance: canvas white, canvas #1D1B18.
    EXPECT_EQ(light.pixelColor(4, 4), QColor(0xFF, 0xFF, 0xFF));
    EXPECT_EQ(dark.pixelColor(4, 4), QColor(0x1D, 0x1B, 0x18));
    // The dialog dims the page with the scrim.
    EXPECT_NE(modal.pixelColor(4, 4), light.pixelColor(4, 4));
    EXPECT_NE(modalDark.pixelColor(4, 4), dark.pixelColor(4, 4));
}
