/*
 * Works out the merged entry of a plan. For each field the user's choice, or the default where
 * there is none, picks one option or the joined notes, and mergedPayload() writes the six results
 * over the first entry's payload. value() and origin() resolve a choice by the same steps; a
 * change to one has to be made in the other too, or the origin would no longer describe the value.
 */
#include "vault/PasswordMerge.h"

namespace pellum::PasswordMerge {

QString fieldRawValue(Field field)
{
    switch (field) {
    case Field::title:
        return QStringLiteral("title");
    case Field::url:
        return QStringLiteral("url");
    case Field::username:
        return QStringLiteral("username");
    case Field::password:
        return QStringLiteral("password");
    case Field::otpauth:
        return QStringLiteral("otpauth");
    case Field::notes:
        // Notes shares the return after the switch, which gives the function a result on every
        // path.
        break;
    }
    return QStringLiteral("notes");
}

std::optional<QString> joinedValue(Field field, const std::vector<Option> &options)
{
    if (field != Field::notes || options.size() < 2)
        return std::nullopt;
    QStringList values;
    for (const auto &o : options)
        values.append(o.value);
    return values.join(QStringLiteral("\n\n"));
}

PlanError::PlanError(Kind kind)
    : std::runtime_error(kind == Kind::tooFew ? "too few entries to merge" : "too many entries to merge")
    , kind_(kind)
{
}

QString PlanError::localizedDescription() const
{
    return kind_ == Kind::tooFew ? QStringLiteral("Birleştirmek için en az 2 kayıt seç.")
                                 : QStringLiteral("En çok 20 kayıt birleştirilebilir.");
}

std::vector<Field> Plan::choiceFields() const
{
    std::vector<Field> out;
    for (Field f : kAllFields) {
        auto it = fields.find(f);
        if (it != fields.end() && it->second.options.size() >= 2)
            out.push_back(f);
    }
    return out;
}

Origin Plan::origin(Field field, const Choices &choices) const
{
    auto it = fields.find(field);
    if (it == fields.end() || it->second.options.empty())
        return Origin::none();
    const auto &options = it->second.options;
    auto chosen = choices.find(field);
    Choice choice = chosen != choices.end() ? chosen->second : defaultChoice(field);
    if (choice.kind == Choice::Kind::joined) {
        if (joinedValue(field, options))
            return Origin::joined();
        // Joined was chosen where nothing can be joined, such as a title or notes with a single
        // option; the first option is used, as in value().
        choice = Choice::option(0);
    }
    // The test for a negative index comes before the cast, which would turn -1 into a huge number.
    // With 3 options, index 2 picks the last, while 3 and -1 fall back to the first.
    const Option &option = choice.index >= 0 && static_cast<std::size_t>(choice.index) < options.size()
        ? options[static_cast<std::size_t>(choice.index)]
        : options.front();
    // As many sources as entries means that all of them hold the value: of 3 entries, 3 sources
    // give allSame, while 2 give the record of the first source.
    if (static_cast<std::size_t>(option.sources.size()) == entries.size())
        return Origin::allSame();
    if (!option.sources.isEmpty())
        for (const auto &e : entries)
            if (e.id == option.sources.front())
                return Origin::record(e);
    return Origin::none();
}

Choice Plan::defaultChoice(Field field) const
{
    // Notes that differ are joined unless the user decides otherwise, so no text is dropped
    // unasked; other fields start with their first option.
    auto it = fields.find(field);
    if (it != fields.end() && joinedValue(field, it->second.options))
        return Choice::joined();
    return Choice::option(0);
}

QString Plan::value(Field field, const Choices &choices) const
{
    auto it = fields.find(field);
    if (it == fields.end() || it->second.options.empty())
        return QString();
    const auto &options = it->second.options;
    auto chosen = choices.find(field);
    const Choice choice = chosen != choices.end() ? chosen->second : defaultChoice(field);
    if (choice.kind == Choice::Kind::joined) {
        if (auto joined = joinedValue(field, options))
            return *joined;
        return options.front().value;
    }
    if (choice.index >= 0 && static_cast<std::size_t>(choice.index) < options.size())
        return options[static_cast<std::size_t>(choice.index)].value;
    return options.front().value;
}

PasswordPayload Plan::mergedPayload(const Choices &choices, Date now) const
{
    // Whatever is not set below stays as the first entry has it.
    PasswordPayload merged = entries.front().payload;
    merged.title = value(Field::title, choices);
    merged.url = value(Field::url, choices);
    merged.username = value(Field::username, choices);
    merged.password = value(Field::password, choices);
    merged.otpauth = value(Field::otpauth, choices);
    merged.notes = value(Field::notes, choices);
    // Entries without a valid creation date are passed over, however early their date is. If none
    // is valid, the first entry's createdAt stays.
    std::optional<Date> earliest;
    for (const auto &e : entries)
        if (e.payload.dateFlags.createdIsValid && (!earliest || e.payload.createdAt < *earliest))
            earliest = e.payload.createdAt;
    if (earliest)
        merged.createdAt = *earliest;
    merged.modifiedAt = now;
    merged.needsReview = false;
    merged.reviewReason.reset();
    return merged;
}

} // namespace pellum::PasswordMerge
