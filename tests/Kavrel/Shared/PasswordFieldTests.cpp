#include "Kavrel/DesignSystem/KavrelLineEdit.hpp"
#include "Kavrel/Features/Shared/PasswordField.hpp"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace kavrel::test {
namespace {

// The screen that owns a password field listens to its text and is already half destroyed when
// the field goes: wiping the text on the way out must not reach it.
TEST(PasswordFieldLifetime, DestroyingAFieldThatHoldsTextEmitsNothing) {
    auto* field = new PasswordField(QStringLiteral("Wachtwoord"), true);
    QTest::keyClicks(field->lineEdit(), QStringLiteral("geheim"));
    ASSERT_EQ(field->text(), QStringLiteral("geheim"));
    QSignalSpy textChanged(field->lineEdit(), &QLineEdit::textChanged);
    delete field;
    EXPECT_EQ(textChanged.count(), 0);
}

}  // namespace
}  // namespace kavrel::test
