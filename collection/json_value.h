// Typed access to a parsed JSON tree. A JsonNode is a value together with where it stands
// ("l/<id>/x/0/k"), so that a failure can name the member. Every accessor tests the type first
// and throws std::runtime_error "<where>: value type is F not E", with the type codes
// object 0, array 1, string 2, boolean 3, integer 4, real 5, null 6.
#pragma once

#include <boost/json/value.hpp>
#include <cstddef>
#include <cstdint>
#include <string>

struct JsonNode {
  const boost::json::value* value;
  std::string where;
};

int jsonTypeCode(const boost::json::value& value);

// The member of an object; a missing member reads as null.
JsonNode jsonMember(const JsonNode& object, const std::string& name);
// True when the object has a member of that name, whatever its value.
bool jsonHasMember(const JsonNode& object, const std::string& name);
// Element `index` of an array; an array too short for it throws, naming the array.
JsonNode jsonElement(const JsonNode& array, std::size_t index);
// Number of members of an object.
std::size_t jsonMemberCount(const JsonNode& object);

bool jsonIsNull(const JsonNode& node);
void requireJsonObject(const JsonNode& node);
std::string jsonString(const JsonNode& node);
int64_t jsonInteger(const JsonNode& node);  // int64, or uint64 taken bit for bit
int32_t jsonInt32(const JsonNode& node);    // the low 32 bits of an integer, signed
double jsonReal(const JsonNode& node);      // a real, or an integer converted
