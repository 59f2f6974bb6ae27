#pragma once

// The property every stored JSON value type shares: an object that does not decode says why,
// and one that decodes survives being written and read back unchanged.

#include "FuzzSupport.h"

#include "core/runtime/Json.h"

namespace velka::fuzz {

// `Value` has `static std::optional<Value> fromJson(const QJsonObject&, QString* error = nullptr)`,
// `QJsonObject toJson() const` and `==`.
template <class Value>
int checkJsonRoundTrip(const uint8_t* data, size_t size)
{
    initialize();
    const auto object = json::parseObject(bytesOf(data, size));
    if (!object)
        return 0;
    QString error;
    const auto value = Value::fromJson(*object, &error);
    if (!value) {
        FUZZ_CHECK(!error.isEmpty());
        return 0;
    }
    const auto again = json::parseObject(json::pretty(value->toJson()));
    FUZZ_CHECK(again.has_value());
    const auto reread = Value::fromJson(*again);
    FUZZ_CHECK(reread.has_value());
    FUZZ_CHECK(*reread == *value);
    return 0;
}

} // namespace velka::fuzz
