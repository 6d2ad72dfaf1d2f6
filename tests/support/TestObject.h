#pragma once

// The parts of the product's classes that only tests look at: a child widget
// to click or read, a flag or counter of internal state, a step to drive by
// hand. They stay out of the classes' public surface; a class that has such
// parts names its library's access struct its friend, and the accessors live
// in that struct, one header per library beside the library's tests
// (tests/vault/VaultTestAccess.h for the classes of src/vault/, ...). A test
// includes the access headers of its own library and of the libraries it
// links, no others, so a change inside a class reaches only the tests that
// may look at it. A child widget that has an object name needs no accessor:
// the test finds it with findChild, as Qt's own tests do.
//
// Each accessor takes its object as a template parameter constrained to the
// class (or a class derived from it), so that an access header needs none of
// the classes' headers: a test includes the headers of what it tests, and
// passes the object, a pointer to it or a smart pointer.

#include <concepts>
#include <type_traits>
#include <utility>

namespace pellum {

namespace testaccess {

// The object a test names: the object itself, or the one its pointer (plain
// or smart) points to.
template <class T> decltype(auto) object(T &&o)
{
    if constexpr (requires { *o; })
        return *o;
    else
        return (o);
}

} // namespace testaccess

// An object of class C, or a pointer to one, as a test passes it.
template <class T, class C>
concept TestObject = std::derived_from<std::remove_cvref_t<decltype(testaccess::object(std::declval<T>()))>, C>;

// The base of every library's access struct. The accessors reach the
// object's insides through in(); the struct that holds them is the friend.
struct TestObjectAccess {
protected:
    template <class T> static decltype(auto) in(T &&o) { return testaccess::object(std::forward<T>(o)); }
};

} // namespace pellum
