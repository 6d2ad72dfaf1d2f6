#pragma once

#include "vault/Date.h"
#include "vault/PasswordEntry.h"
#include "vault/PasswordPayload.h"

#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

// The plan of merging duplicate password entries into one. The planner that
// builds it (passwords/PasswordMergePlanner.h) belongs to the password
// feature, which compares sites and one-time codes; the vault applies a plan.
namespace pellum::PasswordMerge {

// The six mergeable fields, in their fixed order.
enum class Field { title, url, username, password, otpauth, notes };
inline constexpr Field kAllFields[]
    = { Field::title, Field::url, Field::username, Field::password, Field::otpauth, Field::notes };
QString fieldRawValue(Field field);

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

// Where the merged value of a field comes from.
struct Origin {
    enum class Kind { record, empty, allSame, joined };
    Kind kind = Kind::empty;
    std::optional<PasswordEntry> entry; // record only

    static Origin record(PasswordEntry entry) { return Origin { Kind::record, std::move(entry) }; }
    static Origin none() { return Origin { Kind::empty, std::nullopt }; }
    static Origin allSame() { return Origin { Kind::allSame, std::nullopt }; }
    static Origin joined() { return Origin { Kind::joined, std::nullopt }; }
    friend bool operator==(const Origin &, const Origin &) = default;
};

// A plan needs 2 to 20 entries.
class PlanError : public std::runtime_error {
public:
    enum class Kind { tooFew, tooMany };
    explicit PlanError(Kind kind);
    Kind kind() const { return kind_; }
    // The text the merge sheet shows.
    QString localizedDescription() const;

private:
    Kind kind_;
};
inline constexpr std::size_t kMinMergeEntries = 2;
inline constexpr std::size_t kMaxMergeEntries = 20;

// The notes' options joined by an empty line; only for notes with at least
// two options.
std::optional<QString> joinedValue(Field field, const std::vector<Option> &options);

struct Plan {
    // Plan order: the first entry survives and keeps its id.
    std::vector<PasswordEntry> entries;
    std::map<Field, FieldPlan> fields;
    std::vector<Warning> warnings;

    // The fields with two or more options, in field order.
    std::vector<Field> choiceFields() const;
    Choice defaultChoice(Field field) const;
    // The merged value of a field under the choices; choices that do not
    // fit the plan fall back to the first option.
    QString value(Field field, const Choices &choices) const;
    // Where that value comes from: one entry, every entry, the joined notes,
    // or no entry at all.
    Origin origin(Field field, const Choices &choices) const;
    // The survivor's payload with the six chosen fields, the earliest valid
    // creation date, the given modification time and no review mark.
    // Requires at least one entry.
    PasswordPayload mergedPayload(const Choices &choices, Date now) const;

    friend bool operator==(const Plan &, const Plan &) = default;
};

} // namespace pellum::PasswordMerge
