#pragma once

#include "vault/Date.h"
#include "vault/PasswordEntry.h"
#include "vault/PasswordPayload.h"

#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

// The plan of merging duplicate password entries into one. The planner that
// builds it belongs to the password feature; the vault applies a plan.
namespace pellum::PasswordMerge {

// The six mergeable fields, in their fixed order.
enum class Field { title, url, username, password, otpauth, notes };
inline constexpr Field kAllFields[]
    = { Field::title, Field::url, Field::username, Field::password, Field::otpauth, Field::notes };
QString fieldRawValue(Field field);
std::optional<Field> fieldFromRawValue(const QString &raw);

// One distinct value of a field and the ids of the entries that hold it.
struct Option {
    QString value;
    QStringList sources;
    friend bool operator==(const Option &, const Option &) = default;
};

struct FieldPlan {
    Field field = Field::title;
    std::vector<Option> options;
    friend bool operator==(const FieldPlan &, const FieldPlan &) = default;
};

enum class Warning { differentSites, differentUsernames };

// What the user chose for one field: an option by position, or all values
// joined.
struct Choice {
    enum class Kind { option, joined };
    Kind kind = Kind::option;
    int index = 0;

    static Choice option(int i) { return Choice { Kind::option, i }; }
    static Choice joined() { return Choice { Kind::joined, 0 }; }
    friend bool operator==(const Choice &, const Choice &) = default;
};

using Choices = std::map<Field, Choice>;

// The notes' options joined by an empty line; only for notes with at least
// two options.
std::optional<QString> joinedValue(Field field, const std::vector<Option> &options);

struct Plan {
    // Plan order: the first entry survives and keeps its id.
    std::vector<PasswordEntry> entries;
    std::map<Field, FieldPlan> fields;
    std::vector<Warning> warnings;

    Choice defaultChoice(Field field) const;
    // The merged value of a field under the choices; choices that do not
    // fit the plan fall back to the first option.
    QString value(Field field, const Choices &choices) const;
    // The survivor's payload with the six chosen fields, the earliest valid
    // creation date, the given modification time and no review mark.
    // Requires at least one entry.
    PasswordPayload mergedPayload(const Choices &choices, Date now) const;

    friend bool operator==(const Plan &, const Plan &) = default;
};

} // namespace pellum::PasswordMerge
