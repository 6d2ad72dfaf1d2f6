#include "platform/AssignIfChanged.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

using namespace pellum;

namespace {

// The change signal of a base class, as a model's own signals are members
// of its class: each announcement records what the member held then.
struct Announcer {
    std::vector<std::optional<QString>> heard;
    std::optional<QString> value;
    void changed() { heard.push_back(value); }
};

struct Observed : Announcer {
    bool set(std::optional<QString> next) { return assignIfChanged(value, std::move(next), this, &Announcer::changed); }
};

} // namespace

TEST(AssignIfChanged, AnnouncesOnlyARealChangeAndAfterTheMemberHoldsIt)
{
    const std::optional<QString> none;
    const std::optional<QString> empty = QString();
    const std::optional<QString> word = QStringLiteral("not");
    struct Case {
        const char *name;
        std::optional<QString> start;
        std::optional<QString> next;
        bool changes;
    };
    const Case cases[] = {
        { "none to none", none, none, false },
        { "word to the same word", word, QStringLiteral("not"), false },
        { "none to an empty text", none, empty, true },
        { "an empty text to none", empty, none, true },
        { "word to another word", word, QStringLiteral("Not"), true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Observed observed;
        observed.value = c.start;
        EXPECT_EQ(observed.set(c.next), c.changes);
        EXPECT_EQ(observed.value, c.changes ? c.next : c.start);
        if (c.changes)
            EXPECT_EQ(observed.heard, (std::vector<std::optional<QString>> { c.next }));
        else
            EXPECT_TRUE(observed.heard.empty());
    }
}

TEST(AssignIfChanged, LeavesAnEqualValueWithTheCaller)
{
    QStringList member { QStringLiteral("iş") };
    int announced = 0;
    struct Counter {
        int *count;
        void changed() { ++*count; }
    } counter { &announced };
    QStringList same { QStringLiteral("iş") };
    EXPECT_FALSE(assignIfChanged(member, std::move(same), &counter, &Counter::changed));
    // Compared before it is taken: an equal value is not moved from.
    EXPECT_EQ(same, QStringList { QStringLiteral("iş") });
    QStringList other { QStringLiteral("okuma") };
    EXPECT_TRUE(assignIfChanged(member, std::move(other), &counter, &Counter::changed));
    EXPECT_EQ(member, QStringList { QStringLiteral("okuma") });
    EXPECT_EQ(announced, 1);
}
