#include "deskhand-mcp/schema.h"

#include <fmt/format.h>

#include <cmath>
#include <set>
#include <string_view>

namespace mcp {

using nlohmann::json;

namespace {

// Keywords that describe a value without constraining it.
const std::set<std::string_view> kAnnotations = {"description", "title", "default", "examples", "$schema"};

bool isInteger(const json& value) {
  if (value.is_number_integer()) return true;
  if (!value.is_number_float()) return false;
  double d = value.get<double>();
  return std::isfinite(d) && std::floor(d) == d;
}

bool hasType(const json& value, std::string_view type) {
  if (type == "object") return value.is_object();
  if (type == "array") return value.is_array();
  if (type == "string") return value.is_string();
  if (type == "boolean") return value.is_boolean();
  if (type == "null") return value.is_null();
  if (type == "number") return value.is_number();
  if (type == "integer") return isInteger(value);
  return false;
}

std::string typeName(const json& value) {
  if (isInteger(value)) return "an integer";
  if (value.is_number()) return "a number";
  if (value.is_string()) return "a string";
  if (value.is_boolean()) return "a boolean";
  if (value.is_array()) return "an array";
  if (value.is_object()) return "an object";
  return "null";
}

std::string article(std::string_view type) {
  return (type == "object" || type == "array" || type == "integer") ? fmt::format("an {}", type)
                                                                    : fmt::format("a {}", type);
}

// Length in Unicode code points, as JSON Schema counts it (the text is valid UTF-8: the parser checks).
std::size_t codePoints(const std::string& text) {
  std::size_t count = 0;
  for (unsigned char c : text) count += (c & 0xC0) != 0x80;
  return count;
}

std::string number(const json& value) { return value.dump(); }

std::string child(const std::string& where, const std::string& name) {
  return where.empty() ? name : where + "." + name;
}

std::string subject(const std::string& where) { return where.empty() ? "the arguments" : where; }

std::optional<std::string> check(const json& schema, const json& value, const std::string& where) {
  if (!schema.is_object()) return "the tool's schema is not an object";
  if (auto type = schema.find("type"); type != schema.end()) {
    if (type->is_string()) {
      if (!hasType(value, type->get<std::string>()))
        return fmt::format("{} must be {}, not {}", subject(where), article(type->get<std::string>()), typeName(value));
    } else {
      return "the tool's schema gives a type that is not a string";
    }
  }
  for (const auto& [keyword, rule] : schema.items()) {
    if (keyword == "type" || kAnnotations.count(keyword)) continue;
    if (keyword == "properties") {
      if (!value.is_object()) continue;
      for (const auto& [name, subschema] : rule.items()) {
        auto member = value.find(name);
        if (member == value.end()) continue;
        if (auto problem = check(subschema, *member, child(where, name))) return problem;
      }
    } else if (keyword == "required") {
      if (!value.is_object()) continue;
      for (const auto& name : rule)
        if (!value.contains(name.get<std::string>()))
          return fmt::format("{} is required", child(where, name.get<std::string>()));
    } else if (keyword == "additionalProperties") {
      if (rule != false) return "the tool's schema uses additionalProperties other than false";
      if (!value.is_object()) continue;
      const json& known = schema.contains("properties") ? schema["properties"] : json::object();
      for (const auto& [name, member] : value.items())
        if (!known.contains(name)) return fmt::format("{} is not an argument of this tool", child(where, name));
    } else if (keyword == "dependentRequired") {
      if (!value.is_object()) continue;
      for (const auto& [name, needs] : rule.items()) {
        if (!value.contains(name)) continue;
        for (const auto& other : needs)
          if (!value.contains(other.get<std::string>()))
            return fmt::format("{} needs {} too", child(where, name), child(where, other.get<std::string>()));
      }
    } else if (keyword == "enum") {
      bool found = false;
      for (const auto& allowed : rule) found = found || allowed == value;
      if (!found) return fmt::format("{} must be one of {}", subject(where), rule.dump());
    } else if (keyword == "minimum") {
      if (value.is_number() && value.get<double>() < rule.get<double>())
        return fmt::format("{} must be at least {}", subject(where), number(rule));
    } else if (keyword == "maximum") {
      if (value.is_number() && value.get<double>() > rule.get<double>())
        return fmt::format("{} must be at most {}", subject(where), number(rule));
    } else if (keyword == "exclusiveMinimum") {
      if (value.is_number() && value.get<double>() <= rule.get<double>())
        return fmt::format("{} must be greater than {}", subject(where), number(rule));
    } else if (keyword == "minLength") {
      if (value.is_string() && codePoints(value.get<std::string>()) < rule.get<std::size_t>())
        return fmt::format("{} must be at least {} characters long", subject(where), number(rule));
    } else if (keyword == "maxLength") {
      if (value.is_string() && codePoints(value.get<std::string>()) > rule.get<std::size_t>())
        return fmt::format("{} must be at most {} characters long", subject(where), number(rule));
    } else if (keyword == "items") {
      if (!value.is_array()) continue;
      for (std::size_t i = 0; i < value.size(); ++i)
        if (auto problem = check(rule, value[i], fmt::format("{}[{}]", where, i))) return problem;
    } else if (keyword == "minItems") {
      if (value.is_array() && value.size() < rule.get<std::size_t>())
        return fmt::format("{} must hold at least {} items", subject(where), number(rule));
    } else if (keyword == "maxItems") {
      if (value.is_array() && value.size() > rule.get<std::size_t>())
        return fmt::format("{} must hold at most {} items", subject(where), number(rule));
    } else {
      return fmt::format("the tool's schema uses the keyword {}, which is not checked", keyword);
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> schemaViolation(const json& schema, const json& value) { return check(schema, value, ""); }

}  // namespace mcp
