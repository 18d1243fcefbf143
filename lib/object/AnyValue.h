// One value of one of the ten value types together with a descriptor of its
// type. The descriptor classes (AnyValue::TypeInfo and SetTypeInfo<T>) also
// name the element type of AnyValueArray; visitValueType dispatches on them.
#pragma once

#include "lib/core/ValueTypes.h"

#include <cstring>
#include <ostream>
#include <string>
#include <type_traits>
#include <typeinfo>

namespace orvi {

class AnyValue {
public:
    /// Describes one element type: its identity, its name, a copy of itself.
    class TypeInfo {
    public:
        virtual ~TypeInfo();
        /// The identity of the element type.
        virtual const std::type_info& type() const = 0;
        /// "char", "unsigned char", ..., "double", or "string".
        virtual const char* typeName() const = 0;
        /// A new descriptor of the same type, owned by the caller.
        virtual TypeInfo* clone() const = 0;
    };

    /// The descriptor of T: one of the ten value types or std::string.
    template <typename T>
    class SetTypeInfo : public TypeInfo {
    public:
        ~SetTypeInfo() override;
        const std::type_info& type() const override;
        const char* typeName() const override;
        TypeInfo* clone() const override;
    };

    /// An empty value: storage zero, no descriptor.
    AnyValue();
    /// Holds `value` of one of the ten value types, with its descriptor.
    template <typename T>
    explicit AnyValue(T value);
    /// Copies the storage and holds a clone of other's descriptor.
    AnyValue(const AnyValue& other);
    ~AnyValue();

    /// Copies other's storage and descriptor; nothing when other is this value.
    AnyValue& operator=(const AnyValue& other);

    /// The descriptor; null when the value is empty.
    const TypeInfo* typeInfo() const { return m_type_info; }

    /// The storage read as T. Not checked: the caller names the held type.
    template <typename T>
    T value() const;

private:
    alignas(8) unsigned char m_value[8];
    TypeInfo* m_type_info;
};

/// Writes the value by its type: char and unsigned char as the character,
/// the other eight with the stream's current formatting. An empty value, or
/// one of another type, writes nothing.
std::ostream& operator<<(std::ostream& os, const AnyValue& value);

/// Calls f(TypeTag<T>{}) for the one of the ten value types T that `info`
/// names, testing the type identities in the library's order. Returns false,
/// without calling f, when info is null or names another type (std::string).
template <typename F>
bool visitValueType(const AnyValue::TypeInfo* info, F&& f)
{
    if (!info)
        return false;
    const std::type_info& type = info->type();
#define ORVI_CASE(T, Name)                                                 \
    if (type == typeid(T)) {                                               \
        f(TypeTag<T>{});                                                   \
        return true;                                                       \
    }
    ORVI_FOR_EACH_VALUE_TYPE(ORVI_CASE)
#undef ORVI_CASE
    return false;
}

template <typename T>
AnyValue::AnyValue(T value) : m_value{}, m_type_info(new SetTypeInfo<T>())
{
    static_assert(std::is_arithmetic_v<T> && sizeof(T) <= sizeof(m_value),
                  "AnyValue holds one of the ten value types");
    std::memcpy(m_value, &value, sizeof(T));
}

template <typename T>
T AnyValue::value() const
{
    static_assert(std::is_arithmetic_v<T> && sizeof(T) <= sizeof(m_value),
                  "AnyValue holds one of the ten value types");
    T value;
    std::memcpy(&value, m_value, sizeof(T));
    return value;
}

#define ORVI_DECLARE(T, Name) extern template class AnyValue::SetTypeInfo<T>;
ORVI_FOR_EACH_VALUE_TYPE(ORVI_DECLARE)
#undef ORVI_DECLARE
extern template class AnyValue::SetTypeInfo<std::string>;

} // namespace orvi
