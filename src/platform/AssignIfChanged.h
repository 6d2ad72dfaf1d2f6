#pragma once

// The setter of an observed value in one call: the member takes the value
// and the object announces it, only when the value really differs, so that
// a change signal never fires for an equal value. The signal takes no
// arguments and fires after the member holds the new value; true when it
// did. For example:
//
//     void Model::setTitle(const QString &title)
//     {
//         assignIfChanged(title_, title, this, &Model::titleChanged);
//     }

#include <utility>

namespace pellum {

template <typename Member, typename Value, typename Object, typename Sender>
bool assignIfChanged(Member &member, Value &&value, Object *object, void (Sender::*changed)())
{
    if (member == value)
        return false;
    member = std::forward<Value>(value);
    (object->*changed)();
    return true;
}

} // namespace pellum
