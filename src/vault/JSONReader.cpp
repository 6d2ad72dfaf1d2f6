/*
 * Builds one JSONValue by recursive descent, picking its kind from the first character after white
 * space; whatever follows the value stays unread for the caller.
 */
#include "vault/JSONReader.h"

namespace pellum {

JSONValue JSONReader::value(int depth)
{
    switch (peek()) {
    case 'n':
        if (!literal("null"))
            throw JSONReadFailure {};
        return JSONValue(nullptr);
    case 't':
    case 'f':
        return JSONValue(boolean());
    case '"': {
        ++p_;
        QString text;
        if (!jsontext::readString(p_, end_, text, lanes_))
            throw JSONReadFailure {};
        return JSONValue(std::move(text));
    }
    case '[': {
        // The outermost container is read at depth 0, so 512 nested levels pass and the 513th
        // throws, which bounds the recursion.
        if (depth + 1 > kMaxNesting)
            throw JSONReadFailure {};
        JSONArray out;
        array([&] { out.push_back(value(depth + 1)); });
        return JSONValue(std::move(out));
    }
    case '{': {
        if (depth + 1 > kMaxNesting)
            throw JSONReadFailure {};
        JSONObject out;
        // A key met twice keeps its last value.
        object([&](const Key &key) {
            JSONValue v = value(depth + 1);
            out.insert_or_assign(key.text(), std::move(v));
        });
        return JSONValue(std::move(out));
    }
    default:
        // Any other character lands here too: in "[1,]" the "]" reaches number(), which throws.
        return JSONValue(number());
    }
}

} // namespace pellum
