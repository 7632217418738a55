#pragma once
// Small run-time type identities: a dense number per type (for indexing storages) and a
// readable name (for log lines).

#include <atomic>
#include <cstddef>
#include <string>
#include <typeinfo>

namespace ostrel {

using TypeKey = std::size_t;

namespace detail {
TypeKey next_type_key();
std::string demangle(const char* mangled);
}  // namespace detail

// Dense, process-wide number of T; stable for the life of the process.
template <class T>
TypeKey type_key() {
    static const TypeKey key = detail::next_type_key();
    return key;
}

// The type's name as written in the source, namespaces included.
template <class T>
const std::string& type_name() {
    static const std::string name = detail::demangle(typeid(T).name());
    return name;
}

}  // namespace ostrel
