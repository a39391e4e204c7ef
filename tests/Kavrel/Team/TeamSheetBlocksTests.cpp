/*
 * Checks the small parts that the team screens are built from, each on its own and without a
 * model: colour texts, the group mark, the logo loader, the swatches, reading a logo file, the
 * settings row and failure texts. Many tests run a table of inputs against expected results, with
 * the input as the failure message. The logo tests cover the path from an address that may be
 * loaded, through the bytes that may be decoded, to the mark that draws the picture. Expected
 * texts come from the same copy lookup as the widgets use, so they do not depend on the language
 * that is set.
 */
#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelPressable.hpp"
#include "Kavrel/Features/Team/BrandColor.hpp"
#include "Kavrel/Features/Team/BrandColorSwatches.hpp"
#include "Kavrel/Features/Team/GroupMark.hpp"
#include "Kavrel/Features/Team/PickLogoFile.hpp"
#include "Kavrel/Features/Team/SettingsModalRow.hpp"
#include "Kavrel/Features/Team/TeamFailureText.hpp"
#include "Kavrel/Features/Team/TeamLogoLoader.hpp"
#include "KavrelCore/Support/Base64.hpp"
#include "KavrelCore/Team/LogoImage.hpp"
#include "KavrelCore/Team/LogoUpload.hpp"
#include "tests/KavrelCore/Team/LogoFixtures.hpp"
#include "tests/appsupport/ScreenRender.hpp"
#include "tests/support/HangGuard.hpp"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace kavrel;

