/*
 * Reads a parsed JSON tree through nodes that pair a pointer into the tree with a path for error
 * messages. Stepping to a member or an element gives a new node with the path extended by one
 * part; the scalar readers then check the type code and return the value itself. Nodes own nothing
 * they point at, so the tree must outlive them and stay unmodified while they are in use.
 */
#include "collection/json_value.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <stdexcept>

namespace {

enum TypeCode { kObject = 0, kArray = 1, kString = 2, kBoolean = 3, kInteger = 4, kReal = 5 };

[[noreturn]] void throwTypeError(const JsonNode& node, int expected) {
  std::string prefix = node.where.empty() ? "" : node.where + ": ";
  throw std::runtime_error(prefix + "value type is " + std::to_string(jsonTypeCode(*node.value)) +
                           " not " + std::to_string(expected));
}

void requireType(const JsonNode& node, int expected) {
  if (jsonTypeCode(*node.value) != expected) throwTypeError(node, expected);
}

std::string childWhere(const std::string& where, const std::string& name) {
  return where.empty() ? name : where + "/" + name;
}

}  // namespace

int jsonTypeCode(const boost::json::value& value) {
  switch (value.kind()) {
    case boost::json::kind::object:
      return kObject;
    case boost::json::kind::array:
      return kArray;
    case boost::json::kind::string:
      return kString;
    case boost::json::kind::bool_:
      return kBoolean;
    case boost::json::kind::int64:
    case boost::json::kind::uint64:
      return kInteger;
    case boost::json::kind::double_:
      return kReal;
    case boost::json::kind::null:
      break;
  }
  // Null leaves the switch by its break; TypeCode has no name for 6 because no check here requires
  // null.
  return 6;
}

JsonNode jsonMember(const JsonNode& object, const std::string& name) {
  // Static because the returned node keeps pointing at it after the call. A typed read of a
  // missing member therefore fails like a read of null: jsonString on "k" under "l/7" throws
  // "l/7/k: value type is 6 not 2".
  static const boost::json::value null;
  requireType(object, kObject);
  const boost::json::value* member = object.value->get_object().if_contains(name);
  return {member ? member : &null, childWhere(object.where, name)};
}

bool jsonHasMember(const JsonNode& object, const std::string& name) {
  requireType(object, kObject);
  return object.value->get_object().contains(name);
}

JsonNode jsonElement(const JsonNode& array, std::size_t index) {
  requireType(array, kArray);
  const boost::json::array& elements = array.value->get_array();
  // Tested first because operator[] requires an index below size().
  if (index >= elements.size())
    throw std::runtime_error(array.where + ": array has " + std::to_string(elements.size()) +
                             " elements, element " + std::to_string(index) + " is required");
  return {&elements[index], childWhere(array.where, std::to_string(index))};
}

std::size_t jsonMemberCount(const JsonNode& object) {
  requireType(object, kObject);
  return object.value->get_object().size();
}

bool jsonIsNull(const JsonNode& node) { return node.value->is_null(); }

void requireJsonObject(const JsonNode& node) { requireType(node, kObject); }

std::string jsonString(const JsonNode& node) {
  requireType(node, kString);
  return std::string(node.value->get_string());
}

int64_t jsonInteger(const JsonNode& node) {
  requireType(node, kInteger);
  // An unsigned value above the int64 maximum wraps: 18446744073709551615 is returned as -1.
  return node.value->is_int64() ? node.value->get_int64()
                                : static_cast<int64_t>(node.value->get_uint64());
}

int32_t jsonInt32(const JsonNode& node) {
  // The step through uint32_t drops the upper half: 4294967295 gives -1 and 4294967296 gives 0.
  return static_cast<int32_t>(static_cast<uint32_t>(jsonInteger(node)));
}

double jsonReal(const JsonNode& node) {
  // Integers are taken before the type check, which would refuse them; above 2^53 the conversion
  // may round.
  if (node.value->is_int64()) return static_cast<double>(node.value->get_int64());
  if (node.value->is_uint64()) return static_cast<double>(node.value->get_uint64());
  requireType(node, kReal);
  return node.value->get_double();
}
