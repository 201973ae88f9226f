/*
 * Runs the parser's virtual parse, handing it the root by move and the file by reference.
 */
#include "orvex_parsers/geometry_parser.hpp"

namespace orvex_parsers {

orvex_geometry::GeometryCollection parse_geometry(const GeometryParser& parser,
                                                  std::filesystem::path root,
                                                  const std::filesystem::path& file) {
  return parser.parse(std::move(root), file);
}

}  // namespace orvex_parsers
