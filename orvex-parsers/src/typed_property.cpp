/*
 * Creates a property column of the requested type once the file's native type may be read as that
 * type and the column name matches the request. Either check failing raises
 * IncompatibleProperties.
 */
#include "orvex_parsers/typed_property.hpp"

#include <string>

#include "orvex_parsers/parser_error.hpp"

namespace orvex_parsers {

namespace {

using orvex_geometry::PropertyType;

bool may_stand_in(PropertyType native, PropertyType requested) {
  if (native == requested) return true;
  // The rule hangs only on the native type's enum value: when it is even, only Float32 or Float64
  // may be requested; when it is odd, only Int64 or Float64, besides the native type itself.
  if (static_cast<unsigned>(native) % 2 == 0) {
    return requested == PropertyType::Float32 || requested == PropertyType::Float64;
  }
  return requested == PropertyType::Int64 || requested == PropertyType::Float64;
}

}  // namespace

orvex_geometry::Property create_typed_property(const PropertyRequest& request,
                                               const orvex_geometry::ColumnName& column_name,
                                               PropertyType native) {
  const PropertyType requested = request.property_type;
  if (!may_stand_in(native, requested)) {
    raise(ParserError::IncompatibleProperties{
        "Trying to parse a native " + std::string(orvex_geometry::property_type_name(native)) +
        " property as " + std::string(orvex_geometry::property_type_name(requested)) +
        ". This is not permitted."});
  }
  // Checked after the type, so a request wrong in both ways reports the type.
  if (column_name != request.name) {
    raise(ParserError::IncompatibleProperties{"Property names in crossparser do not match (" +
                                              column_name.str() + " vs " + request.name +
                                              ")"});
  }
  // The column takes the requested type, not the native one.
  return orvex_geometry::new_property(requested, column_name);
}

}  // namespace orvex_parsers
