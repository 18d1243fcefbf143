/*
 * Implements a value whose type is known only at run time: a fixed byte buffer beside a
 * heap-allocated type descriptor that the value owns. Copies duplicate the bytes and clone the
 * descriptor, so no two values share one. A null descriptor means that no type is set.
 */
#include "lib/object/AnyValue.h"

namespace orvi {

namespace {

// Left undefined, so asking for the name of an unlisted type fails to compile.
template <typename T> struct TypeName;
#define ORVI_NAME(T, Name)                                                 \
    template <> struct TypeName<T> {                                       \
        static constexpr const char* text = #T;                            \
    };
ORVI_FOR_EACH_VALUE_TYPE(ORVI_NAME)
#undef ORVI_NAME
template <> struct TypeName<std::string> {
    static constexpr const char* text = "string";
};

} // namespace

AnyValue::TypeInfo::~TypeInfo() = default;

template <typename T>
AnyValue::SetTypeInfo<T>::~SetTypeInfo() = default;

template <typename T>
const std::type_info& AnyValue::SetTypeInfo<T>::type() const
{
    return typeid(T);
}

template <typename T>
const char* AnyValue::SetTypeInfo<T>::typeName() const
{
    return TypeName<T>::text;
}

template <typename T>
AnyValue::TypeInfo* AnyValue::SetTypeInfo<T>::clone() const
{
    return new SetTypeInfo<T>();
}

// Other files can use the descriptor's members only for the types instantiated here.
#define ORVI_INSTANTIATE(T, Name) template class AnyValue::SetTypeInfo<T>;
ORVI_FOR_EACH_VALUE_TYPE(ORVI_INSTANTIATE)
#undef ORVI_INSTANTIATE
template class AnyValue::SetTypeInfo<std::string>;

AnyValue::AnyValue() : m_value{}, m_type_info(nullptr) {}

AnyValue::AnyValue(const AnyValue& other)
    : m_value{}, m_type_info(other.m_type_info ? other.m_type_info->clone() : nullptr)
{
    std::memcpy(m_value, other.m_value, sizeof(m_value));
}

AnyValue::~AnyValue()
{
    delete m_type_info;
}

AnyValue& AnyValue::operator=(const AnyValue& other)
{
    // Self-assignment leaves early, as memcpy must not be given overlapping buffers.
    if (&other == this)
        return *this;
    // Cloned before anything is changed: if the allocation throws, this value keeps its old bytes
    // and descriptor.
    TypeInfo* type_info = other.m_type_info ? other.m_type_info->clone() : nullptr;
    std::memcpy(m_value, other.m_value, sizeof(m_value));
    delete m_type_info;
    m_type_info = type_info;
    return *this;
}

std::ostream& operator<<(std::ostream& os, const AnyValue& value)
{
    // The visitor turns the run-time type into a tag, whose Type selects the matching read and
    // stream operator.
    visitValueType(value.typeInfo(), [&](auto tag) {
        using T = typename decltype(tag)::Type;
        os << value.value<T>();
    });
    return os;
}

} // namespace orvi