namespace {

// The CRC of a PNG chunk (type and data).
quint32 crc32(const QByteArray& bytes) {
    // The usual CRC-32 starts with all bits set and is inverted at the end; leaving out either
    // step gives a checksum that a PNG reader rejects.
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        // char may be signed: without the cast a byte such as 0x89 would be extended to 0xFFFFFF89
        // and disturb the upper bits.
        crc ^= quint8(byte);
        // Works as a branch without an if. A low bit of 1 makes 0 - 1, a mask of all ones, so the
        // polynomial is applied; a low bit of 0 makes an empty mask and leaves just the shift.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

}  // namespace

TEST(BrandColor, ParsesOnlySixHexDigitsOnceBlanksAndHashesAreGone) {
    const QColor blue = QColor::fromRgb(0x1F, 0x4D, 0xBA);
    struct Case {
        const char* text;
        std::optional<QColor> expected;
    };
    // Outer blanks and tabs and hashes anywhere are dropped, but a line break is not, and then
    // exactly six characters must remain. A sign may take one of those places: "+0A0B0" is read as
    // 0x0A0B0, thus 00 A0 B0, and "-00000" is zero, while "-00001" is negative and refused.
    // "0x1F4D" has six characters too, but the prefix is not accepted.
    const Case cases[] = {
        {"#1F4DBA", blue},
        {"#1f4dba", blue},
        {"1F4DBA", blue},
        {" \t#1F4DBA  ", blue},
        {"#1F4#DBA", blue},
        {"#1F4DBA\n", std::nullopt},
        {"#1F4DB", std::nullopt},
        {"#1F4DBA0", std::nullopt},
        {"#1F4DBG", std::nullopt},
        {"", std::nullopt},
        {"+0A0B0", QColor::fromRgb(0x00, 0xA0, 0xB0)},
        {"-00000", QColor::fromRgb(0, 0, 0)},
        {"-00001", std::nullopt},
        {"0x1F4D", std::nullopt},
        {"#1F4D\u00C9A", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto parsed = colorFromHexString(QString::fromUtf8(c.text));
        // Has to be an ASSERT: after it both sides are known to have a value or both to have none,
        // so reading the expected colour below is valid.
        ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << c.text;
        if (parsed) {
            EXPECT_EQ(parsed->rgb(), c.expected->rgb()) << c.text;
        }
    }
}

TEST(GroupMark, ShowsLogoThenColourThenIcon) {
    struct Case {
        std::optional<std::string> logo;
        std::optional<std::string> color;
        GroupMark::Kind expected;
    };
    // A usable logo address wins over the colour. A text that is no address falls back to the
    // colour, and a colour that does not parse, such as "blue", to the icon.
    const Case cases[] = {
        {"https://backend.example/storage/v1/object/public/logos/org/teams/g/logo.png", "#1F4DBA",
         GroupMark::Kind::logo},
        {"not an address", "#1F4DBA", GroupMark::Kind::color},
        {std::nullopt, "#1f4dba", GroupMark::Kind::color},
        {std::nullopt, "blue", GroupMark::Kind::icon},
        {std::nullopt, std::nullopt, GroupMark::Kind::icon},
    };
    for (const auto& c : cases) {
        const GroupMark mark(SubTeam{"g", "Sales", c.color, c.logo});
        EXPECT_EQ(mark.kind(), c.expected) << c.logo.value_or("-") << " " << c.color.value_or("-");
        // The width is the same for all three kinds, so names beside the marks line up.
        EXPECT_EQ(mark.sizeHint().width(), 22);
    }
}

TEST(GroupMark, DrawsAnInlineLogoAndKeepsThePlaceholderForARefusedOne) {
    auto loader = std::make_shared<TeamLogoLoader>(nullptr, "https://backend.example");
    // The picture is inside the address itself, so it can be drawn without any request.
    const std::string inlinePng = "data:image/png;base64," + Base64::encode(logo_fixtures::png);
    GroupMark shown(SubTeam{"g", "Sales", std::nullopt, inlinePng}, loader);
    // The picture need not be there when the constructor returns, so this keeps the event loop
    // turning until it is or the time is up.
    QTRY_VERIFY_WITH_TIMEOUT(shown.hasLogoImage(), test::hangGuardMs);

    // Another host: refused without a request, the placeholder circle stays.
    GroupMark refused(SubTeam{"g", "Sales", std::nullopt, "https://elsewhere.example/storage/v1/object/public/logos/a.png"},
                      loader);
    // Gives the loader time to act. Without the wait the checks below would pass simply because
    // nothing had run yet.
    test::settleUntilNothingPending();
    // The kind follows from the form of the address, not from whether the loader accepts it.
    EXPECT_EQ(refused.kind(), GroupMark::Kind::logo);
    EXPECT_FALSE(refused.hasLogoImage());
}

TEST(TeamLogoLoader, FetchesOnlyFromThePublicLogoFolderOfTheBackend) {
    const TeamLogoLoader loader(nullptr, "https://backend.example");
    const std::string pngData = "data:image/png;base64," + Base64::encode(logo_fixtures::png);
    struct Case {
        std::string address;
        bool allowed;
    };
    // Scheme, host and port must be those of the backend, the host in any letter case, and a user
    // name is refused. The path must name something below the public logos folder. Segments of one
    // or two dots are refused, also when written as %2e%2e, since they could lead to "recordings";
    // two dots inside a name, as in "brand_logo..png", are fine. Inline data must be a supported
    // image type with valid base64.
    const Case cases[] = {
        {"https://backend.example/storage/v1/object/public/logos/org-1/brand_logo.png?t=17", true},
        {"https://BACKEND.example/storage/v1/object/public/logos/org-1/teams/g/logo.jpg", true},
        {"http://backend.example/storage/v1/object/public/logos/org-1/brand_logo.png", false},
        {"https://backend.example/storage/v1/object/public/recordings/x/chunk.aac", false},
        {"https://backend.example/storage/v1/object/public/logos/../recordings/x", false},
        {"https://backend.example/storage/v1/object/public/logos/%2e%2e/recordings/x", false},
        {"https://backend.example/storage/v1/object/public/logos/..", false},
        {"https://backend.example/storage/v1/object/public/logos/.", false},
        {"https://backend.example/storage/v1/object/public/logos/org-1/..", false},
        {"https://backend.example/storage/v1/object/public/logos/org-1/./a.png", false},
        {"https://backend.example/storage/v1/object/public/logos/org-1/brand_logo..png", true},
        {"https://backend.example/storage/v1/object/public/logos/", false},
        {"https://backend.example.evil.example/storage/v1/object/public/logos/a.png", false},
        {"https://user@backend.example/storage/v1/object/public/logos/a.png", false},
        {"https://backend.example:8443/storage/v1/object/public/logos/a.png", false},
        {"file:///etc/passwd", false},
        {pngData, true},
        {"data:image/svg+xml;base64,PHN2Zz4=", false},
        {"data:image/png;base64,not base64!", false},
    };
    for (const auto& c : cases) EXPECT_EQ(loader.allows(QString::fromStdString(c.address)), c.allowed) << c.address;

    // Plain http is allowed when the backend's own address uses it: the comparison is with the
    // configured address, port included, not with a fixed scheme.
    const TeamLogoLoader local(nullptr, "http://127.0.0.1:5123");
    EXPECT_TRUE(local.allows(QStringLiteral("http://127.0.0.1:5123/storage/v1/object/public/logos/o/brand_logo.png")));
}

TEST(TeamLogoLoader, DecodesOnlyPngAndJpeg) {
    // The byte array gets its own copy, so the header can be changed below without touching the
    // shared fixture.
    auto bytes = [](const std::vector<std::uint8_t>& data) {
        return QByteArray(reinterpret_cast<const char*>(data.data()), qsizetype(data.size()));
    };
    EXPECT_TRUE(TeamLogoLoader::decode(bytes(logo_fixtures::png)).has_value());
    EXPECT_TRUE(TeamLogoLoader::decode(bytes(logo_fixtures::jpeg)).has_value());
    EXPECT_FALSE(TeamLogoLoader::decode(QByteArray("GIF89a\x01\x00\x01\x00")).has_value());
    EXPECT_FALSE(TeamLogoLoader::decode(QByteArray("<svg xmlns='http://www.w3.org/2000/svg'/>")).has_value());
    // A well-formed header that claims a huge image is refused by the allocation limit, not
    // allocated.
    auto huge = bytes(logo_fixtures::png);
    // In a PNG the signature takes bytes 0 to 7, then come the length and the type of the first
    // chunk, so the width starts at byte 16 and the height at 20, highest byte first. 0x0000C000
    // is 49152; at four bytes a pixel such an image would take 9 GiB.
    huge[16] = 0x00, huge[17] = 0x00, huge[18] = 0xC0, huge[19] = 0x00;  // width 49152
    huge[20] = 0x00, huge[21] = 0x00, huge[22] = 0xC0, huge[23] = 0x00;  // height 49152
    // The checksum covers the chunk type and its 13 bytes of data, 17 bytes from offset 12. It
    // must match the changed header, or the image could be refused as damaged before its size
    // matters.
    const quint32 crc = crc32(huge.mid(12, 17));
    // Stored right after the data, at bytes 29 to 32, highest byte first: i = 0 shifts by 24 and i
    // = 3 by 0.
    for (int i = 0; i < 4; ++i) huge[29 + i] = char((crc >> (24 - 8 * i)) & 0xFF);
    EXPECT_FALSE(TeamLogoLoader::decode(huge).has_value());
}

TEST(BrandColorSwatches, RingsTheExactChoiceAndTellsEachPick) {
    // No value means that the group has no colour of its own and inherits one.
    BrandColorSwatches swatches(std::nullopt);
    swatches.resize(300, 30);
    swatches.show();
    int told = 0;
    QObject::connect(&swatches, &BrandColorSwatches::selectionChanged, [&] { ++told; });

    QTest::mouseClick(swatches.swatchButton(QStringLiteral("#7A4FCB")), Qt::LeftButton);
    EXPECT_EQ(swatches.selection(), QStringLiteral("#7A4FCB"));
    QTest::mouseClick(swatches.inheritButton(), Qt::LeftButton);
    EXPECT_EQ(swatches.selection(), std::nullopt);
    // One signal for each pick, going back to the inherited colour included.
    EXPECT_EQ(told, 2);

    // A corner of the square outside the circle takes no click.
    QTest::mouseClick(swatches.swatchButton(QStringLiteral("#000000")), Qt::LeftButton, {}, QPoint(1, 1));
    // Had the corner click counted, the selection would now be black instead of empty.
    EXPECT_EQ(swatches.selection(), std::nullopt);

    EXPECT_EQ(swatches.swatchButton(QStringLiteral("#0E8C4F"))->accessibleName(),
              KavrelCopy::shared().text("mac.group_color_x", {{u"hex", QStringLiteral("#0E8C4F")}}));
    EXPECT_EQ(swatches.inheritButton()->toolTip(), KavrelCopy::shared().text("mac.group_inherit_color"));

    // A stored colour in other letter case stays as it is until the user picks.
    swatches.setSelection(QStringLiteral("#7a4fcb"));
    test::renderScreens(swatches, QStringLiteral("team"), QStringLiteral("blocks-swatches-lowercase"));
    // Neither setting the colour from code nor drawing it rewrites the text in the swatch's
    // capitals, and the count below stays at two because setSelection() sends no signal.
    EXPECT_EQ(swatches.selection(), QStringLiteral("#7a4fcb"));
    EXPECT_EQ(told, 2);
}

TEST(PickLogoFile, ReadsTheFileWithTypeAndExtensionFromItsName) {
    QTemporaryDir folder;
    struct Case {
        const char* name;
        const char* contentType;
        const char* ext;
    };
    // The extension is put in lower case but otherwise kept, so "jpeg" does not become "jpg". The
    // type is PNG for a png extension and JPEG for the rest. A name without an extension gets the
    // two defaults separately: type image/jpeg, extension "png".
    const Case cases[] = {
        {"logo.PNG", "image/png", "png"},
        {"logo.png", "image/png", "png"},
        {"photo.JPG", "image/jpeg", "jpg"},
        {"photo.jpg", "image/jpeg", "jpg"},
        {"photo.jpeg", "image/jpeg", "jpeg"},
        {"logo", "image/jpeg", "png"},
    };
    for (const auto& c : cases) {
        const QString path = folder.filePath(QString::fromLatin1(c.name));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The content is no image at all, which shows that type and extension come from the name
        // and that the bytes are passed on unchecked.
        file.write("bytes");
        // Closing writes out what is buffered; otherwise the reader could find an empty file.
        file.close();
        const auto picked = logoFileFromPath(path);
        ASSERT_TRUE(picked.has_value()) << c.name;
        EXPECT_EQ(picked->contentType, QLatin1String(c.contentType)) << c.name;
        EXPECT_EQ(picked->ext, QLatin1String(c.ext)) << c.name;
        EXPECT_EQ(picked->data, (std::vector<std::uint8_t>{'b', 'y', 't', 'e', 's'})) << c.name;
    }
    // A file that is gone by the time it is read gives no value, the same as no choice.
    EXPECT_FALSE(logoFileFromPath(folder.filePath(QStringLiteral("vanished.png"))).has_value());

    // A file far over the logo limit is not read whole, and what is read is still too large.
    const QString huge = folder.filePath(QStringLiteral("huge.png"));
    QFile big(huge);
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // Sets the length without writing the content, which makes a file of four times the limit
    // cheaply.
    ASSERT_TRUE(big.resize(qint64(LogoImage::maxBytes) * 4));
    big.close();
    const auto picked = logoFileFromPath(huge);
    ASSERT_TRUE(picked.has_value());
    // Reading stops one byte past the limit. Stopping at the limit itself would make a file that
    // was cut off look like one that just fits.
    EXPECT_EQ(picked->data.size(), LogoImage::maxBytes + 1);
    EXPECT_FALSE(LogoUpload::prepare("org-1", "brand_logo.png", picked->data).has_value());
}

TEST(SettingsModalRow, KeepsItsHeightWithoutSubtitleAndWrapsTheSubtitle) {
    SettingsModalRow bare(QStringLiteral("Rol"), std::nullopt, nullptr);
    // Without a subtitle no label is made, so callers have to expect null.
    EXPECT_EQ(bare.subtitleLabel(), nullptr);
    bare.adjustSize();
    // A row with only a title would otherwise shrink to its text and look uneven beside fuller
    // rows.
    EXPECT_GE(bare.height(), 52);

    SettingsModalRow full(QStringLiteral("Groep"), QStringLiteral("Een lange uitleg die over meerdere regels loopt."),
                          new QWidget);
    ASSERT_NE(full.subtitleLabel(), nullptr);
    EXPECT_TRUE(full.subtitleLabel()->wraps());
}

TEST(TeamFailureText, BackendMessageAsItStandsRightsAndTheRestByKey) {
    const auto& copy = KavrelCopy::shared();
    // The first key is for missing rights, the second for the remaining failures. The backend's
    // message uses neither and keeps its markup as plain characters.
    EXPECT_EQ(teamFailureText(TeamError::backend("<b>Lid bestaat niet</b>"), "mac.team_change_no_rights",
                              "mac.org_save_failed"),
              QStringLiteral("<b>Lid bestaat niet</b>"));
    EXPECT_EQ(teamFailureText(TeamError::notAuthorized(), "mac.team_change_no_rights", "mac.org_save_failed"),
              copy.text("mac.team_change_no_rights"));
    EXPECT_EQ(teamFailureText(TeamError::network(), "mac.team_change_no_rights", "mac.org_save_failed"),
              copy.text("mac.org_save_failed"));
    // This failure carries an address but has no text of its own here, so it gets the general
    // message and the address is not shown.
    EXPECT_EQ(teamFailureText(TeamError::alreadyInvited("a@b.example"), "mac.team_change_no_rights",
                              "mac.org_save_failed"),
              copy.text("mac.org_save_failed"));
}
