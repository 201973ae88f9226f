#pragma once
// Property columns of a type the caller asked for.

#include <string_view>

#include "orvex_geometry/property.hpp"
#include "orvex_parsers/geometry_parser.hpp"

namespace orvex_parsers {

// A new empty column named `column_name` of the request's type, for data
// whose native type is `native` (Int64 for integer data, Float32 for float
// data). The requested type must be the native one or one that may stand in
// for it (Int64 data: Int64, Float32, Float64; Float32 data: Float32, Int64,
// Float64; the general rule: an even native ordinal accepts Float32 and
// Float64, an odd one Int64 and Float64), else IncompatibleProperties
// "Trying to parse a native <native> property as <requested>. This is not
// permitted."; then the column name must equal the request's name byte for
// byte, else IncompatibleProperties "Property names in crossparser do not
// match (<column> vs <request>)". The type check comes first.
// The column shares the text of `column_name`.
orvex_geometry::Property create_typed_property(const PropertyRequest& request,
                                               const orvex_geometry::ColumnName& column_name,
                                               orvex_geometry::PropertyType native);

}  // namespace orvex_parsers
