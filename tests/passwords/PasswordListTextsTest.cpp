/*
 * Checks the empty list's text and import button, where a search of one space already counts as a
 * search.
 */
#include "passwords/PasswordListTexts.h"

#include <gtest/gtest.h>

using namespace pellum;

TEST(PasswordListTexts, EmptyStates)
{
    EXPECT_EQ(emptyPasswordListText({}), QStringLiteral("Henüz parola yok."));
    EXPECT_EQ(emptyPasswordListText(QStringLiteral(" ")), QStringLiteral("Eşleşen parola yok."));
    EXPECT_TRUE(showsPasswordImportButton({}));
    EXPECT_FALSE(showsPasswordImportButton(QStringLiteral(" ")));
}
